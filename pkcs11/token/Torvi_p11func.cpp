// The PKCS#11 entry points for the library, slot, token, session and object functions (PKCS#11 v2.20
// sections 11.4 to 11.7). Each checks the library's state and its pointer arguments before reading them,
// resolves handles and calls one operation of the token framework, whose code it returns.
#include <cstring>

#include "pkcs11/framework/P11ObjFlows.h"
#include "pkcs11/framework/P11Session.h"
#include "pkcs11/framework/P11Token.h"
#include "pkcs11/token/Torvi_p11entry.h"
#include "pkcs11/token/Torvi_p11info.h"

using namespace p11entry;

namespace {

// Implements the PKCS#11 library-information, slot and token, session and object entry points.
// Each runs its body in the common frame: it traces its arguments under "In:", checks the
// library's state, its pointer arguments and its slot or session, calls one operation of the
// token, session or object framework and returns that code, tracing its outputs under "Out:" only
// on success. The session and object calls resolve their handles through withSession or
// withSessionAndObject, whose references end with the call. New objects are owned through
// NewObject until the framework lists them. C_GetOperationState, C_SetOperationState and
// C_GetObjectSize only trace their arguments and return CKR_FUNCTION_NOT_SUPPORTED.
constexpr CK_SLOT_ID kSlotID = 0; // the module's one slot

// Both arrays take their length from the same N, so the copy always moves exactly the field's
// size; a source of any other length does not compile instead of running short or long.
template <std::size_t N>
void copyField(CK_UTF8CHAR (&to)[N], const Torvi_p11info::TextField<N>& from)
{
    std::memcpy(to, from.data(), N);
}

// Argument checks of the slot functions, in the order PKCS#11 callers expect: the initialised test, a
// null output, then the slot.
CK_RV checkSlotCall(CK_SLOT_ID slotID, const void* out)
{
    // Each check runs only while rv is still CKR_OK, so the first failure decides the code: an
    // uninitialised library called with a null output and slot 5 returns requireInitialized's
    // code, not CKR_ARGUMENTS_BAD or CKR_SLOT_ID_INVALID.
    CK_RV rv = requireInitialized();
    if (rv == CKR_OK && out == nullptr)
        rv = CKR_ARGUMENTS_BAD;
    if (rv == CKR_OK && slotID != kSlotID)
        rv = CKR_SLOT_ID_INVALID;
    return rv;
}

} // namespace

// Section 11.4: general-purpose functions (C_Initialize and C_Finalize are with the library's state).

TORVI_P11_EXPORT CK_RV C_GetInfo(CK_INFO_PTR pInfo)
{
    return run(__func__, [&] {
        QOZ_TRACE(4, "In:");
        QOZ_TRACE(4, "pInfo = %p", static_cast<void*>(pInfo));
        // Here the null pointer is tested before the library's state, the reverse of the slot
        // functions' order: a null pInfo on an uninitialised library gives CKR_ARGUMENTS_BAD.
        if (pInfo == nullptr)
            return CKR_ARGUMENTS_BAD;
        if (const CK_RV rv = requireInitialized())
            return rv;
        // The whole structure is zeroed first, so every byte that the following assignments do not
        // cover reads as zero.
        std::memset(pInfo, 0, sizeof *pInfo);
        pInfo->cryptokiVersion = Torvi_p11info::cryptokiVersion;
        copyField(pInfo->manufacturerID, Torvi_p11info::manufacturerID);
        pInfo->flags = 0;
        copyField(pInfo->libraryDescription, Torvi_p11info::libraryDescription);
        pInfo->libraryVersion = Torvi_p11info::libraryVersion;
        QOZ_TRACE(4, "Out:");
        QOZ_TRACE_CALL(TraceInfo, 4, "pInfo", pInfo);
        return CKR_OK;
    });
}

// Section 11.5: slot and token management.

