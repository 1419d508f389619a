/*
 * Runs an OpenSSL EVP cipher as the reference result, first making sure the legacy and default
 * providers are loaded. opensslCipher chains every setup and processing step through one ok flag,
 * so the first refusal skips the remaining steps. A refusal reports a single test failure and
 * returns an empty vector, and the context and cipher are freed on both paths.
 */
#include "OpenSslCipher.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

namespace ciphertest {

namespace {

// Loaded once; unloaded at exit (before OpenSSL's own clean-up) so that leak checks stay quiet.
struct Providers {
    // Both loads run in the member initialisers when loadProviders first builds its static. A
    // failed load leaves that pointer null, which loadProviders reports.
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
    ~Providers()
    {
        OSSL_PROVIDER_unload(standard);
        OSSL_PROVIDER_unload(legacy);
    }
};

void loadProviders()
{
    // A function-local static is built on first use and destroyed at program exit, so the
    // providers are loaded once however many tests call in.
    static const Providers providers;
    EXPECT_TRUE(providers.legacy && providers.standard) << "OpenSSL providers";
}

} // namespace

std::vector<uint8_t> opensslCipher(const char* name, bool encrypt, const std::vector<uint8_t>& key,
                                   const std::vector<uint8_t>& iv, const std::vector<uint8_t>& input,
                                   int effectiveKeyBits)
{
    loadProviders();
    // Sized with 64 bytes of headroom over the input. With padding off, written + final equals the
    // input size for block-aligned input.
    std::vector<uint8_t> out(input.size() + 64);
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int written = 0, final = 0;
    bool ok = cipher && ctx && EVP_CipherInit_ex2(ctx, cipher, nullptr, nullptr, encrypt, nullptr);
    // Needed for variable-length keys such as RC2 and RC4. The size is in bytes.
    ok = ok && EVP_CIPHER_CTX_set_key_length(ctx, int(key.size()));
    if (ok && effectiveKeyBits) {
        unsigned int bits = unsigned(effectiveKeyBits);
        OSSL_PARAM params[] = {OSSL_PARAM_construct_uint(OSSL_CIPHER_PARAM_RC2_KEYBITS, &bits), OSSL_PARAM_construct_end()};
        ok = EVP_CIPHER_CTX_set_params(ctx, params);
    }
    // An empty IV becomes null, as ECB and RC4 take none.
    ok = ok && EVP_CipherInit_ex2(ctx, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), encrypt, nullptr);
    // With padding off, block ciphers need block-aligned input, otherwise the final step fails.
    ok = ok && EVP_CIPHER_CTX_set_padding(ctx, 0);
    ok = ok && EVP_CipherUpdate(ctx, out.data(), &written, input.data(), int(input.size()));
    ok = ok && EVP_CipherFinal_ex(ctx, out.data() + written, &final);
    EXPECT_TRUE(ok) << "OpenSSL " << name;
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    // Trims the vector to the bytes actually produced, or to nothing on failure.
    out.resize(ok ? size_t(written + final) : 0);
    return out;
}

} // namespace ciphertest
