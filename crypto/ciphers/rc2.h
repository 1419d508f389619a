#pragma once
// RC2 (RFC 2268). The schedule is 64 words, each holding one 16-bit expanded key word K[i] in its low half.
// A block is four 16-bit words R[0..3], each least significant byte first; the word interface holds it as
// block[0] = R[0] + 65536 * R[1] and block[1] = R[2] + 65536 * R[3].
#include <cstdint>

constexpr int kRc2BlockSize = 8;
constexpr int kRc2ScheduleWords = 64;

// RFC 2268 section 2 key expansion. Returns 0, or 1 with nothing written when the key length is outside 1 to
// 128 bytes or the effective key bits outside 1 to 1024.
int rc2_makekey(const uint8_t* key, int keyLength, int effectiveKeyBits, uint32_t* schedule);

// One block in place, as two words (above).
void rc2_encrypt(uint32_t* block, const uint32_t* schedule);
void rc2_decrypt(uint32_t* block, const uint32_t* schedule);

// One 8-byte block; input may equal output.
void rc2_do_encrypt(const uint32_t* schedule, const uint8_t* input, uint8_t* output);
void rc2_do_decrypt(const uint32_t* schedule, const uint8_t* input, uint8_t* output);

// RFC 2268 section 6: the parameter version for effective key bits 0 to 255, and back; a value above 255 is
// returned unchanged.
uint32_t ekb2version(uint32_t effectiveKeyBits);
uint32_t version2ekb(uint32_t version);
