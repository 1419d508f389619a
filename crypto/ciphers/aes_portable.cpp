/*
 * Table-driven AES over the schedules of aes.h. The block functions run Nr - 1 table rounds, each
 * one lookup per state byte plus the round-key XOR, then a final round that uses the S-box alone.
 * Decryption reads the schedule from round key Nr down, so it needs a schedule from
 * aes_portable_expand_decrypt.
 */
#include "crypto/ciphers/aes_portable.h"

#include "crypto/ciphers/aes_tables.h"
#include "crypto/ciphers/bytes_be.h"

#include <cstring>

using namespace aes_tables;

namespace {

// Applies the S-box to each of the four bytes of a key word, keeping their positions.
uint32_t subWord(uint32_t w)
{
    return column(kSBox[w >> 24], kSBox[w >> 16 & 0xFF], kSBox[w >> 8 & 0xFF], kSBox[w & 0xFF]);
}

// InvMixColumns of one column: Td maps Si[x] back through the S-box, so Td[S[b]] is InvMixColumns of b alone.
uint32_t invMixColumn(uint32_t w)
{
    return kTd0[kSBox[w >> 24]] ^ kTd1[kSBox[w >> 16 & 0xFF]] ^ kTd2[kSBox[w >> 8 & 0xFF]] ^ kTd3[kSBox[w & 0xFF]];
}

} // namespace

// FIPS 197 section 5.2.
void aes_portable_expand_encrypt(uint32_t* schedule, const uint8_t* key, int keyWords)
{
    // Nr follows from the key length: 4 words give 10 rounds, 6 give 12 and 8 give 14, so total is
    // 44, 52 or 60 words.
    const int rounds = keyWords + 6;
    const int total = 4 * (rounds + 1);
    for (int i = 0; i < keyWords; ++i)
        schedule[i] = cipher_load_be32(key + 4 * i);
    for (int i = keyWords; i < total; ++i) {
        uint32_t temp = schedule[i - 1];
        // Every keyWords-th word gets RotWord, SubWord and Rcon, and i / keyWords peaks at 10 for
        // 128-bit keys, within kRcon; 256-bit keys also take SubWord at i % 8 == 4.
        if (i % keyWords == 0)
            temp = subWord(cipher_rotl32(temp, 8)) ^ kRcon[i / keyWords];
        else if (keyWords > 6 && i % keyWords == 4)
            temp = subWord(temp);
        schedule[i] = schedule[i - keyWords] ^ temp;
    }
}

// FIPS 197 section 5.3.5: the equivalent inverse cipher's round keys 1 to Nr - 1 pass through InvMixColumns.
void aes_portable_expand_decrypt(uint32_t* schedule, const uint8_t* key, int keyWords)
{
    aes_portable_expand_encrypt(schedule, key, keyWords);
    // Words 4 to 4 * Nr - 1 are round keys 1 to Nr - 1; round keys 0 and Nr stay as expanded,
    // because the first and last decryption steps apply no InvMixColumns.
    const int rounds = keyWords + 6;
    for (int i = 4; i < 4 * rounds; ++i)
        schedule[i] = invMixColumn(schedule[i]);
}

