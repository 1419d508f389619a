#pragma once
// MD5 compression on a bare chaining state (RFC 1321 section 3.4): four 32-bit words in host order, no
// counters, no padding.

#include <cstddef>
#include <cstdint>

constexpr size_t kMd5BlockSize = 64;

void MD5INIT(uint32_t state[4]);
void MD5SETSTATE(uint32_t state[4], const uint32_t words[4]);
// One compression of a 64-byte block; message words are read little-endian.
void MD5BLOCK(uint32_t state[4], const uint8_t block[64]);
// Writes the four words little-endian (16 bytes), shifting them out byte by byte: the state is zero afterwards.
void MD5OUT(uint32_t state[4], uint8_t out[16]);
void MD5GETSTATE(const uint32_t state[4], uint32_t words[4]);

void md5_compressBlocks(uint32_t state[4], const uint8_t* blocks, size_t blockCount);