TORVI_P11_EXPORT CK_RV C_GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR pSlotList, CK_ULONG_PTR pulCount)
{
    return run(__func__, [&] {
        QOZ_TRACE(4, "In:");
        QOZ_TRACE_CALL(TraceBool, 4, "tokenPresent = %s", tokenPresent);
        QOZ_TRACE(4, "pSlotList = %p, pulCount = %p", static_cast<void*>(pSlotList), static_cast<void*>(pulCount));
        CK_RV rv = requireInitialized();
        if (rv == CKR_OK && pulCount == nullptr)
            rv = CKR_ARGUMENTS_BAD;
        if (rv != CKR_OK)
            return rv;
        // There is only one slot, so the count is 1 unless the caller asks for slots with a token
        // and the token reports none present, which gives 0.
        CK_ULONG count = 1;
        if (tokenPresent == CK_TRUE) {
            CK_BBOOL present = CK_FALSE;
            rv = P11Token_isPresent(token(), &present);
            if (rv != CKR_OK)
                return rv;
            count = present ? 1 : 0;
        }
        // A null pSlotList is the size query: only *pulCount is written. With a list but *pulCount
        // of 0 and a token present, *pulCount becomes 1, CKR_BUFFER_TOO_SMALL is returned and the
        // list is not touched.
        if (pSlotList != nullptr) {
            if (*pulCount < count) {
                *pulCount = count;
                return CKR_BUFFER_TOO_SMALL;
            }
            if (count == 1)
                pSlotList[0] = kSlotID;
        }
        *pulCount = count;
        QOZ_TRACE(4, "Out:");
        QOZ_TRACE(4, "*pulCount = %lu", count);
        // With a count of 0 nothing was stored in pSlotList, so its first entry is traced only
        // when one was written.
        if (count != 0 && pSlotList != nullptr)
            QOZ_TRACE(4, "*pSlotList[0] = %lu", pSlotList[0]);
        return CKR_OK;
    });
}

TORVI_P11_EXPORT CK_RV C_GetSlotInfo(CK_SLOT_ID slotID, CK_SLOT_INFO_PTR pInfo)
{
    return run(__func__, [&] {
        QOZ_TRACE(4, "In:");
        QOZ_TRACE(4, "slotID = %lu, pInfo = %p", slotID, static_cast<void*>(pInfo));
        // pInfo is the output that checkSlotCall tests for null, so a null pointer never reaches
        // the token.
        CK_RV rv = checkSlotCall(slotID, pInfo);
        if (rv == CKR_OK)
            rv = P11Token_getSlotInfo(token(), pInfo);
        if (rv == CKR_OK) {
            QOZ_TRACE(4, "Out:");
            QOZ_TRACE_CALL(TraceSlotInfo, 4, "pInfo", pInfo);
        }
        return rv;
    });
}

TORVI_P11_EXPORT CK_RV C_GetTokenInfo(CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR pInfo)
{
    return run(__func__, [&] {
        QOZ_TRACE(4, "In:");
        QOZ_TRACE(4, "slotID = %lu, pInfo = %p", slotID, static_cast<void*>(pInfo));
        CK_RV rv = checkSlotCall(slotID, pInfo);
        if (rv == CKR_OK)
            rv = P11Token_getTokenInfo(token(), pInfo);
        if (rv == CKR_OK) {
            QOZ_TRACE(4, "Out:");
            QOZ_TRACE_CALL(TraceTokenInfo, 4, "pInfo", pInfo);
        }
        return rv;
    });
}

TORVI_P11_EXPORT CK_RV C_GetMechanismList(CK_SLOT_ID slotID, CK_MECHANISM_TYPE_PTR pMechanismList,
                                          CK_ULONG_PTR pulCount)
{
    return run(__func__, [&] {
        QOZ_TRACE(4, "In:");
        QOZ_TRACE(4, "slotID = %lu, pMechanismList = %p, pulCount = %p", slotID,
                  static_cast<void*>(pMechanismList), static_cast<void*>(pulCount));
        // pulCount, not pMechanismList, is the output that must be given: a null list is passed on
        // to the token, and the entries are traced only when a list was given, with the count the
        // call wrote back.
        CK_RV rv = checkSlotCall(slotID, pulCount);
        if (rv == CKR_OK)
            rv = P11Token_getMechanismList(token(), pMechanismList, pulCount);
        if (rv == CKR_OK) {
            QOZ_TRACE(4, "Out:");
            if (pMechanismList != nullptr)
                QOZ_TRACE_CALL(TraceMechanismTypes, 4, "pMechanismList", pMechanismList, *pulCount);
        }
        return rv;
    });
}

TORVI_P11_EXPORT CK_RV C_GetMechanismInfo(CK_SLOT_ID slotID, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR pInfo)
{
    return run(__func__, [&] {
        QOZ_TRACE(4, "In:");
        QOZ_TRACE(4, "slotID = %lu, type = %lu, pInfo = %p", slotID, type, static_cast<void*>(pInfo));
        CK_RV rv = checkSlotCall(slotID, pInfo);
        if (rv == CKR_OK)
            rv = P11Token_getMechanismInfo(token(), type, pInfo);
        if (rv == CKR_OK) {
            QOZ_TRACE(4, "Out:");
            QOZ_TRACE_CALL(TraceMechInfo, 4, "pInfo", pInfo);
        }
        return rv;
    });
}

