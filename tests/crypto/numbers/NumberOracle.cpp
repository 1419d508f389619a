/*
 * Implements the test helpers. Num owns a library number from map_xalloc, with word 0 holding the
 * digit count and the digits following least significant first, and frees it through map_xfree.
 * toBn and fromBn move numbers between that layout and OpenSSL through big-endian bytes. The two
 * hex functions render both forms as the same text, so tests compare strings. randomDigits builds
 * operands whose top digit is never zero.
 */
#include "NumberOracle.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace numtest {

// A failed allocation aborts the whole program instead of leaving a null pointer. The zero length
// word makes the fresh number zero.
Num::Num(uint32_t words) : x_(map_xalloc(words)), words_(words)
{
    if (!x_)
        std::abort();
    x_[0] = 0;
}

Num::Num(uint32_t words, const std::vector<uint32_t>& digits) : Num(words)
{
    // The length word takes one slot, so the digits must fit in words - 1; with 5 words at most 4
    // digits fit.
    if (digits.size() + 1 > words)
        std::abort();
    x_[0] = static_cast<uint32_t>(digits.size());
    for (size_t i = 0; i < digits.size(); ++i)
        x_[i + 1] = digits[i];
}

Num::~Num()
{
    // A status other than MAP_OK becomes a non-fatal failure of the running test.
    EXPECT_EQ(map_xfree(x_), MAP_OK) << "a guard word was overwritten";
}

std::vector<uint32_t> Num::digits() const
{
    // Copies x_[0] + 1 words, length first; a number 2 gives {1, 2}.
    return std::vector<uint32_t>(x_, x_ + x_[0] + 1);
}

Bn toBn(const dig* x)
{
    std::vector<unsigned char> bytes(static_cast<size_t>(x[0]) * 4);
    // Byte b of digit i goes to index size - 1 - (4i + b), so the last byte is the lowest byte of
    // digit 1; digit 0x01020304 gives bytes 01 02 03 04. A zero number gives an empty buffer.
    for (uint32_t i = 0; i < x[0]; ++i)
        for (int b = 0; b < 4; ++b)
            bytes[bytes.size() - 1 - (4 * i + b)] = static_cast<unsigned char>(x[i + 1] >> (8 * b));
    return Bn(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

std::string hex(const BIGNUM* b)
{
    char* text = BN_bn2hex(b);
    std::string result(text);
    OPENSSL_free(text);
    // OpenSSL pads to whole bytes; the library writes no leading zeros.
    size_t start = 0;
    // Stops one short of the end, so "00" becomes "0" rather than an empty string.
    while (start + 1 < result.size() && result[start] == '0')
        ++start;
    return result.substr(start);
}

std::string hex(const dig* x)
{
    // Room for 8 hex characters per digit plus the terminator; the string is then cut at the first
    // null, as the text written can be shorter.
    std::string text(static_cast<size_t>(x[0]) * 8 + 1, '\0');
    map_sprintx(text.data(), x);
    text.resize(std::char_traits<char>::length(text.c_str()));
    return text;
}

void fromBn(const BIGNUM* b, dig* x)
{
    // BN_num_bytes gives the minimal length, so leading zero bytes never reach map_sreadb.
    std::vector<unsigned char> bytes(static_cast<size_t>(BN_num_bytes(b)));
    BN_bn2bin(b, bytes.data());
    ASSERT_EQ(map_sreadb(MAP_BIG_ENDIAN, static_cast<uint32_t>(bytes.size()), bytes.data(), x), MAP_OK);
}

std::vector<uint32_t> randomDigits(std::mt19937& rng, uint32_t count, bool extreme)
{
    // With extreme set, rng() % 3 != 0 sends about two digits in three to this table.
    static const uint32_t kExtremes[] = {0, 1, 0x80000000u, 0xFFFFFFFFu};
    std::vector<uint32_t> digits(count);
    for (auto& d : digits)
        d = extreme && rng() % 3 != 0 ? kExtremes[rng() % 4] : static_cast<uint32_t>(rng());
    // The top digit is forced non-zero to keep the result normalised: 0xFFFFFFFF when extreme,
    // otherwise 1 + (0..0xFFFFFFFD), which is 1..0xFFFFFFFE. A count of 0 leaves an empty vector,
    // the number zero.
    if (count > 0 && digits.back() == 0)
        digits.back() = extreme ? 0xFFFFFFFFu : 1u + static_cast<uint32_t>(rng() % 0xFFFFFFFEu);
    return digits;
}

} // namespace numtest
