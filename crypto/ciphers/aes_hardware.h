#pragma once
// AES with the processor's AES instructions, over the schedules of aes.h (whose words are byte-swapped on
// loading). Call only while aes_hardware_enabled() (aes_dispatch.h) is true. rounds is Nr: 10, 12 or 14.
// Input and output may be the same buffer in every function but must not overlap otherwise; blocks counts
// 16-byte blocks and may be 0. CT: the time depends on blocks (and in CTR on the public counter), never on
// the key or the data.
#include <cstddef>
#include <cstdint>

// True when the processor has the instructions these functions need.
bool aes_hardware_supported();

// The rounds + 1 round keys in the byte order the instructions take, for code that runs its own AES rounds
// (GCM interleaves them with its hash). The caller wipes `keys` when done.
void aes_hardware_round_keys(const uint32_t* schedule, int rounds, uint8_t (*keys)[16]);

// One 16-byte block.
void aes_hardware_encrypt(const uint32_t* schedule, int rounds, const uint8_t* input, uint8_t* output);
void aes_hardware_decrypt(const uint32_t* schedule, int rounds, const uint8_t* input, uint8_t* output);

// CBC over whole blocks; chain holds the IV on entry and the last cipher block on return.
void aes_hardware_cbc_encrypt(const uint32_t* schedule, int rounds, uint8_t* chain, const uint8_t* input, uint8_t* output, size_t blocks);
void aes_hardware_cbc_decrypt(const uint32_t* schedule, int rounds, uint8_t* chain, const uint8_t* input, uint8_t* output, size_t blocks);
void aes_hardware_ecb_encrypt(const uint32_t* schedule, int rounds, const uint8_t* input, uint8_t* output, size_t blocks);
void aes_hardware_ecb_decrypt(const uint32_t* schedule, int rounds, const uint8_t* input, uint8_t* output, size_t blocks);

// Counter mode: output = input XOR E(counter) per block, the counter then incremented as a big-endian number
// over its last counterBytes bytes (15: all but byte 0; 4: the 32-bit counter of GCM).
void aes_hardware_ctr(const uint32_t* schedule, int rounds, uint8_t* counter, int counterBytes, const uint8_t* input, uint8_t* output, size_t blocks);
