#pragma once
// SHA-256 hasher (32-byte digest) and its factory.

#include "crypto/hashers/HasherFactory.h"
#include "crypto/hashers/TolvenarHasher.h"

class Sha256 : public TolvenarHasher {
public:
    Sha256();

    static ByteArray Hash(ByteArray_constSlice const& a);
    // The digest of a followed by b.
    static ByteArray Hash(ByteArray_constSlice const& a, ByteArray_constSlice const& b);
    // HMAC-SHA-256 (RFC 2104); a key longer than 64 bytes is hashed first. Always 32 bytes.
    static ByteArray Hmac(ByteArray_constSlice const& key, ByteArray_constSlice const& data);
};

class Sha256Factory final : public HasherFactory {
public:
    std::shared_ptr<Hasher> MakeHasher() override;
};
