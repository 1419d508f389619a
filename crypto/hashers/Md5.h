#pragma once
// MD5 hasher (16-byte digest) and its factory.

#include "crypto/hashers/HasherFactory.h"
#include "crypto/hashers/TolvenarHasher.h"

class Md5 : public TolvenarHasher {
public:
    Md5();

    static ByteArray Hash(ByteArray_constSlice const& a);
    // The digest of a followed by b.
    static ByteArray Hash(ByteArray_constSlice const& a, ByteArray_constSlice const& b);
};

class Md5Factory final : public HasherFactory {
public:
    std::shared_ptr<Hasher> MakeHasher() override;
};
