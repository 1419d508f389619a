#pragma once
// The static one-shot functions that Sha256, Sha1 and Md5 share: a fresh hasher of the class on the stack.

#include "cpp_modules/ByteArray.h"

template <class FixedHasher>
ByteArray hashOnce(ByteArray_constSlice const& a)
{
    FixedHasher hasher;
    hasher.Process(a);
    return hasher.GetResult();
}

template <class FixedHasher>
ByteArray hashOnce(ByteArray_constSlice const& a, ByteArray_constSlice const& b)
{
    FixedHasher hasher;
    hasher.Process(a);
    hasher.Process(b);
    return hasher.GetResult();
}
