/*
 * Ties TolvenarHasher to SHA-1. The static Hash functions use a hasher on the stack, and the
 * factory hands out shared heap ones.
 */
#include "crypto/hashers/Sha1.h"

#include "crypto/hashers/OneShotHash.h"

Sha1::Sha1()
    : TolvenarHasher(HashMode_Sha1)
{
}

ByteArray Sha1::Hash(ByteArray_constSlice const& a)
{
    return hashOnce<Sha1>(a);
}

ByteArray Sha1::Hash(ByteArray_constSlice const& a, ByteArray_constSlice const& b)
{
    return hashOnce<Sha1>(a, b);
}

std::shared_ptr<Hasher> Sha1Factory::MakeHasher()
{
    return std::make_shared<Sha1>();
}
