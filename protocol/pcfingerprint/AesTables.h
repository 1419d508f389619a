#pragma once

// Constant tables of the PC fingerprint's AES-256 (FIPS 197), computed at compile time from the field
// arithmetic so that no value is typed by hand.
//
// MixColumn[x] is the column (2·S[x], S[x], S[x], 3·S[x]) packed as a little-endian word, for a byte in row 0
// of the state; rows 1 to 3 use the word rotated left by 8, 16 and 24 bits. MixColumnInv[x] is
// (14·Si[x], 9·Si[x], 13·Si[x], 11·Si[x]) likewise, for the equivalent inverse cipher.

namespace PcFpAesTables {

struct ByteTable {
    unsigned char values[256];
};
struct WordTable {
    unsigned int values[256];
};

constexpr unsigned char xtime(unsigned char a)
{
    return static_cast<unsigned char>((a << 1) ^ ((a & 0x80) ? 0x1b : 0x00));
}

constexpr unsigned char gmul(unsigned char a, unsigned char b)
{
    unsigned char product = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if (b & 1)
            product ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return product;
}

// a^254 = a^-1 in GF(2^8) (0 maps to 0), by square and multiply: a few field products per byte keep the
// whole table well inside every compiler's constant-evaluation budget.
constexpr unsigned char inverse(unsigned char a)
{
    unsigned char result = 1;
    for (int bit = 7; bit >= 0; --bit) {
        result = gmul(result, result);
        if ((254 >> bit) & 1)
            result = gmul(result, a);
    }
    return result;
}

constexpr unsigned char rotl8(unsigned char x, int shift)
{
    return static_cast<unsigned char>((x << shift) | (x >> (8 - shift)));
}

constexpr ByteTable makeSBox()
{
    ByteTable table{};
    for (int x = 0; x < 256; ++x) {
        const unsigned char b = inverse(static_cast<unsigned char>(x));
        table.values[x] = static_cast<unsigned char>(b ^ rotl8(b, 1) ^ rotl8(b, 2) ^ rotl8(b, 3) ^ rotl8(b, 4) ^ 0x63);
    }
    return table;
}

constexpr ByteTable makeSBoxInv(const ByteTable& sbox)
{
    ByteTable table{};
    for (int x = 0; x < 256; ++x)
        table.values[sbox.values[x]] = static_cast<unsigned char>(x);
    return table;
}

constexpr unsigned int pack(unsigned char b0, unsigned char b1, unsigned char b2, unsigned char b3)
{
    return static_cast<unsigned int>(b0) | static_cast<unsigned int>(b1) << 8 | static_cast<unsigned int>(b2) << 16
        | static_cast<unsigned int>(b3) << 24;
}

constexpr WordTable makeMixColumn(const ByteTable& sbox)
{
    WordTable table{};
    for (int x = 0; x < 256; ++x) {
        const unsigned char s = sbox.values[x];
        table.values[x] = pack(gmul(s, 2), s, s, gmul(s, 3));
    }
    return table;
}

constexpr WordTable makeMixColumnInv(const ByteTable& sboxInv)
{
    WordTable table{};
    for (int x = 0; x < 256; ++x) {
        const unsigned char s = sboxInv.values[x];
        table.values[x] = pack(gmul(s, 14), gmul(s, 9), gmul(s, 13), gmul(s, 11));
    }
    return table;
}

struct RconTable {
    unsigned int values[30];
};

constexpr RconTable makeRcon()
{
    RconTable table{};
    unsigned char r = 1;
    for (int i = 0; i < 30; ++i) {
        table.values[i] = r;
        r = xtime(r);
    }
    return table;
}

} // namespace PcFpAesTables

extern const unsigned char* const SBox;
extern const unsigned char* const SBoxInv;
extern const unsigned int* const MixColumn;
extern const unsigned int* const MixColumnInv;
extern const unsigned int* const rcon;
