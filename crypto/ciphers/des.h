#pragma once
// DES (FIPS 46-3): key schedule and one-block transformations.
//
// The schedule is 32 words, two per round. Each schedule bit is either always zero or a copy of one key bit
// (the parity bits, the low bit of every key byte, are never used), so the schedule of A XOR B is the XOR of
// the schedules of A and B; the XOR-encrypt-XOR MAC relies on that to change its key.
#include <cstdint>

constexpr int kDesBlockSize = 8;
constexpr int kDesKeySize = 8;
constexpr int kDesScheduleWords = 32;

// Fills schedule[32] from the 8-byte key.
void des_makekeys(uint32_t* schedule, const uint8_t* key);

// One 8-byte block. The whole input is read before any output is written, so input may equal output.
void des_encrypt(const uint32_t* schedule, const uint8_t* input, uint8_t* output);
void des_decrypt(const uint32_t* schedule, const uint8_t* input, uint8_t* output);

// Identifies this DES implementation: 200.
int des_ID();
