// Verifying signatures and MACs (PKCS#11 v2.20 section 11.12).
#include "pkcs11/token/Torvi_p11steps.h"

using namespace p11entry;

TORVI_P11_EXPORT CK_RV C_VerifyInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey)
{
    // As in C_SignInit, the lambda reorders mechanism and key into P11Session_verifyInit's
    // key-first order.
    return keyInit(__func__, hSession, pMechanism, hKey, [](P11Session* s, CK_MECHANISM* m, P11Obj* key) {
        return P11Session_verifyInit(s, key, m);
    });
}

TORVI_P11_EXPORT CK_RV C_Verify(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                                CK_BYTE_PTR pSignature, CK_ULONG ulSignatureLen)
{
    // Written out rather than through dataStep because the signature is an input with a plain
    // length, not an output; the data is traced only by length, the signature in hexadecimal when
    // given.
    return run(
        __func__,
        [&] {
            QOZ_TRACE(4, "hSession = %lu, pData = %p", hSession, static_cast<void*>(pData));
            QOZ_TRACE_CALL(TraceSecureBytes, 4, "*pData = %s, ulDataLen = %lu", pData, pData ? ulDataLen : 0);
            QOZ_TRACE(4, "pSignature = %p", static_cast<void*>(pSignature));
            if (pSignature != nullptr)
                QOZ_TRACE_CALL(TraceBytes, 4, "*pSignature = %s, ulSignatureLen = %lu", pSignature, ulSignatureLen);
        },
        [&] {
            return withSession(hSession, [&](P11Session* session) {
                // The pointers go on unchecked, so P11Session_verify itself meets a null data or
                // signature buffer.
                return P11Session_verify(session, pData, ulDataLen, pSignature, ulSignatureLen);
            });
        });
}

TORVI_P11_EXPORT CK_RV C_VerifyUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen)
{
    // Shares updateStep with C_SignUpdate; only the session call differs.
    return updateStep(__func__, hSession, pPart, ulPartLen,
                      [&](P11Session* s) { return P11Session_verifyUpdate(s, pPart, ulPartLen); });
}

TORVI_P11_EXPORT CK_RV C_VerifyFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature, CK_ULONG ulSignatureLen)
{
    // Same pattern as C_Verify for the one signature input; nothing is traced afterwards since
    // there is no output.
    return run(
        __func__,
        [&] {
            QOZ_TRACE(4, "hSession = %lu, pSignature = %p", hSession, static_cast<void*>(pSignature));
            if (pSignature != nullptr)
                QOZ_TRACE_CALL(TraceBytes, 4, "pSignature = %s, ulSignatureLen = %lu", pSignature, ulSignatureLen);
        },
        [&] {
            return withSession(hSession, [&](P11Session* session) {
                return P11Session_verifyFinal(session, pSignature, ulSignatureLen);
            });
        });
}

TORVI_P11_EXPORT CK_RV C_VerifyRecoverInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                           CK_OBJECT_HANDLE hKey)
{
    return keyInit(__func__, hSession, pMechanism, hKey, [](P11Session* s, CK_MECHANISM* m, P11Obj* key) {
        return P11Session_verifyRecoverInit(s, key, m);
    });
}

TORVI_P11_EXPORT CK_RV C_VerifyRecover(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature, CK_ULONG ulSignatureLen,
                                       CK_BYTE_PTR pData, CK_ULONG_PTR pulDataLen)
{
    // Names are swapped against C_SignRecover: the signature is the input and is traced only by
    // length, and false keeps the recovered data out of the trace except for its length.
    return dataStep(__func__, {"Signature", "Data", false}, hSession, pSignature, ulSignatureLen, pData, pulDataLen,
                    [&](P11Session* s) {
                        return P11Session_verifyRecover(s, pSignature, ulSignatureLen, pData, pulDataLen);
                    });
}
