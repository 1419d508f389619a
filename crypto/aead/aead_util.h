// Small helpers shared by GCM and CCM.
#pragma once

#include "crypto/numbers/map.h"

#include <cstddef>
#include <cstdint>

namespace aead {

constexpr int kInvalidParameter = MAP_INVALID_PARAMETER;
constexpr size_t kBlockSize = 16;

inline void storeBig64(uint8_t* p, uint64_t v)
{
    for (int i = 7; i >= 0; --i) {
        p[i] = static_cast<uint8_t>(v);
        v >>= 8;
    }
}

} // namespace aead
