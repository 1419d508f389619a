#pragma once
// Triple DES in encrypt-decrypt-encrypt form (NIST SP 800-67) with two keys (K1, K2, K1) and three keys.
// A schedule is two or three DES schedules (des.h) one after the other, K1 first.
#include <cstdint>

constexpr int kDes3TwoKeySize = 16;
constexpr int kDes3ThreeKeySize = 24;
constexpr int kDes3TwoKeyScheduleWords = 64;
constexpr int kDes3ThreeKeyScheduleWords = 96;

// schedule[64] from a 16-byte key: K1 = bytes 0..7, K2 = bytes 8..15.
void des3_makekeys(uint32_t* schedule, const uint8_t* key);
// schedule[96] from a 24-byte key: K1, K2, K3 = bytes 0..7, 8..15, 16..23.
void des3_make3keys(uint32_t* schedule, const uint8_t* key);

// One 8-byte block; input may equal output.
void des3_encrypt(const uint32_t* schedule, const uint8_t* input, uint8_t* output);   // E(K1) D(K2) E(K1)
void des3_decrypt(const uint32_t* schedule, const uint8_t* input, uint8_t* output);   // D(K1) E(K2) D(K1)
void des3_encrypt3(const uint32_t* schedule, const uint8_t* input, uint8_t* output);  // E(K1) D(K2) E(K3)
void des3_decrypt3(const uint32_t* schedule, const uint8_t* input, uint8_t* output);  // D(K3) E(K2) D(K1)
