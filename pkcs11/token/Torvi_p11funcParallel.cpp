// Parallel function management (PKCS#11 v2.20 section 11.16), a legacy that the standard answers this way.
#include "pkcs11/token/Torvi_p11steps.h"

using namespace p11entry;

TORVI_P11_EXPORT CK_RV C_GetFunctionStatus(CK_SESSION_HANDLE hSession)
{
    return refuse(__func__, hSession, CKR_FUNCTION_NOT_PARALLEL);
}

TORVI_P11_EXPORT CK_RV C_CancelFunction(CK_SESSION_HANDLE hSession)
{
    return refuse(__func__, hSession, CKR_FUNCTION_NOT_PARALLEL);
}
