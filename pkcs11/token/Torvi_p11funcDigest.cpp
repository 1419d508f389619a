// Message digesting (PKCS#11 v2.20 section 11.10). C_Digest's digest is traced in hexadecimal, that of
// C_DigestFinal only as its length.
#include "pkcs11/token/Torvi_p11steps.h"

using namespace p11entry;

TORVI_P11_EXPORT CK_RV C_DigestInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism)
{
    return run(
        __func__,
        [&] {
            traceSession(hSession);
            traceMechanism(pMechanism);
        },
        [&] {
            return withSession(hSession, [&](P11Session* session) {
                // The null-mechanism check sits inside the session callback, so it is reached only
                // once withSession hands over a session.
                return pMechanism ? P11Session_digestInit(session, pMechanism) : CKR_ARGUMENTS_BAD;
            });
        });
}

TORVI_P11_EXPORT CK_RV C_Digest(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pDigest,
                                CK_ULONG_PTR pulDigestLen)
{
    // Here the whole input and the digest pass through one call, so both buffers get labels,
    // unlike the update and final steps.
    return dataStep(__func__, {"Data", "Digest", true}, hSession, pData, ulDataLen, pDigest, pulDigestLen,
                    [&](P11Session* s) { return P11Session_digest(s, pData, ulDataLen, pDigest, pulDigestLen); });
}

TORVI_P11_EXPORT CK_RV C_DigestUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen)
{
    // updateStep takes an input buffer only, since a digest update writes nothing back to the
    // caller.
    return updateStep(__func__, hSession, pPart, ulPartLen,
                      [&](P11Session* s) { return P11Session_digestUpdate(s, pPart, ulPartLen); });
}

TORVI_P11_EXPORT CK_RV C_DigestKey(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hKey)
{
    return run(
        __func__,
        [&] {
            traceSession(hSession);
            QOZ_TRACE_CALL(TraceObject, 4, "hKey", hKey);
        },
        [&] {
            // CKR_KEY_HANDLE_INVALID is the code given when hKey names no object, so an unknown
            // key reads as a bad key handle rather than a bad object handle.
            return withSessionAndObject(hSession, hKey, CKR_KEY_HANDLE_INVALID, [](P11Session* session, P11Obj* key) {
                return P11Session_digestKey(session, key);
            });
        });
}

TORVI_P11_EXPORT CK_RV C_DigestFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pDigest, CK_ULONG_PTR pulDigestLen)
{
    // The input label is empty: the digested bytes arrived through earlier C_DigestUpdate or
    // C_DigestKey calls, and only the finished digest comes back here.
    return finalStep(__func__, {"", "Digest", false}, hSession, pDigest, pulDigestLen,
                     [&](P11Session* s) { return P11Session_digestFinal(s, pDigest, pulDigestLen); });
}
