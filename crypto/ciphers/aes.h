#pragma once
// AES (FIPS 197) with 128-, 192- and 256-bit keys.
//
// A schedule holds (Nr + 1) * 4 words; key byte 4i is the most significant byte of word i. The encryption
// schedule is the key expansion of FIPS 197 section 5.2. The decryption schedule is that of the equivalent
// inverse cipher (section 5.3.5): round keys 1 to Nr - 1 passed through InvMixColumns, kept in the same order;
// decryption runs from round key Nr down to round key 0. A schedule does not record its key size: use the
// block functions of the size that made it.
//
// Where the processor has AES instructions the block functions use them, unless TORVI_CRYPTO_PORTABLE=1 is set
// in the environment (aes_dispatch.h); both paths give identical results.
#include <cstdint>

constexpr int kAesBlockSize = 16;
constexpr int kAes128ScheduleWords = 44;
constexpr int kAes192ScheduleWords = 52;
constexpr int kAes256ScheduleWords = 60;

void aes_makekeys_encrypt_128(uint32_t* schedule, const uint8_t* key);
void aes_makekeys_encrypt_192(uint32_t* schedule, const uint8_t* key);
void aes_makekeys_encrypt_256(uint32_t* schedule, const uint8_t* key);
void aes_makekeys_decrypt_128(uint32_t* schedule, const uint8_t* key);
void aes_makekeys_decrypt_192(uint32_t* schedule, const uint8_t* key);
void aes_makekeys_decrypt_256(uint32_t* schedule, const uint8_t* key);

// One 16-byte block; input may equal output.
void aes_encrypt_128(const uint32_t* schedule, const uint8_t* input, uint8_t* output);
void aes_encrypt_192(const uint32_t* schedule, const uint8_t* input, uint8_t* output);
void aes_encrypt_256(const uint32_t* schedule, const uint8_t* input, uint8_t* output);
void aes_decrypt_128(const uint32_t* schedule, const uint8_t* input, uint8_t* output);
void aes_decrypt_192(const uint32_t* schedule, const uint8_t* input, uint8_t* output);
void aes_decrypt_256(const uint32_t* schedule, const uint8_t* input, uint8_t* output);