// PINs are passed on unchanged and never traced.
TORVI_P11_EXPORT CK_RV C_InitToken(CK_SLOT_ID slotID, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen, CK_UTF8CHAR_PTR pLabel)
{
    return run(__func__, [&] {
        QOZ_TRACE(4, "In:");
        // The label is traced as a fixed 32 bytes, the length of a PKCS#11 token label, since the
        // argument carries no length of its own.
        QOZ_TRACE(4, "slotID = %lu, pLabel = %p", slotID, static_cast<void*>(pLabel));
        if (pLabel != nullptr)
            QOZ_TRACE_CALL(TraceData, 4, "*pLabel = %s, length of label = %lu", pLabel, 32);
        // Checked in order: the library's state, the slot, then the pointers. A null PIN with a
        // length of 0 passes and reaches the token.
        CK_RV rv = requireInitialized();
        if (rv == CKR_OK && slotID != kSlotID)
            rv = CKR_SLOT_ID_INVALID;
        if (rv == CKR_OK && (pLabel == nullptr || (pPin == nullptr && ulPinLen > 0)))
            rv = CKR_ARGUMENTS_BAD;
        return rv != CKR_OK ? rv : P11Token_initToken(token(), pPin, ulPinLen, pLabel);
    });
}

TORVI_P11_EXPORT CK_RV C_InitPIN(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen)
{
    return run(__func__, [&] {
        QOZ_TRACE(4, "In:");
        QOZ_TRACE(4, "hSession = %lu", hSession);
        // The session is looked up before the PIN pointer is checked, so an unknown handle's code
        // wins over a null PIN with a length.
        return withSession(hSession, [&](P11Session* session) {
            if (pPin == nullptr && ulPinLen > 0)
                return CKR_ARGUMENTS_BAD;
            return P11Session_initPIN(session, pPin, ulPinLen);
        });
    });
}

TORVI_P11_EXPORT CK_RV C_SetPIN(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pOldPin, CK_ULONG ulOldLen,
                                CK_UTF8CHAR_PTR pNewPin, CK_ULONG ulNewLen)
{
    return run(__func__, [&] {
        QOZ_TRACE(4, "In:");
        QOZ_TRACE(4, "hSession = %lu", hSession);
        return withSession(hSession, [&](P11Session* session) {
            // Each PIN is judged on its own; either may be null when its length is 0.
            if ((pOldPin == nullptr && ulOldLen > 0) || (pNewPin == nullptr && ulNewLen > 0))
                return CKR_ARGUMENTS_BAD;
            return P11Session_setPIN(session, pOldPin, ulOldLen, pNewPin, ulNewLen);
        });
    });
}

// Section 11.6: session management.

TORVI_P11_EXPORT CK_RV C_OpenSession(CK_SLOT_ID slotID, CK_FLAGS flags, CK_VOID_PTR pApplication, CK_NOTIFY Notify,
                                     CK_SESSION_HANDLE_PTR phSession)
{
    return run(__func__, [&] {
        QOZ_TRACE(4, "In:");
        QOZ_TRACE(4, "slotId = %lu, flags = %lu, pApplication = %p", slotID, flags, pApplication);
        QOZ_TRACE(4, "Notify = %p, phSession = %p", reinterpret_cast<void*>(Notify), static_cast<void*>(phSession));
        // phSession is checked for null before the session is opened, so the handle can always be
        // written once the session exists.
        CK_RV rv = checkSlotCall(slotID, phSession);
        P11Session* session = nullptr;
        if (rv == CKR_OK)
            rv = P11Token_openSession(token(), flags, pApplication, Notify, &session);
        if (rv == CKR_OK)
            rv = P11Token_sessionPointerToHandle(token(), session, phSession);
        if (rv == CKR_OK) {
            QOZ_TRACE(4, "Out:");
            QOZ_TRACE(4, "*phSession = %lu", *phSession);
        }
        return rv;
    });
}

TORVI_P11_EXPORT CK_RV C_CloseSession(CK_SESSION_HANDLE hSession)
{
    return run(__func__, [&] {
        QOZ_TRACE(4, "In:");
        QOZ_TRACE(4, "hSession = %lu", hSession);
        // closeSession gets the address of the lambda's own copy of the pointer; the SessionRef in
        // inSession keeps its reference and releases it when the lookup's scope ends.
        return withSession(hSession, [&](P11Session* session) { return P11Session_closeSession(&session); });
    });
}