void aes_portable_encrypt(const uint32_t* rk, int rounds, const uint8_t* input, uint8_t* output)
{
    uint32_t s0 = cipher_load_be32(input) ^ rk[0];
    uint32_t s1 = cipher_load_be32(input + 4) ^ rk[1];
    uint32_t s2 = cipher_load_be32(input + 8) ^ rk[2];
    uint32_t s3 = cipher_load_be32(input + 12) ^ rk[3];
    // Each table round does SubBytes, ShiftRows and MixColumns at once: output word j takes row r
    // from state word (j + r) mod 4, as the index pattern shows.
    for (int round = 1; round < rounds; ++round) {
        rk += 4;
        const uint32_t t0 = kTe0[s0 >> 24] ^ kTe1[s1 >> 16 & 0xFF] ^ kTe2[s2 >> 8 & 0xFF] ^ kTe3[s3 & 0xFF] ^ rk[0];
        const uint32_t t1 = kTe0[s1 >> 24] ^ kTe1[s2 >> 16 & 0xFF] ^ kTe2[s3 >> 8 & 0xFF] ^ kTe3[s0 & 0xFF] ^ rk[1];
        const uint32_t t2 = kTe0[s2 >> 24] ^ kTe1[s3 >> 16 & 0xFF] ^ kTe2[s0 >> 8 & 0xFF] ^ kTe3[s1 & 0xFF] ^ rk[2];
        const uint32_t t3 = kTe0[s3 >> 24] ^ kTe1[s0 >> 16 & 0xFF] ^ kTe2[s1 >> 8 & 0xFF] ^ kTe3[s2 & 0xFF] ^ rk[3];
        s0 = t0; s1 = t1; s2 = t2; s3 = t3;
    }
    // The final round has no MixColumns, so bare S-box bytes are packed with column() in place of
    // table lookups.
    rk += 4;
    cipher_store_be32(output, column(kSBox[s0 >> 24], kSBox[s1 >> 16 & 0xFF], kSBox[s2 >> 8 & 0xFF], kSBox[s3 & 0xFF]) ^ rk[0]);
    cipher_store_be32(output + 4, column(kSBox[s1 >> 24], kSBox[s2 >> 16 & 0xFF], kSBox[s3 >> 8 & 0xFF], kSBox[s0 & 0xFF]) ^ rk[1]);
    cipher_store_be32(output + 8, column(kSBox[s2 >> 24], kSBox[s3 >> 16 & 0xFF], kSBox[s0 >> 8 & 0xFF], kSBox[s1 & 0xFF]) ^ rk[2]);
    cipher_store_be32(output + 12, column(kSBox[s3 >> 24], kSBox[s0 >> 16 & 0xFF], kSBox[s1 >> 8 & 0xFF], kSBox[s2 & 0xFF]) ^ rk[3]);
}

void aes_portable_decrypt(const uint32_t* schedule, int rounds, const uint8_t* input, uint8_t* output)
{
    // Starts from the last round key; the inner round keys carry InvMixColumns, so they can be
    // XORed after the Td lookups.
    const uint32_t* rk = schedule + 4 * rounds;
    uint32_t s0 = cipher_load_be32(input) ^ rk[0];
    uint32_t s1 = cipher_load_be32(input + 4) ^ rk[1];
    uint32_t s2 = cipher_load_be32(input + 8) ^ rk[2];
    uint32_t s3 = cipher_load_be32(input + 12) ^ rk[3];
    for (int round = 1; round < rounds; ++round) {
        rk -= 4;
        // Inverse ShiftRows shifts the other way, so row r of word j comes from word (j - r) mod
        // 4.
        const uint32_t t0 = kTd0[s0 >> 24] ^ kTd1[s3 >> 16 & 0xFF] ^ kTd2[s2 >> 8 & 0xFF] ^ kTd3[s1 & 0xFF] ^ rk[0];
        const uint32_t t1 = kTd0[s1 >> 24] ^ kTd1[s0 >> 16 & 0xFF] ^ kTd2[s3 >> 8 & 0xFF] ^ kTd3[s2 & 0xFF] ^ rk[1];
        const uint32_t t2 = kTd0[s2 >> 24] ^ kTd1[s1 >> 16 & 0xFF] ^ kTd2[s0 >> 8 & 0xFF] ^ kTd3[s3 & 0xFF] ^ rk[2];
        const uint32_t t3 = kTd0[s3 >> 24] ^ kTd1[s2 >> 16 & 0xFF] ^ kTd2[s1 >> 8 & 0xFF] ^ kTd3[s0 & 0xFF] ^ rk[3];
        s0 = t0; s1 = t1; s2 = t2; s3 = t3;
    }
    rk = schedule;
    cipher_store_be32(output, column(kInvSBox[s0 >> 24], kInvSBox[s3 >> 16 & 0xFF], kInvSBox[s2 >> 8 & 0xFF], kInvSBox[s1 & 0xFF]) ^ rk[0]);
    cipher_store_be32(output + 4, column(kInvSBox[s1 >> 24], kInvSBox[s0 >> 16 & 0xFF], kInvSBox[s3 >> 8 & 0xFF], kInvSBox[s2 & 0xFF]) ^ rk[1]);
    cipher_store_be32(output + 8, column(kInvSBox[s2 >> 24], kInvSBox[s1 >> 16 & 0xFF], kInvSBox[s0 >> 8 & 0xFF], kInvSBox[s3 & 0xFF]) ^ rk[2]);
    cipher_store_be32(output + 12, column(kInvSBox[s3 >> 24], kInvSBox[s2 >> 16 & 0xFF], kInvSBox[s1 >> 8 & 0xFF], kInvSBox[s0 & 0xFF]) ^ rk[3]);
}
