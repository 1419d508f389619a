#pragma once
// Helpers shared by the hash tests: hex text, a reproducible byte source, OpenSSL's digest of an id, and a
// fixture that runs each test on the portable compressions and again on the SHA extensions.

#include "crypto/hashes/HashMechanism.h"
#include "crypto/hashes/ShaExtensions.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace hashtest {

using Bytes = std::vector<uint8_t>;

inline std::string hexOf(const uint8_t* data, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

inline std::string hexOf(const Bytes& bytes) { return hexOf(bytes.data(), bytes.size()); }

inline Bytes bytesOf(const std::string& hex)
{
    Bytes bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

inline Bytes bytesOfText(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline Bytes randomBytes(std::mt19937& random, size_t length)
{
    Bytes bytes(length);
    for (auto& b : bytes)
        b = uint8_t(random());
    return bytes;
}

// The OpenSSL digest that corresponds to a standard hash id.
inline const EVP_MD* opensslDigest(unsigned id)
{
    switch (id) {
    case HASH_MD5: return EVP_md5();
    case HASH_SHA1: return EVP_sha1();
    case HASH_RIPEMD160: return EVP_ripemd160();
    case HASH_SHA256: return EVP_sha256();
    case HASH_SHA384: return EVP_sha384();
    case HASH_SHA512: return EVP_sha512();
    case HASH_SHA224: return EVP_sha224();
    default: return nullptr;
    }
}

inline Bytes opensslHash(unsigned id, const Bytes& data)
{
    Bytes digest(EVP_MAX_MD_SIZE);
    unsigned length = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &length, opensslDigest(id), nullptr) != 1)
        ADD_FAILURE() << "OpenSSL cannot hash with id " << id;
    digest.resize(length);
    return digest;
}

inline Bytes ourHash(unsigned id, const Bytes& data)
{
    Bytes digest(hash_digestLength(id));
    EXPECT_EQ(MAP_OK, hash_mes(id, 0, data.data(), uint32_t(data.size()), digest.data()));
    return digest;
}

const unsigned kStandardIds[] = {HASH_MD5, HASH_SHA1, HASH_RIPEMD160, HASH_SHA224, HASH_SHA256, HASH_SHA384,
                                 HASH_SHA512};

enum class ShaPath { Portable, Extensions };

inline std::string pathName(const testing::TestParamInfo<ShaPath>& info)
{
    return info.param == ShaPath::Portable ? "Portable" : "ShaExtensions";
}

// Runs a test once per compression path; the extension path is skipped on processors without it.
class ShaPathTest : public testing::TestWithParam<ShaPath> {
protected:
    void SetUp() override
    {
        hash_forcePortable(GetParam() == ShaPath::Portable);
        if (GetParam() == ShaPath::Extensions && !hash_shaExtensionsActive())
            GTEST_SKIP() << "this processor has no SHA extensions, or TORVI_CRYPTO_PORTABLE=1";
    }
    void TearDown() override { hash_forcePortable(false); }
};

#define INSTANTIATE_SHA_PATHS(suite)                                                                           \
    INSTANTIATE_TEST_SUITE_P(Paths, suite, testing::Values(hashtest::ShaPath::Portable, hashtest::ShaPath::Extensions), \
                             hashtest::pathName)

} // namespace hashtest
