#pragma once
// Keys and certificates made with OpenSSL for the blinding and chain tests.

#include "cpp_modules/ByteArray.h"

#include <openssl/evp.h>

#include <memory>
#include <string>

namespace protocoltest {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;

Key makeRsaKey(unsigned bits);
ByteArray modulusOf(EVP_PKEY* key);
ByteArray publicExponentOf(EVP_PKEY* key);
// The raw RSA private-key operation, no padding: data^d mod n, modulus-length output.
ByteArray rawPrivate(EVP_PKEY* key, const ByteArray_constSlice& data);

// A certificate for the subject's key with the given names, signed with SHA-256 by signer.
ByteArray makeCertificate(const std::string& subject, EVP_PKEY* subjectKey, const std::string& issuer, EVP_PKEY* signer,
                          bool ca);

} // namespace protocoltest
