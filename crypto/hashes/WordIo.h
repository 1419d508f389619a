#pragma once
// Byte-order helpers of the hash layer: words are assembled from bytes by shifts, so the code neither depends
// on the host's byte order nor reads through a cast pointer of another type.

#include <cstdint>

namespace hash_detail {

inline uint32_t loadBigEndian32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline uint32_t loadLittleEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline uint64_t loadBigEndian64(const uint8_t* p)
{
    return (uint64_t(loadBigEndian32(p)) << 32) | loadBigEndian32(p + 4);
}

inline void storeBigEndian32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

inline void storeLittleEndian32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

inline void storeBigEndian64(uint8_t* p, uint64_t v)
{
    storeBigEndian32(p, uint32_t(v >> 32));
    storeBigEndian32(p + 4, uint32_t(v));
}

inline void storeLittleEndian64(uint8_t* p, uint64_t v)
{
    storeLittleEndian32(p, uint32_t(v));
    storeLittleEndian32(p + 4, uint32_t(v >> 32));
}

inline uint32_t rotateLeft32(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t rotateRight32(uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); }
inline uint64_t rotateRight64(uint64_t x, unsigned n) { return (x >> n) | (x << (64 - n)); }

} // namespace hash_detail