TORVI_P11_EXPORT CK_RV C_CloseAllSessions(CK_SLOT_ID slotID)
{
    return run(__func__, [&] {
        QOZ_TRACE(4, "In:");
        QOZ_TRACE(4, "slotID = %lu", slotID);
        CK_RV rv = requireInitialized();
        if (rv == CKR_OK && slotID != kSlotID)
            rv = CKR_SLOT_ID_INVALID;
        return rv != CKR_OK ? rv : P11Token_closeAllSessions(token());
    });
}

TORVI_P11_EXPORT CK_RV C_GetSessionInfo(CK_SESSION_HANDLE hSession, CK_SESSION_INFO_PTR pInfo)
{
    return run(__func__, [&] {
        QOZ_TRACE(4, "In:");
        QOZ_TRACE(4, "hSession = %lu, pInfo = %p", hSession, static_cast<void*>(pInfo));
        // The null pInfo test comes after the session lookup, so an unknown session's code comes
        // first.
        const CK_RV rv = withSession(hSession, [&](P11Session* session) {
            return pInfo ? P11Session_getSessionInfo(session, pInfo) : CKR_ARGUMENTS_BAD;
        });
        if (rv == CKR_OK) {
            QOZ_TRACE(4, "Out:");
            QOZ_TRACE_CALL(TraceSessionInfo, 4, "pInfo", pInfo);
        }
        return rv;
    });
}

TORVI_P11_EXPORT CK_RV C_GetOperationState(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pOperationState,
                                           CK_ULONG_PTR pulOperationStateLen)
{
    // traceLength reads the length only when its pointer is given; no state or argument is checked
    // before the call is refused.
    return run(__func__, [&] {
        QOZ_TRACE(4, "In:");
        QOZ_TRACE(4, "hSession = %lu, pOperationState = %p, *pulOperationStateLen = %lu", hSession,
                  static_cast<void*>(pOperationState), traceLength(pulOperationStateLen));
        return CKR_FUNCTION_NOT_SUPPORTED;
    });
}

TORVI_P11_EXPORT CK_RV C_SetOperationState(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pOperationState,
                                           CK_ULONG ulOperationStateLen, CK_OBJECT_HANDLE hEncryptionKey,
                                           CK_OBJECT_HANDLE hAuthenticationKey)
{
    // Refused without checking the library's state or the handles, which are only traced.
    return run(__func__, [&] {
        QOZ_TRACE(4, "In:");
        QOZ_TRACE(4, "hSession = %lu, pOperationState = %p, ulOperationStateLen = %lu", hSession,
                  static_cast<void*>(pOperationState), ulOperationStateLen);
        QOZ_TRACE(4, "hEncryptionKey = %lu, hAuthenticationKey = %lu", hEncryptionKey, hAuthenticationKey);
        return CKR_FUNCTION_NOT_SUPPORTED;
    });
}

TORVI_P11_EXPORT CK_RV C_Login(CK_SESSION_HANDLE hSession, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pPin,
                               CK_ULONG ulPinLen)
{
    return run(__func__, [&] {
        QOZ_TRACE(4, "In:");
        QOZ_TRACE(4, "hSession = %lu, userType = %lu", hSession, userType);
        return withSession(hSession, [&](P11Session* session) {
            if (pPin == nullptr && ulPinLen > 0)
                return CKR_ARGUMENTS_BAD;
            return P11Session_login(session, userType, pPin, ulPinLen);
        });
    });
}

TORVI_P11_EXPORT CK_RV C_Logout(CK_SESSION_HANDLE hSession)
{
    return run(__func__, [&] {
        QOZ_TRACE(4, "In:");
        QOZ_TRACE(4, "hSession = %lu", hSession);
        return withSession(hSession, [&](P11Session* session) { return P11Session_logout(session); });
    });
}

// Section 11.7: object management.

