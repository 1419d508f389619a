// Small helpers shared by GCM and CCM.
#pragma once

#include "crypto/numbers/map.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace aead {

constexpr int kInvalidParameter = MAP_INVALID_PARAMETER;
constexpr size_t kBlockSize = 16;

// 1 when the first n bytes of a and b agree, else 0. CT: reads all n bytes whatever they hold.
inline int tagsEqual(const uint8_t* a, const uint8_t* b, size_t n)
{
    unsigned diff = 0;
    for (size_t i = 0; i < n; ++i)
        diff |= static_cast<unsigned>(a[i] ^ b[i]);
    return static_cast<int>(1 & ((diff - 1) >> 8));
}

// Zeroes n bytes in a way the compiler does not remove.
inline void wipe(void* p, size_t n)
{
    if (n != 0)
        explicit_bzero(p, n);
}

inline void storeBig64(uint8_t* p, uint64_t v)
{
    for (int i = 7; i >= 0; --i) {
        p[i] = static_cast<uint8_t>(v);
        v >>= 8;
    }
}

} // namespace aead
