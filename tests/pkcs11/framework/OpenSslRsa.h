/*
 * Wraps an RSA EVP_PKEY, shared through a shared_ptr, as the reference the padding tests compare
 * against. Each operation makes a fresh EVP_PKEY_CTX, sets the padding, runs, frees the context
 * and returns the output cut to the length OpenSSL reports, or an empty vector on failure. Raw
 * calls go through run with RSA_NO_PADDING, padded encryption through crypt, which may add an OAEP
 * label, and PSS signing and verifying share setPss. SeededGenerator gives the library's generator
 * a random seed, and digestOf computes reference hashes.
 */
#pragma once
// An RSA key made by OpenSSL, the oracle of the padding tests: raw operations without padding (to move a block
// through RSA) and OpenSSL's own PSS, PKCS#1 v1.5 and OAEP (to make and check what our encodings meet).
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "crypto/generator/csprgbg.h"

namespace testp11 {

using Bytes = std::vector<unsigned char>;

// The library's generator, seeded from OpenSSL's random source.
class SeededGenerator {
public:
    // 64 bytes from OpenSSL seed the generator, with no personalization string. Copying is
    // deleted, so csprgbg_exit runs once for each init.
    SeededGenerator()
    {
        unsigned char seed[64];
        RAND_bytes(seed, sizeof seed);
        csprgbg_init(&state, seed, sizeof seed, nullptr, 0);
    }
    ~SeededGenerator() { csprgbg_exit(&state); }
    SeededGenerator(const SeededGenerator&) = delete;
    SeededGenerator& operator=(const SeededGenerator&) = delete;

    csprgbg_state state;
};

// OpenSSL's digest of the data with the named hash.
inline Bytes digestOf(const char* name, const Bytes& data)
{
    // The buffer is sized for the largest digest and cut to the real length, e.g. 32 bytes for
    // SHA-256.
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned length = 0;
    EXPECT_EQ(EVP_Digest(data.data(), data.size(), out.data(), &length, EVP_get_digestbyname(name), nullptr), 1);
    out.resize(length);
    return out;
}

class OpenSslRsa {
public:
    // EVP_RSA_gen makes a fresh key of the given size. Copies of this object share the key, which
    // EVP_PKEY_free frees with the last owner.
    explicit OpenSslRsa(unsigned bits) : key_(EVP_RSA_gen(bits), EVP_PKEY_free) {}
    explicit OpenSslRsa(std::shared_ptr<EVP_PKEY> key) : key_(std::move(key)) {}
    EVP_PKEY* get() const { return key_.get(); }
    // The key's maximum output in bytes, e.g. 256 for a 2048-bit key. It sizes every output buffer
    // here.
    size_t size() const { return static_cast<size_t>(EVP_PKEY_get_size(key_.get())); }

    // Without padding, the input must be a whole block of size() bytes.
    Bytes rawPrivate(const Bytes& block) const { return run(block, false, [](EVP_PKEY_CTX*) {}); }
    Bytes rawPublic(const Bytes& block) const { return run(block, true, [](EVP_PKEY_CTX*) {}); }

    // OAEP with SHA-1 (OpenSSL's default) and the label.
    Bytes encryptOaep(const Bytes& message, const Bytes& label) const
    {
        return crypt(message, true, RSA_PKCS1_OAEP_PADDING, label);
    }
    Bytes decryptOaep(const Bytes& cipher, const Bytes& label) const
    {
        return crypt(cipher, false, RSA_PKCS1_OAEP_PADDING, label);
    }
    Bytes encryptPkcs1(const Bytes& message) const { return crypt(message, true, RSA_PKCS1_PADDING, {}); }
    Bytes decryptPkcs1(const Bytes& cipher) const { return crypt(cipher, false, RSA_PKCS1_PADDING, {}); }

    // PSS over a message hash; salt length as given.
    Bytes signPss(const Bytes& hash, const EVP_MD* md, const EVP_MD* mgf, int saltLength) const
    {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key_.get(), nullptr);
        EVP_PKEY_sign_init(ctx);
        setPss(ctx, md, mgf, saltLength);
        // OpenSSL overwrites the length with the signature's real size.
        size_t length = size();
        Bytes out(length);
        const bool ok = EVP_PKEY_sign(ctx, out.data(), &length, hash.data(), hash.size()) == 1;
        EVP_PKEY_CTX_free(ctx);
        out.resize(ok ? length : 0);
        return out;
    }
    bool verifyPss(const Bytes& hash, const Bytes& signature, const EVP_MD* md, const EVP_MD* mgf,
                   int saltLength) const
    {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key_.get(), nullptr);
        EVP_PKEY_verify_init(ctx);
        setPss(ctx, md, mgf, saltLength);
        const bool ok = EVP_PKEY_verify(ctx, signature.data(), signature.size(), hash.data(), hash.size()) == 1;
        EVP_PKEY_CTX_free(ctx);
        return ok;
    }

private:
    // The padding is set to PSS first, because OpenSSL accepts a PSS salt length only after PSS
    // padding is chosen.
    static void setPss(EVP_PKEY_CTX* ctx, const EVP_MD* md, const EVP_MD* mgf, int saltLength)
    {
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PSS_PADDING);
        EVP_PKEY_CTX_set_signature_md(ctx, md);
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, mgf);
        EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, saltLength);
    }

    template <typename Setup> Bytes run(const Bytes& in, bool encrypt, Setup setup) const
    {
        return cryptWith(in, encrypt, RSA_NO_PADDING, setup);
    }

    Bytes crypt(const Bytes& in, bool encrypt, int padding, const Bytes& label) const
    {
        // The label is duplicated because set0 hands ownership to the context, which frees it in
        // EVP_PKEY_CTX_free. An empty label is not set, so OAEP uses the empty default.
        return cryptWith(in, encrypt, padding, [&](EVP_PKEY_CTX* ctx) {
            if (padding == RSA_PKCS1_OAEP_PADDING && !label.empty()) {
                auto* copy = static_cast<unsigned char*>(OPENSSL_memdup(label.data(), label.size()));
                EVP_PKEY_CTX_set0_rsa_oaep_label(ctx, copy, static_cast<int>(label.size()));
            }
        });
    }

    // Init comes before the padding, and the padding before setup, since an OAEP label needs OAEP
    // padding already in place.
    template <typename Setup> Bytes cryptWith(const Bytes& in, bool encrypt, int padding, Setup setup) const
    {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key_.get(), nullptr);
        if (encrypt)
            EVP_PKEY_encrypt_init(ctx);
        else
            EVP_PKEY_decrypt_init(ctx);
        EVP_PKEY_CTX_set_rsa_padding(ctx, padding);
        setup(ctx);
        size_t length = size();
        Bytes out(length);
        const int rc = encrypt ? EVP_PKEY_encrypt(ctx, out.data(), &length, in.data(), in.size())
                               : EVP_PKEY_decrypt(ctx, out.data(), &length, in.data(), in.size());
        EVP_PKEY_CTX_free(ctx);
        // A decryption usually yields fewer bytes than the modulus, so the output is cut. A
        // failure yields an empty vector that tests can compare against.
        out.resize(rc == 1 ? length : 0);
        return out;
    }

    std::shared_ptr<EVP_PKEY> key_;
};

} // namespace testp11
