#pragma once
// SHA-256 and SHA-224 compression on a bare chaining state (FIPS 180-2 section 6.2): eight 32-bit words in host
// order, no counters, no padding. SHA-224 differs only in its initial value and in the length of its output.

#include <cstddef>
#include <cstdint>

constexpr size_t kSha256StateWords = 8;
constexpr size_t kSha256BlockSize = 64;

void SHA256INIT(uint32_t state[8]);
void SHA224INIT(uint32_t state[8]);
void SHA256SETSTATE(uint32_t state[8], const uint32_t words[8]);
// One compression of a 64-byte block; message words are read big-endian.
void SHA256BLOCK(uint32_t state[8], const uint8_t block[64]);
// Writes the eight words big-endian (32 bytes); the state is left unchanged.
void SHA256OUT(const uint32_t state[8], uint8_t out[32]);
// Writes the first 28 bytes of SHA256OUT.
void SHA224OUT(const uint32_t state[8], uint8_t out[28]);
void SHA256GETSTATE(const uint32_t state[8], uint32_t words[8]);

// Compresses blockCount consecutive 64-byte blocks; picks the SHA extensions when they are active.
void sha256_compressBlocks(uint32_t state[8], const uint8_t* blocks, size_t blockCount);
// The two implementations behind it, exposed for tests and benchmarks. The second may only be called while
// hash_shaExtensionsActive() is true.
void sha256_compressBlocksPortable(uint32_t state[8], const uint8_t* blocks, size_t blockCount);
void sha256_compressBlocksShaNi(uint32_t state[8], const uint8_t* blocks, size_t blockCount);
