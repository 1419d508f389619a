#include "cpp_modules/Base64.h"

#include <array>
#include <cstdint>

namespace base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kGroupsPerLine = 16; // 64 characters

// The value of each alphabet character, -1 for every other byte; indexed by unsigned char.
constexpr std::array<std::int32_t, 256> makeDecodeTable()
{
    std::array<std::int32_t, 256> table{};
    for (auto& entry : table)
        entry = -1;
    for (int value = 0; value < 64; ++value)
        table[static_cast<unsigned char>(kAlphabet[value])] = value;
    return table;
}
constexpr std::array<std::int32_t, 256> kDecodeTable = makeDecodeTable();

} // namespace

bad_format::bad_format()
    : root_exception("Malformatted base64 encoding. Decoding failed.", true)
{
}

std::string encode(const unsigned char* data, std::size_t length, bool lineBreaks)
{
    const std::size_t groups = length / 3;
    std::string text;
    text.reserve((groups + 1) * 4 + (lineBreaks ? groups / kGroupsPerLine + 1 : 0));
    for (std::size_t group = 0; group < groups; ++group) {
        const unsigned char* in = data + 3 * group;
        const std::uint32_t bits = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
        text += kAlphabet[bits >> 18];
        text += kAlphabet[(bits >> 12) & 0x3F];
        text += kAlphabet[(bits >> 6) & 0x3F];
        text += kAlphabet[bits & 0x3F];
        if (lineBreaks && (group + 1) % kGroupsPerLine == 0)
            text += '\n';
    }
    const std::size_t rest = length - 3 * groups;
    if (rest != 0) {
        const unsigned char* in = data + 3 * groups;
        const std::uint32_t bits = (std::uint32_t{in[0]} << 16) | (rest == 2 ? std::uint32_t{in[1]} << 8 : 0);
        text += kAlphabet[bits >> 18];
        text += kAlphabet[(bits >> 12) & 0x3F];
        text += rest == 2 ? kAlphabet[(bits >> 6) & 0x3F] : '=';
        text += '=';
    }
    if (lineBreaks)
        text += '\n';
    return text;
}

std::string encode(const ByteArray_constSlice& data, bool lineBreaks)
{
    return encode(data.buf, data.s, lineBreaks);
}

ByteArray decode(const std::string& text)
{
    ByteArray bytes;
    bytes.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t bits = 0;
    int count = 0; // characters read of the current group
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        if (c == '=') {
            if (count < 2)
                throw bad_format();
            if (count == 2) {
                bytes.push_back(static_cast<unsigned char>(bits >> 4));
            } else {
                bytes.push_back(static_cast<unsigned char>(bits >> 10));
                bytes.push_back(static_cast<unsigned char>(bits >> 2));
            }
            return bytes;
        }
        const std::int32_t value = kDecodeTable[static_cast<unsigned char>(c)];
        if (value < 0)
            throw bad_format();
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        if (++count == 4) {
            bytes.push_back(static_cast<unsigned char>(bits >> 16));
            bytes.push_back(static_cast<unsigned char>(bits >> 8));
            bytes.push_back(static_cast<unsigned char>(bits));
            bits = 0;
            count = 0;
        }
    }
    return bytes;
}

std::unique_ptr<ByteArray> decode(const ByteArray_constSlice& text)
{
    return std::make_unique<ByteArray>(decode(text.asString()));
}

std::unique_ptr<ByteArray> decode(const char* text, std::size_t length)
{
    return std::make_unique<ByteArray>(decode(std::string(text, length)));
}

} // namespace base64
