// Random number generation (PKCS#11 v2.20 section 11.15), from the token's generator.
#include "pkcs11/framework/P11Session.h"
#include "pkcs11/token/Torvi_p11entry.h"

using namespace p11entry;

// A missing seed is refused before the session is looked up.
TORVI_P11_EXPORT CK_RV C_SeedRandom(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSeed, CK_ULONG ulSeedLen)
{
    // Every entry point here has the same shape: run gets the function's name, a lambda that
    // traces the arguments and a lambda that does the work; pSeed is traced only as an address,
    // never as bytes.
    return run(
        __func__,
        [&] {
            QOZ_TRACE(4, "hSession = %lu, pSeed = %p, ulSeedLen = %lu", hSession, static_cast<void*>(pSeed),
                      ulSeedLen);
        },
        [&] {
            return withLibrary([&](P11Token* token) {
                if (missing(pSeed, ulSeedLen))
                    return CKR_ARGUMENTS_BAD;
                return inSession(token, hSession,
                                 [&](P11Session* session) { return P11Session_seedRandom(session, pSeed, ulSeedLen); });
            });
        });
}

TORVI_P11_EXPORT CK_RV C_GenerateRandom(CK_SESSION_HANDLE hSession, CK_BYTE_PTR RandomData, CK_ULONG ulRandomLen)
{
    return run(
        __func__,
        [&] {
            QOZ_TRACE(4, "hSession = %lu, pRandomData = %p, ulRandomLen = %lu", hSession,
                      static_cast<void*>(RandomData), ulRandomLen);
        },
        [&] {
            return withSession(hSession, [&](P11Session* session) {
                // Unlike C_SeedRandom, the buffer check runs inside the session callback, so it is
                // reached only once withSession has supplied a session; a buffer that missing
                // rejects gives CKR_ARGUMENTS_BAD.
                return missing(RandomData, ulRandomLen) ? CKR_ARGUMENTS_BAD
                                                        : P11Session_generateRandom(session, RandomData, ulRandomLen);
            });
        });
}
