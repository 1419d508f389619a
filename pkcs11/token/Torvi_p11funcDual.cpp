// Dual-function cryptographic operations (PKCS#11 v2.20 section 11.13), not offered: a session runs one
// operation at a time.
#include "pkcs11/token/Torvi_p11steps.h"

using namespace p11entry;

// The buffer parameters are left unnamed because nothing reads them; only the session handle is
// passed on, together with the fixed return code.
TORVI_P11_EXPORT CK_RV C_DigestEncryptUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR,
                                             CK_ULONG_PTR)
{
    return refuse(__func__, hSession, CKR_FUNCTION_NOT_SUPPORTED);
}

TORVI_P11_EXPORT CK_RV C_DecryptDigestUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR,
                                             CK_ULONG_PTR)
{
    return refuse(__func__, hSession, CKR_FUNCTION_NOT_SUPPORTED);
}

// All four dual functions share this body, so none of them looks at its buffers or lengths and
// each gives back CKR_FUNCTION_NOT_SUPPORTED.
TORVI_P11_EXPORT CK_RV C_SignEncryptUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR,
                                           CK_ULONG_PTR)
{
    return refuse(__func__, hSession, CKR_FUNCTION_NOT_SUPPORTED);
}

TORVI_P11_EXPORT CK_RV C_DecryptVerifyUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR,
                                             CK_ULONG_PTR)
{
    return refuse(__func__, hSession, CKR_FUNCTION_NOT_SUPPORTED);
}
