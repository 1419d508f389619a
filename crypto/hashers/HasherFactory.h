#pragma once
// Makes fresh hashers of one algorithm, for code that must not know which.

#include "crypto/hashers/Hasher.h"

#include <memory>

class HasherFactory {
public:
    virtual std::shared_ptr<Hasher> MakeHasher() = 0;

    // The digest of a, and of a followed by b, each with a new hasher.
    ByteArray Hash(ByteArray_constSlice const& a);
    ByteArray Hash(ByteArray_constSlice const& a, ByteArray_constSlice const& b);

protected:
    // Factories are held by their concrete type; none is deleted through this interface.
    ~HasherFactory() = default;
};
