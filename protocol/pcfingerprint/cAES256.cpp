/*
 * Runs AES-256 on single blocks with the shared tables: KeySetup expands the key into 60
 * encryption words and derives the decryption words from them, and the block methods only read
 * that schedule, so KeySetup must come first. Each middle round builds a column from four table
 * lookups, one per row, rotated into place, then XORs the round key.
 */
#include "protocol/pcfingerprint/cAES256.h"

#include "protocol/pcfingerprint/AesTables.h"
#include "protocol/pcfingerprint/WordConversions.h"

#include <cstring>
#include <strings.h>

namespace {

constexpr int kRounds = 14;
constexpr int kScheduleWords = 60;

inline unsigned int rotl(unsigned int word, unsigned int count)
{
    // Count 8 becomes rotr 24; count 0 becomes rotr 32, which _rotr masks to no rotation.
    return _rotr(word, 32 - count);
}

inline unsigned int byteOf(unsigned int word, int index)
{
    return (word >> (8 * index)) & 0xff;
}

} // namespace

cAES256::~cAES256()
{
    explicit_bzero(roundKeys_, sizeof roundKeys_);
}

unsigned int cAES256::SubWord(unsigned int word)
{
    return static_cast<unsigned int>(SBox[byteOf(word, 0)]) | static_cast<unsigned int>(SBox[byteOf(word, 1)]) << 8
        | static_cast<unsigned int>(SBox[byteOf(word, 2)]) << 16
        | static_cast<unsigned int>(SBox[byteOf(word, 3)]) << 24;
}

unsigned int cAES256::FFmulX(unsigned int word)
{
    const unsigned int high = word & 0x80808080u;
    // Doubles all four bytes at once: top bits are cleared before the shift so nothing carries
    // into a neighbour, and (high >> 7) · 0x1b reduces only the bytes that overflowed, e.g. 0x80
    // gives 0x1b, 0x57 gives 0xae.
    return ((word & 0x7f7f7f7fu) << 1) ^ ((high >> 7) * 0x1bu);
}

unsigned int cAES256::InvMixColumns(unsigned int column)
{
    // out_i = 14·a_i ^ 11·a_(i+1) ^ 13·a_(i+2) ^ 9·a_(i+3); a word whose byte i is y_(i+k) is rotr(y, 8k).
    const unsigned int f2 = FFmulX(column);
    const unsigned int f4 = FFmulX(f2);
    const unsigned int f8 = FFmulX(f4);
    // With 9·a in hand, 14 = 2^4^8, 11 = 2^9 and 13 = 4^9, so three doublings and XORs give every
    // coefficient.
    const unsigned int f9 = column ^ f8;
    return f2 ^ f4 ^ f8 ^ _rotr(f2 ^ f9, 8) ^ _rotr(f4 ^ f9, 16) ^ _rotr(f9, 24);
}

void cAES256::KeySetup(const unsigned char* key)
{
    unsigned int* w = roundKeys_;
    BytesToWordsLittleEndian(key, w, 8);
    // Each eighth word gets RotWord, SubWord and a round constant; words at 4 mod 8 get SubWord
    // alone, as 256-bit keys require. Constants 0 to 6 are used.
    for (int i = 8; i < kScheduleWords; ++i) {
        unsigned int temp = w[i - 1];
        if (i % 8 == 0)
            temp = SubWord(_rotr(temp, 8)) ^ rcon[i / 8 - 1]; // RotWord of a little-endian word is rotr 8
        else if (i % 8 == 4)
            temp = SubWord(temp);
        w[i] = w[i - 8] ^ temp;
    }
    unsigned int* d = roundKeys_ + kScheduleWords;
    // Decryption round keys keep encryption order; first and last are copied unchanged, and the 13
    // middle ones get InvMixColumns so DecryptBlock can add them after its table step.
    for (int i = 0; i < 4; ++i) {
        d[i] = w[i];
        d[56 + i] = w[56 + i];
    }
    for (int i = 4; i < 56; ++i)
        d[i] = InvMixColumns(w[i]);
}

void cAES256::EncryptBlock(const unsigned char* in, unsigned char* out) const
{
    const unsigned int* rk = roundKeys_;
    unsigned int s[4];
    BytesToWordsLittleEndian(in, s, 4);
    for (int c = 0; c < 4; ++c)
        s[c] ^= rk[c];
    for (int round = 1; round < kRounds; ++round) {
        unsigned int t[4];
        for (int c = 0; c < 4; ++c) {
            t[c] = MixColumn[byteOf(s[c], 0)] ^ rotl(MixColumn[byteOf(s[(c + 1) & 3], 1)], 8)
                ^ rotl(MixColumn[byteOf(s[(c + 2) & 3], 2)], 16) ^ rotl(MixColumn[byteOf(s[(c + 3) & 3], 3)], 24)
                ^ rk[4 * round + c];
        }
        // The new state is built apart and copied in, since every column reads three other old
        // columns.
        std::memcpy(s, t, sizeof s);
    }
    unsigned int t[4];
    // Last round has no MixColumns, so plain S-box bytes are reassembled with the same row shifts.
    for (int c = 0; c < 4; ++c) {
        t[c] = (static_cast<unsigned int>(SBox[byteOf(s[c], 0)]) | static_cast<unsigned int>(SBox[byteOf(s[(c + 1) & 3], 1)]) << 8
                | static_cast<unsigned int>(SBox[byteOf(s[(c + 2) & 3], 2)]) << 16
                | static_cast<unsigned int>(SBox[byteOf(s[(c + 3) & 3], 3)]) << 24)
            ^ rk[4 * kRounds + c];
    }
    WordsToBytesLittleEndian(t, out, 4);
}

void cAES256::DecryptBlock(const unsigned char* in, unsigned char* out) const
{
    const unsigned int* dk = roundKeys_ + kScheduleWords;
    unsigned int s[4];
    BytesToWordsLittleEndian(in, s, 4);
    for (int c = 0; c < 4; ++c)
        s[c] ^= dk[4 * kRounds + c];
    for (int round = kRounds - 1; round > 0; --round) {
        unsigned int t[4];
        for (int c = 0; c < 4; ++c) {
            // Inverse row shifts take row r from column c − r, i.e. c+3 for row 1 and c+1 for row
            // 3.
            t[c] = MixColumnInv[byteOf(s[c], 0)] ^ rotl(MixColumnInv[byteOf(s[(c + 3) & 3], 1)], 8)
                ^ rotl(MixColumnInv[byteOf(s[(c + 2) & 3], 2)], 16) ^ rotl(MixColumnInv[byteOf(s[(c + 1) & 3], 3)], 24)
                ^ dk[4 * round + c];
        }
        std::memcpy(s, t, sizeof s);
    }
    unsigned int t[4];
    for (int c = 0; c < 4; ++c) {
        t[c] = (static_cast<unsigned int>(SBoxInv[byteOf(s[c], 0)])
                | static_cast<unsigned int>(SBoxInv[byteOf(s[(c + 3) & 3], 1)]) << 8
                | static_cast<unsigned int>(SBoxInv[byteOf(s[(c + 2) & 3], 2)]) << 16
                | static_cast<unsigned int>(SBoxInv[byteOf(s[(c + 1) & 3], 3)]) << 24)
            ^ dk[c];
    }
    WordsToBytesLittleEndian(t, out, 4);
}