TORVI_P11_EXPORT CK_RV C_CreateObject(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount,
                                      CK_OBJECT_HANDLE_PTR phObject)
{
    return run(__func__, [&] {
        QOZ_TRACE(4, "In:");
        QOZ_TRACE(4, "hSession = %lu", hSession);
        if (pTemplate != nullptr)
            QOZ_TRACE_CALL(TraceAttributeValues, 4, "pTemplate:", pTemplate, ulCount);
        QOZ_TRACE(4, "phObject = %p", static_cast<void*>(phObject));
        // Both pointers are checked after the session lookup, so an unknown session's code wins
        // over a bad argument.
        return withSession(hSession, [&](P11Session* session) {
            if (phObject == nullptr || (pTemplate == nullptr && ulCount > 0))
                return CKR_ARGUMENTS_BAD;
            NewObject created;
            if (created.rv() != CKR_OK)
                return created.rv();
            // fail() marks a failed creation, so NewObject's destructor destroys the object the
            // framework never listed; on success the object stays listed.
            const CK_RV rv = created.fail(P11Obj_createObject(created.get(), pTemplate, ulCount, session));
            if (rv != CKR_OK)
                return rv;
            *phObject = created.handle();
            QOZ_TRACE(4, "Out:");
            QOZ_TRACE_CALL(TraceObject, 4, "*phObject", *phObject);
            return CKR_OK;
        });
    });
}

TORVI_P11_EXPORT CK_RV C_CopyObject(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR pTemplate,
                                    CK_ULONG ulCount, CK_OBJECT_HANDLE_PTR phNewObject)
{
    return run(__func__, [&] {
        QOZ_TRACE(4, "In:");
        QOZ_TRACE(4, "hSession = %lu", hSession);
        QOZ_TRACE_CALL(TraceObject, 4, "hObject", hObject);
        if (pTemplate != nullptr)
            QOZ_TRACE_CALL(TraceAttributes, 4, "pTemplate:", pTemplate, ulCount);
        QOZ_TRACE(4, "phNewObject = %p", static_cast<void*>(phNewObject));
        // An unknown source handle therefore gives CKR_OBJECT_HANDLE_INVALID, as with the other
        // calls on hObject in this file.
        const CK_RV unknownObject = CKR_OBJECT_HANDLE_INVALID; // not remapped for an hObject parameter
        return withSessionAndObject(hSession, hObject, unknownObject, [&](P11Session* session, P11Obj* source) {
            if (phNewObject == nullptr || (pTemplate == nullptr && ulCount > 0))
                return CKR_ARGUMENTS_BAD;
            NewObject copy;
            if (copy.rv() != CKR_OK)
                return copy.rv();
            // As in C_CreateObject: a failed copy destroys the unlisted new object at scope end,
            // and the source stays held by its ObjectRef for the whole copy.
            const CK_RV rv = copy.fail(P11Obj_copyObject(source, copy.get(), pTemplate, ulCount, session));
            if (rv != CKR_OK)
                return rv;
            *phNewObject = copy.handle();
            QOZ_TRACE(4, "Out:");
            QOZ_TRACE_CALL(TraceObject, 4, "*phNewObject", *phNewObject);
            return CKR_OK;
        });
    });
}

TORVI_P11_EXPORT CK_RV C_DestroyObject(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject)
{
    return run(__func__, [&] {
        QOZ_TRACE(4, "In:");
        QOZ_TRACE(4, "hSession = %lu", hSession);
        QOZ_TRACE_CALL(TraceObject, 4, "hObject", hObject);
        return withSessionAndObject(hSession, hObject, CKR_OBJECT_HANDLE_INVALID,
                                 [&](P11Session* session, P11Obj* object) {
                                     // The session and the object stay referenced until the
                                     // lookup's scope ends, after the destruction returns.
                                     return P11Session_destroyObject(session, object);
                                 });
    });
}

TORVI_P11_EXPORT CK_RV C_GetObjectSize(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ULONG_PTR pulSize)
{
    return run(__func__, [&] {
        QOZ_TRACE(4, "In:");
        QOZ_TRACE(4, "hSession = %lu", hSession);
        QOZ_TRACE_CALL(TraceObject, 4, "hObject", hObject);
        QOZ_TRACE(4, "pulSize = %p", static_cast<void*>(pulSize));
        // Refused without any check; pulSize is never written.
        return CKR_FUNCTION_NOT_SUPPORTED;
    });
}

