// Decryption (PKCS#11 v2.20 section 11.9).
#include "pkcs11/token/Torvi_p11steps.h"

using namespace p11entry;

TORVI_P11_EXPORT CK_RV C_DecryptInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey)
{
    // keyInit turns the session and key handles into the session and key objects this lambda
    // receives; the lambda only forwards them, with the mechanism, to start decryption on the
    // session.
    return keyInit(__func__, hSession, pMechanism, hKey, [](P11Session* s, CK_MECHANISM* m, P11Obj* key) {
        return P11Session_decryptInit(s, m, key);
    });
}

TORVI_P11_EXPORT CK_RV C_Decrypt(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pEncryptedData, CK_ULONG ulEncryptedDataLen,
                                 CK_BYTE_PTR pData, CK_ULONG_PTR pulDataLen)
{
    // The label pair names the input and output buffers in the trace; false means the recovered
    // plaintext is traced by its length only, not in hexadecimal.
    return dataStep(__func__, {"EncryptedData", "Data", false},
                    hSession, pEncryptedData, ulEncryptedDataLen, pData, pulDataLen,
                    [&](P11Session* s) {
                        return P11Session_decrypt(s, pEncryptedData, ulEncryptedDataLen, pData, pulDataLen);
                    });
}

TORVI_P11_EXPORT CK_RV C_DecryptUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pEncryptedPart,
                                       CK_ULONG ulEncryptedPartLen, CK_BYTE_PTR pPart, CK_ULONG_PTR pulPartLen)
{
    return dataStep(__func__, {"EncryptedPart", "Part", false},
                    hSession, pEncryptedPart, ulEncryptedPartLen, pPart, pulPartLen,
                    [&](P11Session* s) {
                        return P11Session_decryptUpdate(s, pEncryptedPart, ulEncryptedPartLen, pPart, pulPartLen);
                    });
}

TORVI_P11_EXPORT CK_RV C_DecryptFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pLastPart, CK_ULONG_PTR pulLastPartLen)
{
    // The input label is empty because the ciphertext came in through earlier update calls; only
    // the last plaintext part is reported.
    return finalStep(__func__, {"", "LastPart", false}, hSession, pLastPart, pulLastPartLen,
                     [&](P11Session* s) { return P11Session_decryptFinal(s, pLastPart, pulLastPartLen); });
}
