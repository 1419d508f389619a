#pragma once
// OpenSSL's legacy provider (single DES, RC2 and RC4) beside its default one, for the oracles of the cipher
// and MAC suites: loaded on first use, unloaded when the suite ends.
#include <openssl/provider.h>

namespace testp11 {

// True when both providers are loaded.
inline bool loadOpenSslProviders()
{
    struct Providers {
        OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
        ~Providers()
        {
            OSSL_PROVIDER_unload(legacy);
            OSSL_PROVIDER_unload(standard);
        }
    };
    static const Providers providers;
    return providers.legacy != nullptr && providers.standard != nullptr;
}

} // namespace testp11
