// Signing and MACing (PKCS#11 v2.20 section 11.11).
#include "pkcs11/token/Torvi_p11steps.h"

using namespace p11entry;

TORVI_P11_EXPORT CK_RV C_SignInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey)
{
    // keyInit looks up the session and the key and tests the mechanism inside its callback; this
    // lambda only reorders the arguments into the key-before-mechanism order of
    // P11Session_signInit.
    return keyInit(__func__, hSession, pMechanism, hKey, [](P11Session* s, CK_MECHANISM* m, P11Obj* key) {
        return P11Session_signInit(s, key, m);
    });
}

TORVI_P11_EXPORT CK_RV C_Sign(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                              CK_BYTE_PTR pSignature, CK_ULONG_PTR pulSignatureLen)
{
    // The names make the trace lines read pData, ulDataLen, pSignature and pulSignatureLen; true
    // lets the signature be traced in hexadecimal, while the data is traced only by its length.
    return dataStep(__func__, {"Data", "Signature", true}, hSession, pData, ulDataLen, pSignature, pulSignatureLen,
                    [&](P11Session* s) { return P11Session_sign(s, pData, ulDataLen, pSignature, pulSignatureLen); });
}

TORVI_P11_EXPORT CK_RV C_SignUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen)
{
    return updateStep(__func__, hSession, pPart, ulPartLen,
                      [&](P11Session* s) { return P11Session_signUpdate(s, pPart, ulPartLen); });
}

TORVI_P11_EXPORT CK_RV C_SignFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature, CK_ULONG_PTR pulSignatureLen)
{
    // finalStep has no input buffer, so the empty input name never appears in a trace line.
    return finalStep(__func__, {"", "Signature", true}, hSession, pSignature, pulSignatureLen,
                     [&](P11Session* s) { return P11Session_signFinal(s, pSignature, pulSignatureLen); });
}

TORVI_P11_EXPORT CK_RV C_SignRecoverInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                         CK_OBJECT_HANDLE hKey)
{
    return keyInit(__func__, hSession, pMechanism, hKey, [](P11Session* s, CK_MECHANISM* m, P11Obj* key) {
        return P11Session_signRecoverInit(s, key, m);
    });
}

TORVI_P11_EXPORT CK_RV C_SignRecover(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                                     CK_BYTE_PTR pSignature, CK_ULONG_PTR pulSignatureLen)
{
    // Same names as C_Sign, so signatures from both calls are traced alike in hexadecimal.
    return dataStep(__func__, {"Data", "Signature", true}, hSession, pData, ulDataLen, pSignature, pulSignatureLen,
                    [&](P11Session* s) {
                        return P11Session_signRecover(s, pData, ulDataLen, pSignature, pulSignatureLen);
                    });
}
