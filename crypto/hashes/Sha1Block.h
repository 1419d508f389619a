#pragma once
// SHA-1 compression on a bare chaining state (FIPS 180-2 section 6.1): five 32-bit words in host order, no
// counters, no padding. The DSA parameter generation drives these directly.

#include <cstddef>
#include <cstdint>

constexpr size_t kSha1BlockSize = 64;

void SHAINIT(uint32_t state[5]);
void SHASETSTATE(uint32_t state[5], const uint32_t words[5]);
// One compression of a 64-byte block; message words are read big-endian.
void SHABLOCK(uint32_t state[5], const uint8_t block[64]);
// Writes the five words big-endian (20 bytes); the state is left unchanged.
void SHAOUT(const uint32_t state[5], uint8_t out[20]);
void SHAGETSTATE(const uint32_t state[5], uint32_t words[5]);

// Compresses blockCount consecutive 64-byte blocks; picks the SHA extensions when they are active.
void sha1_compressBlocks(uint32_t state[5], const uint8_t* blocks, size_t blockCount);
// The two implementations behind it. The second may only be called while hash_shaExtensionsActive() is true.
void sha1_compressBlocksPortable(uint32_t state[5], const uint8_t* blocks, size_t blockCount);
void sha1_compressBlocksShaNi(uint32_t state[5], const uint8_t* blocks, size_t blockCount);
