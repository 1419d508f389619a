#pragma once
// SHA-1 hasher (20-byte digest) and its factory.

#include "crypto/hashers/HasherFactory.h"
#include "crypto/hashers/TolvenarHasher.h"

class Sha1 : public TolvenarHasher {
public:
    Sha1();

    static ByteArray Hash(ByteArray_constSlice const& a);
    // The digest of a followed by b.
    static ByteArray Hash(ByteArray_constSlice const& a, ByteArray_constSlice const& b);
};

class Sha1Factory final : public HasherFactory {
public:
    std::shared_ptr<Hasher> MakeHasher() override;
};
