/*
 * Computes one-shot digests. Each call takes a new hasher from MakeHasher, processes the slices in
 * order and returns GetResult, so no state carries over between calls.
 */
#include "crypto/hashers/HasherFactory.h"

ByteArray HasherFactory::Hash(ByteArray_constSlice const& a)
{
    std::shared_ptr<Hasher> hasher = MakeHasher();
    hasher->Process(a);
    return hasher->GetResult();
}

ByteArray HasherFactory::Hash(ByteArray_constSlice const& a, ByteArray_constSlice const& b)
{
    std::shared_ptr<Hasher> hasher = MakeHasher();
    hasher->Process(a);
    hasher->Process(b);
    return hasher->GetResult();
}
