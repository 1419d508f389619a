// Small helpers shared by GCM, CCM and the portable GHASH.
#pragma once

#include "crypto/modes/cipher_ids.h"
#include "crypto/numbers/map.h"

#include <cstddef>
#include <cstdint>

namespace aead {

constexpr int kInvalidParameter = MAP_INVALID_PARAMETER;
constexpr size_t kBlockSize = 16;

// GCM and CCM run over the AES ids only (CONV_AES_128 to CONV_AES_256).
inline bool isAes(int algorithm)
{
    return algorithm >= CONV_AES_128 && algorithm <= CONV_AES_256;
}

inline uint64_t loadBig64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}

inline void storeBig64(uint8_t* p, uint64_t v)
{
    for (int i = 7; i >= 0; --i) {
        p[i] = static_cast<uint8_t>(v);
        v >>= 8;
    }
}

} // namespace aead
