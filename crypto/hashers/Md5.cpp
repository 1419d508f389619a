/*
 * Ties TolvenarHasher to MD5. The static Hash functions use a hasher on the stack, and the factory
 * hands out shared heap ones.
 */
#include "crypto/hashers/Md5.h"

#include "crypto/hashers/OneShotHash.h"

Md5::Md5()
    : TolvenarHasher(HashMode_Md5)
{
}

ByteArray Md5::Hash(ByteArray_constSlice const& a)
{
    return hashOnce<Md5>(a);
}

ByteArray Md5::Hash(ByteArray_constSlice const& a, ByteArray_constSlice const& b)
{
    return hashOnce<Md5>(a, b);
}

std::shared_ptr<Hasher> Md5Factory::MakeHasher()
{
    return std::make_shared<Md5>();
}
