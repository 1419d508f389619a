#pragma once
// RIPEMD-160 compression on a bare chaining state (Dobbertin, Bosselaers, Preneel, 1996): five 32-bit words in
// host order, no counters, no padding.

#include <cstddef>
#include <cstdint>

constexpr size_t kRmd160BlockSize = 64;

void RMD160INIT(uint32_t state[5]);
void RMD160SETSTATE(uint32_t state[5], const uint32_t words[5]);
// One compression of a 64-byte block; message words are read little-endian.
void RMD160BLOCK(uint32_t state[5], const uint8_t block[64]);
// Writes the five words little-endian (20 bytes); the state is left unchanged.
void RMD160OUT(const uint32_t state[5], uint8_t out[20]);
void RMD160GETSTATE(const uint32_t state[5], uint32_t words[5]);

void rmd160_compressBlocks(uint32_t state[5], const uint8_t* blocks, size_t blockCount);