TORVI_P11_EXPORT CK_RV C_GetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                                           CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount)
{
    return run(__func__, [&] {
        QOZ_TRACE(4, "In:");
        QOZ_TRACE(4, "hSession = %lu", hSession);
        QOZ_TRACE_CALL(TraceObject, 4, "hObject", hObject);
        if (pTemplate != nullptr)
            QOZ_TRACE_CALL(TraceAttributes, 4, "pTemplate:", pTemplate, ulCount);
        return withSessionAndObject(hSession, hObject, CKR_OBJECT_HANDLE_INVALID, [&](P11Session*, P11Obj* object) {
            if (pTemplate == nullptr && ulCount > 0)
                return CKR_ARGUMENTS_BAD;
            // The template is traced after the read whatever its code, so the lengths the read
            // wrote back are visible even for a failure.
            const CK_RV read = P11Obj_getAttributeValues(object, pTemplate, ulCount);
            // The values (or unavailable lengths) are written for every entry, also when one entry fails.
            QOZ_TRACE(4, "Out:");
            QOZ_TRACE_CALL(TraceAttributeValues, 4, "pTemplate: ", pTemplate, ulCount);
            return read;
        });
    });
}

TORVI_P11_EXPORT CK_RV C_SetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                                           CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount)
{
    return run(__func__, [&] {
        QOZ_TRACE(4, "In:");
        QOZ_TRACE(4, "hSession = %lu", hSession);
        QOZ_TRACE_CALL(TraceObject, 4, "hObject", hObject);
        if (pTemplate != nullptr)
            QOZ_TRACE_CALL(TraceAttributeValues, 4, "pTemplate:", pTemplate, ulCount);
        return withSessionAndObject(hSession, hObject, CKR_OBJECT_HANDLE_INVALID, [&](P11Session*, P11Obj* object) {
            if (pTemplate == nullptr && ulCount > 0)
                return CKR_ARGUMENTS_BAD;
            // Only the template pointer is checked here; which attributes may change is decided by
            // P11Obj_setAttributeValues, whose code is returned as it stands.
            return P11Obj_setAttributeValues(object, pTemplate, ulCount);
        });
    });
}

TORVI_P11_EXPORT CK_RV C_FindObjectsInit(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount)
{
    return run(__func__, [&] {
        QOZ_TRACE(4, "In:");
        QOZ_TRACE(4, "hSession = %lu", hSession);
        if (pTemplate != nullptr)
            QOZ_TRACE_CALL(TraceAttributeValues, 4, "pTemplate:", pTemplate, ulCount);
        return withSession(hSession, [&](P11Session* session) {
            if (pTemplate == nullptr && ulCount > 0)
                return CKR_ARGUMENTS_BAD;
            // A null template with a count of 0 passes, as the check above lets through.
            return P11Session_findObjectsInit(session, pTemplate, ulCount);
        });
    });
}

TORVI_P11_EXPORT CK_RV C_FindObjects(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE_PTR phObject,
                                     CK_ULONG ulMaxObjectCount, CK_ULONG_PTR pulObjectCount)
{
    return run(__func__, [&] {
        QOZ_TRACE(4, "In:");
        QOZ_TRACE(4, "hSession = %lu, phObject = %p", hSession, static_cast<void*>(phObject));
        QOZ_TRACE(4, "ulMaxObjectCount = %lu, pulObjectCount = %p", ulMaxObjectCount,
                  static_cast<void*>(pulObjectCount));
        const CK_RV rv = withSession(hSession, [&](P11Session* session) {
            // pulObjectCount is always required; phObject may be null only when ulMaxObjectCount
            // is 0.
            if (pulObjectCount == nullptr || (phObject == nullptr && ulMaxObjectCount > 0))
                return CKR_ARGUMENTS_BAD;
            // The find hands out handles straight into the caller's array: no buffer is sized by the caller.
            return P11Session_findObjects(session, phObject, ulMaxObjectCount, pulObjectCount);
        });
        if (rv == CKR_OK) {
            QOZ_TRACE(4, "Out:");
            QOZ_TRACE(4, "*pulObjectCount = %lu", *pulObjectCount);
            // The handles are traced by the count the find wrote back, not by ulMaxObjectCount, so
            // only entries actually filled in are read.
            QOZ_TRACE_CALL(TraceObjects, 4, "*phObjects", phObject, *pulObjectCount);
        }
        return rv;
    });
}

TORVI_P11_EXPORT CK_RV C_FindObjectsFinal(CK_SESSION_HANDLE hSession)
{
    return run(__func__, [&] {
        QOZ_TRACE(4, "In:");
        QOZ_TRACE(4, "hSession = %lu", hSession);
        // Ends the session's find; the session's lookup code comes first, as with every session
        // call in this file.
        return withSession(hSession, [&](P11Session* session) { return P11Session_findObjectsFinal(session); });
    });
}
