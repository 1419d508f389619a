// libFuzzer entry: opening an envelope under a fixed session key. The first byte chooses what the rest is:
//   0: a whole envelope as it came (the tag check refuses nearly all);
//   1: IV and ciphertext, to which the harness adds the right tag, so that deciphering, the padding and the
//      inner header are reached with any ciphertext;
//   2: type, sequence number, IV and payload, sealed by the harness and then changed in one byte or not at
//      all: the untouched envelope must open to exactly what was sealed, a changed one must be refused.
#include "FuzzSupport.h"

#include "crypto/hashers/Sha256.h"
#include "protocol/EncTrans.h"
#include "protocol/Message.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <vector>

using fuzzsupport::require;
using fuzzsupport::tolerate;

namespace {

const ByteArray& sessionKey()
{
    static const ByteArray key = ByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    return key;
}

ByteArray bytes(const std::vector<std::uint8_t>& v)
{
    return ByteArray(v.data(), v.data() + v.size());
}

void appendLittleEndian(ByteArray& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}

void open(const ByteArray& envelope, std::uint32_t sequenceNumber)
{
    tolerate([&] {
        unsigned type = 0;
        EncTrans::Decrypt(type, sequenceNumber, envelope, sessionKey());
    });
    tolerate([&] { Message::ParseEncrypted(envelope, sequenceNumber, sessionKey()); });
}

void sealAndOpen(FuzzedDataProvider& input)
{
    const std::uint32_t type = input.ConsumeIntegral<std::uint32_t>();
    const std::uint32_t sequenceNumber = input.ConsumeIntegral<std::uint32_t>();
    const bool change = input.ConsumeBool();
    const std::size_t changeAt = input.ConsumeIntegral<std::uint16_t>();
    const std::uint8_t changeBy = input.ConsumeIntegralInRange<std::uint8_t>(1, 255);
    const ByteArray iv = bytes(input.ConsumeBytes<std::uint8_t>(16));
    if (iv.size() != 16)
        return;
    const ByteArray payload = bytes(input.ConsumeRemainingBytes<std::uint8_t>());

    ByteArray envelope = EncTrans::Encrypt(type, sequenceNumber, payload, iv, sessionKey());
    if (change)
        envelope[changeAt % envelope.size()] ^= changeBy;
    unsigned openedType = 0;
    bool opened = false;
    ByteArray plain;
    tolerate([&] {
        plain = EncTrans::Decrypt(openedType, sequenceNumber, envelope, sessionKey());
        opened = true;
    });
    require(opened != change, "a sealed envelope opens, and one changed byte makes it refused");
    if (opened)
        require(openedType == type && plain == payload, "an envelope opens to what was sealed");
    if (!change) {
        bool wrongNumberOpened = false;
        tolerate([&] {
            unsigned ignored = 0;
            EncTrans::Decrypt(ignored, sequenceNumber + 1, envelope, sessionKey());
            wrongNumberOpened = true;
        });
        require(!wrongNumberOpened, "an envelope with another sequence number is refused");
        tolerate([&] { Message::ParseEncrypted(envelope, sequenceNumber, sessionKey()); });
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    switch (input.ConsumeIntegralInRange<int>(0, 2)) {
    case 0: {
        const std::uint32_t sequenceNumber = input.ConsumeIntegral<std::uint32_t>();
        open(bytes(input.ConsumeRemainingBytes<std::uint8_t>()), sequenceNumber);
        break;
    }
    case 1: {
        const std::uint32_t sequenceNumber = input.ConsumeIntegral<std::uint32_t>();
        const ByteArray ivAndCiphertext = bytes(input.ConsumeRemainingBytes<std::uint8_t>());
        ByteArray envelope;
        appendLittleEndian(envelope, 0x80);
        envelope.append(ivAndCiphertext.data(), ivAndCiphertext.data() + ivAndCiphertext.size());
        const ByteArray tag = Sha256::Hmac(EncTrans::MakeHmacKey(sessionKey()), ivAndCiphertext);
        envelope.append(tag.data(), tag.data() + tag.size());
        open(envelope, sequenceNumber);
        break;
    }
    default:
        sealAndOpen(input);
    }
    return 0;
}
