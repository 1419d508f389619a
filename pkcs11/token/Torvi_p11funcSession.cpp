// Session management (PKCS#11 v2.20 section 11.6). Saving and restoring an operation's state is not offered.
#include "pkcs11/framework/P11Session.h"
#include "pkcs11/framework/P11Token.h"
#include "pkcs11/token/Torvi_p11entry.h"

using namespace p11entry;

TORVI_P11_EXPORT CK_RV C_OpenSession(CK_SLOT_ID slotID, CK_FLAGS flags, CK_VOID_PTR pApplication, CK_NOTIFY Notify,
                                     CK_SESSION_HANDLE_PTR phSession)
{
    return run(
        __func__,
        [&] {
            QOZ_TRACE(4, "slotId = %lu, flags = %lu, pApplication = %p", slotID, flags, pApplication);
            QOZ_TRACE(4, "Notify = %p, phSession = %p", reinterpret_cast<void*>(Notify), static_cast<void*>(phSession));
        },
        [&] {
            // phSession is handed to withSlotOutput together with the slot and then to
            // P11Token_openSessionHandle to receive the new handle, which the third lambda traces
            // after the call.
            return withSlotOutput(slotID, phSession, [&](P11Token* token) {
                return P11Token_openSessionHandle(token, flags, pApplication, Notify, phSession);
            });
        },
        [&] { QOZ_TRACE(4, "*phSession = %lu", *phSession); });
}

TORVI_P11_EXPORT CK_RV C_CloseSession(CK_SESSION_HANDLE hSession)
{
    return run(__func__, [&] { traceSession(hSession); }, [&] {
        // P11Session_closeSession takes the address of a session pointer; the address given is
        // that of this lambda's own parameter, so any change made through it stays inside the
        // callback.
        return withSession(hSession, [&](P11Session* session) { return P11Session_closeSession(&session); });
    });
}

TORVI_P11_EXPORT CK_RV C_CloseAllSessions(CK_SLOT_ID slotID)
{
    // Closing all sessions goes through the slot, not a session handle, so no open session is
    // needed to start from.
    return run(__func__, [&] { QOZ_TRACE(4, "slotID = %lu", slotID); },
               [&] { return withSlot(slotID, [](P11Token* token) { return P11Token_closeAllSessions(token); }); });
}

TORVI_P11_EXPORT CK_RV C_GetSessionInfo(CK_SESSION_HANDLE hSession, CK_SESSION_INFO_PTR pInfo)
{
    return run(
        __func__, [&] { QOZ_TRACE(4, "hSession = %lu, pInfo = %p", hSession, static_cast<void*>(pInfo)); },
        [&] {
            return withSession(hSession, [&](P11Session* session) {
                // pInfo is checked inside the session callback, so the check is reached only once
                // withSession supplies a session.
                return pInfo ? P11Session_getSessionInfo(session, pInfo) : CKR_ARGUMENTS_BAD;
            });
        },
        [&] { QOZ_TRACE_CALL(TraceSessionInfo, 4, "pInfo", pInfo); });
}

TORVI_P11_EXPORT CK_RV C_GetOperationState(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pOperationState,
                                           CK_ULONG_PTR pulOperationStateLen)
{
    // The work lambda returns CKR_FUNCTION_NOT_SUPPORTED without looking up the session, so every
    // handle, valid or not, gets that answer; the arguments are still traced, the length pointer
    // through traceLength.
    return run(
        __func__,
        [&] {
            QOZ_TRACE(4, "hSession = %lu, pOperationState = %p, *pulOperationStateLen = %lu", hSession,
                      static_cast<void*>(pOperationState), traceLength(pulOperationStateLen));
        },
        [] { return CKR_FUNCTION_NOT_SUPPORTED; });
}

TORVI_P11_EXPORT CK_RV C_SetOperationState(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pOperationState,
                                           CK_ULONG ulOperationStateLen, CK_OBJECT_HANDLE hEncryptionKey,
                                           CK_OBJECT_HANDLE hAuthenticationKey)
{
    // Refused the same way as C_GetOperationState; the state buffer and both key handles are only
    // traced.
    return run(
        __func__,
        [&] {
            QOZ_TRACE(4, "hSession = %lu, pOperationState = %p, ulOperationStateLen = %lu", hSession,
                      static_cast<void*>(pOperationState), ulOperationStateLen);
            QOZ_TRACE(4, "hEncryptionKey = %lu, hAuthenticationKey = %lu", hEncryptionKey, hAuthenticationKey);
        },
        [] { return CKR_FUNCTION_NOT_SUPPORTED; });
}

// PINs are passed on unchanged and never traced.
TORVI_P11_EXPORT CK_RV C_Login(CK_SESSION_HANDLE hSession, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pPin,
                               CK_ULONG ulPinLen)
{
    return run(__func__, [&] { QOZ_TRACE(4, "hSession = %lu, userType = %lu", hSession, userType); }, [&] {
        return withSession(hSession, [&](P11Session* session) {
            // userType is passed on unchecked; only the PIN buffer is tested here, inside the
            // session callback.
            return missing(pPin, ulPinLen) ? CKR_ARGUMENTS_BAD : P11Session_login(session, userType, pPin, ulPinLen);
        });
    });
}

TORVI_P11_EXPORT CK_RV C_Logout(CK_SESSION_HANDLE hSession)
{
    return run(__func__, [&] { traceSession(hSession); }, [&] {
        return withSession(hSession, [](P11Session* session) { return P11Session_logout(session); });
    });
}
