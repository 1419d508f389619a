#pragma once
// An incremental hash: any number of Process calls, then one GetResult, after which the hasher is spent.

#include "cpp_modules/ByteArray.h"

#include <cstdint>

class Hasher {
public:
    virtual ~Hasher() = default;

    virtual void Process(ByteArray_constSlice const& data) = 0;
    // The digest of everything processed. Ends the hasher: neither Process nor GetResult may follow.
    virtual ByteArray GetResult() = 0;

    void ProcessByte(unsigned char b);
    // v as 4 bytes, big-endian.
    void ProcessNetworkInt(uint32_t v);
    // v as 4 bytes, little-endian.
    void ProcessLendianInt(uint32_t v);
};
