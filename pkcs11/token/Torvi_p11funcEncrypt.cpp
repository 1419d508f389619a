// Encryption (PKCS#11 v2.20 section 11.8).
#include "pkcs11/token/Torvi_p11steps.h"

using namespace p11entry;

TORVI_P11_EXPORT CK_RV C_EncryptInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey)
{
    // Nothing is checked here: the mechanism pointer and key handle go straight to keyInit, which
    // gives the lambda the resolved session and key for P11Session_encryptInit.
    return keyInit(__func__, hSession, pMechanism, hKey, [](P11Session* s, CK_MECHANISM* m, P11Obj* key) {
        return P11Session_encryptInit(s, m, key);
    });
}

TORVI_P11_EXPORT CK_RV C_Encrypt(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                                 CK_BYTE_PTR pEncryptedData, CK_ULONG_PTR pulEncryptedDataLen)
{
    // false keeps the ciphertext out of the hexadecimal trace; only the length written through
    // pulEncryptedDataLen is traced.
    return dataStep(__func__, {"Data", "EncryptedData", false},
                    hSession, pData, ulDataLen, pEncryptedData, pulEncryptedDataLen,
                    [&](P11Session* s) {
                        return P11Session_encrypt(s, pData, ulDataLen, pEncryptedData, pulEncryptedDataLen);
                    });
}

TORVI_P11_EXPORT CK_RV C_EncryptUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen,
                                       CK_BYTE_PTR pEncryptedPart, CK_ULONG_PTR pulEncryptedPartLen)
{
    // The length pointer reaches dataStep as well as the session call, so the trace after the call
    // can report the length the session left in it.
    return dataStep(__func__, {"Part", "EncryptedPart", false},
                    hSession, pPart, ulPartLen, pEncryptedPart, pulEncryptedPartLen,
                    [&](P11Session* s) {
                        return P11Session_encryptUpdate(s, pPart, ulPartLen, pEncryptedPart, pulEncryptedPartLen);
                    });
}

TORVI_P11_EXPORT CK_RV C_EncryptFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pLastEncryptedPart,
                                      CK_ULONG_PTR pulLastEncryptedPartLen)
{
    // The input label is empty because the plaintext came in through earlier C_EncryptUpdate
    // calls.
    return finalStep(__func__, {"", "LastEncryptedPart", false},
                     hSession, pLastEncryptedPart, pulLastEncryptedPartLen, [&](P11Session* s) {
        return P11Session_encryptFinal(s, pLastEncryptedPart, pulLastEncryptedPartLen);
    });
}
