// libFuzzer entry: Base64 and hexadecimal decoding of any text, and both codings back and forth.
#include "FuzzSupport.h"

#include "cpp_modules/Base64.h"
#include "cpp_modules/ByteArray.h"

#include <cstddef>
#include <cstdint>
#include <string>

using fuzzsupport::require;
using fuzzsupport::tolerate;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const ByteArray_constSlice raw(data, size);

    tolerate([&] {
        const ByteArray decoded = base64::decode(text);
        // What decodes encodes to a text that decodes to the same bytes.
        require(base64::decode(base64::encode(decoded, false)) == decoded, "Base64 of decoded bytes round-trips");
    });
    tolerate([&] { base64::decode(raw); });
    tolerate([&] { base64::decode(text.data(), text.size()); });
    tolerate([&] {
        const ByteArray decoded = ByteArray::fromHex(text);
        require(ByteArray::fromHex(decoded.toHex(size % 2 == 0)) == decoded, "hex of decoded bytes round-trips");
    });

    for (const bool lineBreaks : {false, true})
        require(base64::decode(base64::encode(raw, lineBreaks)) == ByteArray(raw), "Base64 round-trips any bytes");
    require(ByteArray::fromHex(raw.toHex(true)) == ByteArray(raw), "hex round-trips any bytes");
    return 0;
}
