/*
 * Encodes and decodes Base64 with the standard alphabet. Encoding fills a string presized to its
 * exact final length, working through whole three-byte groups and then one padded group for a
 * remainder of one or two bytes. Decoding writes into a ByteArray presized to an upper bound and
 * then trims it to the bytes produced. Runs of four alphabet characters take a table-driven fast
 * path; single characters go through a slower path that handles blanks and padding.
 */
#include "cpp_modules/Base64.h"

#include <array>
#include <cstdint>

namespace base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Sixteen four-character groups make the 64-character lines that the lineBreaks option produces.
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
    const std::size_t rest = length - 3 * groups;
    const std::size_t lineFeeds = lineBreaks ? groups / kGroupsPerLine + 1 : 0;
    // For 5 input bytes without line breaks: groups 1, rest 2, so 4 + 4 = 8 characters. For 48
    // bytes with line breaks: 64 characters plus 2 line feeds.
    std::string text(4 * groups + (rest != 0 ? 4 : 0) + lineFeeds, '\0');
    char* out = &text[0];
    for (std::size_t group = 0; group < groups; ++group) {
        const unsigned char* in = data + 3 * group;
        // Packs three bytes into 24 bits; each 6-bit slice, from high to low, picks one character,
        // so "Man" becomes "TWFu".
        const std::uint32_t bits = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
        *out++ = kAlphabet[bits >> 18];
        *out++ = kAlphabet[(bits >> 12) & 0x3F];
        *out++ = kAlphabet[(bits >> 6) & 0x3F];
        *out++ = kAlphabet[bits & 0x3F];
        if (lineBreaks && (group + 1) % kGroupsPerLine == 0)
            *out++ = '\n';
    }
    if (rest != 0) {
        const unsigned char* in = data + 3 * groups;
        // A missing second byte counts as zero. With one byte, only two characters carry data and
        // two "=" follow.
        const std::uint32_t bits = (std::uint32_t{in[0]} << 16) | (rest == 2 ? std::uint32_t{in[1]} << 8 : 0);
        *out++ = kAlphabet[bits >> 18];
        *out++ = kAlphabet[(bits >> 12) & 0x3F];
        *out++ = rest == 2 ? kAlphabet[(bits >> 6) & 0x3F] : '=';
        *out++ = '=';
    }
    if (lineBreaks)
        *out++ = '\n';
    return text;
}

std::string encode(const ByteArray_constSlice& data, bool lineBreaks)
{
    return encode(data.buf, data.s, lineBreaks);
}

ByteArray decode(const std::string& text)
{
    // Every four characters give at most three bytes, written straight into storage of that size.
    ByteArray bytes;
    // Full groups give at most size/4*3 bytes, and the +2 covers the at most two bytes that an "="
    // can add for a group outside that count.
    bytes.resize_noinit(text.size() / 4 * 3 + 2);
    unsigned char* out = bytes.data();
    std::uint32_t bits = 0;
    int count = 0; // characters read of the current group
    const std::size_t length = text.size();
    for (std::size_t i = 0; i < length; ++i) {
        // Fast path: a whole group of four alphabet characters.
        if (count == 0 && length - i >= 4) {
            const auto value = [&text](std::size_t at) {
                return static_cast<std::uint32_t>(kDecodeTable[static_cast<unsigned char>(text[at])]);
            };
            const std::uint32_t group = (value(i) << 18) | (value(i + 1) << 12) | (value(i + 2) << 6) | value(i + 3);
            if ((group & 0x80000000u) == 0) { // a -1 entry, shifted or not, sets the top bit
                *out++ = static_cast<unsigned char>(group >> 16);
                *out++ = static_cast<unsigned char>(group >> 8);
                *out++ = static_cast<unsigned char>(group);
                // Together with the loop's ++i, this moves past all four characters just decoded.
                i += 3;
                continue;
            }
        }
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        if (c == '=') {
            // One character before "=" carries fewer than 8 bits, so "=" is accepted only after
            // two or three characters.
            if (count < 2)
                throw bad_format();
            // Two characters hold 12 bits, of which the top 8 form one byte ("TQ==" gives "M").
            // Three hold 18 bits, giving two bytes from bits>>10 and bits>>2 ("TWE=" gives "Ma").
            if (count == 2) {
                *out++ = static_cast<unsigned char>(bits >> 4);
            } else {
                *out++ = static_cast<unsigned char>(bits >> 10);
                *out++ = static_cast<unsigned char>(bits >> 2);
            }
            // Nothing after the first "=" is read, so "TQ==xyz" still decodes to "M".
            break;
        }
        const std::int32_t value = kDecodeTable[static_cast<unsigned char>(c)];
        if (value < 0)
            throw bad_format();
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        if (++count == 4) {
            *out++ = static_cast<unsigned char>(bits >> 16);
            *out++ = static_cast<unsigned char>(bits >> 8);
            *out++ = static_cast<unsigned char>(bits);
            bits = 0;
            count = 0;
        }
    }
    // Trims to the bytes actually written; the bits of an unpadded incomplete last group are
    // dropped here.
    bytes.resize_noinit(static_cast<std::size_t>(out - bytes.data()));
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
