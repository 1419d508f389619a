// An RSA key made and used by OpenSSL, the tests' oracle for private-key operations.
#pragma once

#include "DigBn.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <vector>

namespace digtest {

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

// Owns the EVP_PKEY and frees it with the object. If generation fails, key_ is null.
class OpenSslRsaKey {
public:
    explicit OpenSslRsaKey(unsigned bits) : key_(EVP_RSA_gen(bits)) {}

    // Fetches one named key parameter as a new BIGNUM owned by the returned Bn. The Bn is empty if
    // the key lacks that parameter.
    Bn part(const char* name) const
    {
        BIGNUM* b = nullptr;
        EVP_PKEY_get_bn_param(key_.get(), name, &b);
        return Bn(b);
    }
    Bn n() const { return part(OSSL_PKEY_PARAM_RSA_N); }
    Bn e() const { return part(OSSL_PKEY_PARAM_RSA_E); }
    Bn d() const { return part(OSSL_PKEY_PARAM_RSA_D); }
    Bn p() const { return part(OSSL_PKEY_PARAM_RSA_FACTOR1); }
    Bn q() const { return part(OSSL_PKEY_PARAM_RSA_FACTOR2); }

    // The raw private operation c^d mod n, with OpenSSL's own CRT.
    Bn privateRaw(const BIGNUM* c) const
    {
        // k is the modulus size in bytes.
        const size_t k = static_cast<size_t>(EVP_PKEY_get_size(key_.get()));
        std::vector<uint8_t> in(k), out(k);
        // With no padding the input must be exactly k bytes, so c is written big-endian and
        // zero-padded on the left.
        BN_bn2binpad(c, in.data(), static_cast<int>(k));
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key_.get(), nullptr);
        EVP_PKEY_decrypt_init(ctx);
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING);
        size_t outLength = k;
        // outLength comes back as the number of bytes written.
        EVP_PKEY_decrypt(ctx, out.data(), &outLength, in.data(), k);
        EVP_PKEY_CTX_free(ctx);
        return Bn(BN_bin2bn(out.data(), static_cast<int>(outLength), nullptr));
    }

    EVP_PKEY* get() const { return key_.get(); }

private:
    std::unique_ptr<EVP_PKEY, PkeyFree> key_;
};

} // namespace digtest
