#include "crypto/ciphers/des.h"

#include "crypto/ciphers/bytes_be.h"
#include "crypto/ciphers/des_tables.h"

#include <cstring>

// Schedule layout: round r uses words 2r and 2r + 1. Word 2r holds the 6-bit key groups 1, 3, 5, 7 of the
// round's 48-bit subkey in bits 24-29, 16-21, 8-13 and 0-5; word 2r + 1 holds groups 2, 4, 6, 8 likewise.
// With x = R rotated left by one bit, the expansion groups 2, 4, 6, 8 sit at those positions of x and the
// groups 1, 3, 5, 7 at those positions of x rotated right by four, so a round is two XORs and eight lookups.

namespace {

using des_tables::kSp;

// Initial permutation by masked swaps; leaves both halves rotated left by one bit.
inline void initialPermutation(uint32_t& left, uint32_t& right)
{
    uint32_t work;
    work = ((left >> 4) ^ right) & 0x0F0F0F0F; right ^= work; left ^= work << 4;
    work = ((left >> 16) ^ right) & 0x0000FFFF; right ^= work; left ^= work << 16;
    work = ((right >> 2) ^ left) & 0x33333333; left ^= work; right ^= work << 2;
    work = ((right >> 8) ^ left) & 0x00FF00FF; left ^= work; right ^= work << 8;
    right = cipher_rotl32(right, 1);
    work = (left ^ right) & 0xAAAAAAAA; left ^= work; right ^= work;
    left = cipher_rotl32(left, 1);
}

// Inverse of initialPermutation; left is the first half of the output block.
inline void finalPermutation(uint32_t& left, uint32_t& right)
{
    left = cipher_rotr32(left, 1);
    uint32_t work = (left ^ right) & 0xAAAAAAAA; left ^= work; right ^= work;
    right = cipher_rotr32(right, 1);
    work = ((right >> 8) ^ left) & 0x00FF00FF; left ^= work; right ^= work << 8;
    work = ((right >> 2) ^ left) & 0x33333333; left ^= work; right ^= work << 2;
    work = ((left >> 16) ^ right) & 0x0000FFFF; right ^= work; left ^= work << 16;
    work = ((left >> 4) ^ right) & 0x0F0F0F0F; right ^= work; left ^= work << 4;
}

inline uint32_t roundFunction(uint32_t x, const uint32_t* key)
{
    uint32_t work = cipher_rotr32(x, 4) ^ key[0];
    uint32_t f = kSp[6][work & 0x3F] ^ kSp[4][work >> 8 & 0x3F] ^ kSp[2][work >> 16 & 0x3F] ^ kSp[0][work >> 24 & 0x3F];
    work = x ^ key[1];
    f ^= kSp[7][work & 0x3F] ^ kSp[5][work >> 8 & 0x3F] ^ kSp[3][work >> 16 & 0x3F] ^ kSp[1][work >> 24 & 0x3F];
    return f;
}

// Sixteen rounds; step is +2 for encryption (round keys 0..15) and -2 for decryption (15..0).
inline void desRounds(const uint32_t* schedule, const uint8_t* input, uint8_t* output, bool decrypt)
{
    uint32_t left = cipher_load_be32(input);
    uint32_t right = cipher_load_be32(input + 4);
    initialPermutation(left, right);
    const uint32_t* key = decrypt ? schedule + 30 : schedule;
    const int step = decrypt ? -2 : 2;
    for (int round = 0; round < 8; ++round) {
        left ^= roundFunction(right, key);
        key += step;
        right ^= roundFunction(left, key);
        key += step;
    }
    // After the last round the halves are (L16, R16); the output is FP(R16 || L16).
    finalPermutation(right, left);
    cipher_store_be32(output, right);
    cipher_store_be32(output + 4, left);
}

} // namespace

void des_encrypt(const uint32_t* schedule, const uint8_t* input, uint8_t* output)
{
    desRounds(schedule, input, output, false);
}

void des_decrypt(const uint32_t* schedule, const uint8_t* input, uint8_t* output)
{
    desRounds(schedule, input, output, true);
}

int des_ID()
{
    return 200;
}
