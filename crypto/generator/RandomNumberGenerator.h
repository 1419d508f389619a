#pragma once
// A source of random bytes.

#include "cpp_modules/ByteArray.h"

class RandomNumberGenerator {
public:
    virtual ~RandomNumberGenerator() = default;

    // Fills every byte of out; its length is the count.
    virtual void GenerateBytes(ByteArray_Slice& out) = 0;

    // A new buffer of n bytes from GenerateBytes.
    ByteArray GenerateBytes(unsigned n);
    // Fills s, then redraws each zero byte on its own until it is not zero (the filler of PKCS#1 v1.5
    // type-2 padding, RFC 8017 7.2.1).
    void GenerateNonZeroBytes(ByteArray_Slice& s);
};
