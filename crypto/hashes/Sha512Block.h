#pragma once
// SHA-512 and SHA-384 compression on a bare chaining state (FIPS 180-2 section 6.3): eight 64-bit words in
// host order, no counters, no padding. SHA-384 differs only in its initial value and output length.

#include <cstddef>
#include <cstdint>

constexpr size_t kSha512BlockSize = 128;

void SHA512INIT(uint64_t state[8]);
void SHA384INIT(uint64_t state[8]);
void SHA512SETSTATE(uint64_t state[8], const uint64_t words[8]);
// One compression of a 128-byte block; message words are read big-endian.
void SHA512BLOCK(uint64_t state[8], const uint8_t block[128]);
// Writes the eight words big-endian (64 bytes); the state is left unchanged.
void SHA512OUT(const uint64_t state[8], uint8_t out[64]);
// Writes the first 48 bytes of SHA512OUT.
void SHA384OUT(const uint64_t state[8], uint8_t out[48]);
void SHA512GETSTATE(const uint64_t state[8], uint64_t words[8]);

void sha512_compressBlocks(uint64_t state[8], const uint8_t* blocks, size_t blockCount);
