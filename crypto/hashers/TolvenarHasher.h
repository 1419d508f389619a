#pragma once
// A Hasher over the library's hash mechanism; the context lives inside the object.

#include "crypto/hashers/Hasher.h"
#include "crypto/hashes/HashMechanism.h"

// The algorithm of a hasher; the values are hash mechanism ids.
enum HashMode : unsigned {
    HashMode_Md5 = HASH_MD5,
    HashMode_Sha1 = HASH_SHA1,
    HashMode_Sha256 = HASH_SHA256,
};

class TolvenarHasher : public Hasher {
public:
    // Starts the context. Throws MapException "start_hash failed" for an id without implementation.
    explicit TolvenarHasher(HashMode mode);
    ~TolvenarHasher() override;
    TolvenarHasher(const TolvenarHasher&) = delete;
    TolvenarHasher& operator=(const TolvenarHasher&) = delete;

    void Process(ByteArray_constSlice const& data) override;
    ByteArray GetResult() override;

private:
    HashMode mode;
    hash_context context;
};
