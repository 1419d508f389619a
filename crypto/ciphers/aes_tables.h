#pragma once
// Constant tables of AES (FIPS 197), computed at compile time: the S-box and its inverse, four round tables for
// encryption and four for the equivalent inverse cipher, and the round constants. A round-table entry is one
// column of the state after SubBytes and (Inv)MixColumns of a single byte, row 0 in the most significant byte.
#include <array>
#include <cstdint>

namespace aes_tables {

using ByteTable = std::array<uint8_t, 256>;
using WordTable = std::array<uint32_t, 256>;

// Multiplication in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t gmul(uint8_t a, uint8_t b)
{
    uint8_t product = 0;
    for (int i = 0; i < 8; ++i) {
        if (b & 1)
            product ^= a;
        const bool carry = a & 0x80;
        a = uint8_t(a << 1);
        if (carry)
            a ^= 0x1B;
        b >>= 1;
    }
    return product;
}

constexpr uint8_t rotl8(uint8_t v, int n)
{
    return uint8_t(v << n | v >> (8 - n));
}

// x^254, the multiplicative inverse (0 for 0).
constexpr uint8_t ginverse(uint8_t x)
{
    uint8_t result = 1;
    uint8_t square = x;
    for (int exponent = 254; exponent; exponent >>= 1) {
        if (exponent & 1)
            result = gmul(result, square);
        square = gmul(square, square);
    }
    return result;
}

constexpr ByteTable makeSBox()
{
    ByteTable box{};
    for (int x = 0; x < 256; ++x) {
        const uint8_t b = ginverse(uint8_t(x));
        box[x] = uint8_t(b ^ rotl8(b, 1) ^ rotl8(b, 2) ^ rotl8(b, 3) ^ rotl8(b, 4) ^ 0x63);
    }
    return box;
}

constexpr ByteTable invert(const ByteTable& box)
{
    ByteTable inverse{};
    for (int x = 0; x < 256; ++x)
        inverse[box[x]] = uint8_t(x);
    return inverse;
}

inline constexpr ByteTable kSBox = makeSBox();
inline constexpr ByteTable kInvSBox = invert(kSBox);
static_assert(kSBox[0x00] == 0x63 && kSBox[0x53] == 0xED && kSBox[0xFF] == 0x16, "FIPS 197 figure 7");

constexpr uint32_t column(uint8_t r0, uint8_t r1, uint8_t r2, uint8_t r3)
{
    return uint32_t(r0) << 24 | uint32_t(r1) << 16 | uint32_t(r2) << 8 | r3;
}

constexpr uint32_t rotr32(uint32_t v, int n)
{
    return v >> n | v << (32 - n);
}

// rotation 0 gives the table for row 0, 8 for row 1, and so on.
constexpr WordTable makeEncryptTable(int rotation)
{
    WordTable table{};
    for (int x = 0; x < 256; ++x) {
        const uint8_t s = kSBox[x];
        const uint32_t word = column(gmul(s, 2), s, s, gmul(s, 3));
        table[x] = rotation ? rotr32(word, rotation) : word;
    }
    return table;
}

constexpr WordTable makeDecryptTable(int rotation)
{
    WordTable table{};
    for (int x = 0; x < 256; ++x) {
        const uint8_t s = kInvSBox[x];
        const uint32_t word = column(gmul(s, 14), gmul(s, 9), gmul(s, 13), gmul(s, 11));
        table[x] = rotation ? rotr32(word, rotation) : word;
    }
    return table;
}

inline constexpr WordTable kTe0 = makeEncryptTable(0);
inline constexpr WordTable kTe1 = makeEncryptTable(8);
inline constexpr WordTable kTe2 = makeEncryptTable(16);
inline constexpr WordTable kTe3 = makeEncryptTable(24);
inline constexpr WordTable kTd0 = makeDecryptTable(0);
inline constexpr WordTable kTd1 = makeDecryptTable(8);
inline constexpr WordTable kTd2 = makeDecryptTable(16);
inline constexpr WordTable kTd3 = makeDecryptTable(24);

// Rcon[i] of the key expansion, x^(i-1) in the most significant byte; index 0 unused.
inline constexpr uint32_t kRcon[11] = {0x00000000, 0x01000000, 0x02000000, 0x04000000, 0x08000000, 0x10000000,
                                      0x20000000, 0x40000000, 0x80000000, 0x1B000000, 0x36000000};

} // namespace aes_tables
