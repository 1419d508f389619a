/*
 * Implements a session's lifetime, its object lists, its logged-in view and its single active
 * operation. The token's list holds the session's first reference; each retain adds one, and the
 * release that drops the last one runs P11Session_destruct. That frees the operation data, clears
 * the active operation, destroys both object lists and then both mutexes, in that order. Object
 * lists and the loggedIn flag change only under objectsMutex, and the active operation only under
 * the session lock. A find is set up in three steps: its context is installed under the session
 * lock, the token is searched without that lock, and the results are moved in afterwards.
 */
#include "pkcs11/framework/P11Session.h"

#include <new>

#include "pkcs11/framework/P11FindContext.h"
#include "pkcs11/framework/P11Mutex.h"
#include "pkcs11/framework/P11Obj.h"
#include "pkcs11/framework/P11ObjFlows.h"
#include "pkcs11/framework/P11ObjList.h"
#include "pkcs11/framework/P11OperationData.h"
#include "pkcs11/framework/P11Token.h"
#include "pkcs11/framework/Torvi_p11trace.h"

namespace {

// The private list is null whenever no user is logged in, so callers must handle a null result.
P11ObjList* listFor(P11Session* session, CK_BBOOL isPrivate)
{
    return isPrivate ? session->privateObjects : session->publicObjects;
}

} // namespace

// The new key is retained before the old one is released, so passing the same key again never lets
// its count reach zero in between. A find context that `next` carries on is not destroyed.
void P11Session_setOperationInlock(P11Session* session, const P11ActiveOperation& next)
{
    P11ActiveOperation previous = session->active;
    if (next.key != nullptr)
        P11Obj_retain(next.key);
    session->active = next;
    P11Obj_release(previous.key);
    if (previous.find != next.find)
        P11FindContext_destruct(&previous.find);
}

// The private list is created only for a logged-in session, which keeps the rule that it exists
// exactly while logged in. On any failure the partly built session goes through
// P11Session_destruct, which skips null lists.
CK_RV P11Session_construct(P11Session** out, P11Token* token, CK_SESSION_HANDLE handle, CK_BBOOL readWrite,
                           CK_VOID_PTR pApplication, CK_NOTIFY notify, CK_BBOOL loggedIn)
{
    if (out == nullptr)
        return CKR_ARGUMENTS_BAD;
    P11TraceScope trace("P11Session_construct");
    *out = nullptr;
    // Allocation failure returns null instead of throwing and becomes CKR_HOST_MEMORY.
    auto* session = new (std::nothrow) P11Session;
    if (session == nullptr)
        return trace.exit(CKR_HOST_MEMORY);
    session->token = token;
    session->handle = handle;
    session->readWrite = readWrite;
    session->pApplication = pApplication;
    session->notify = notify;
    CK_RV rv = P11ObjList_construct(&session->publicObjects);
    if (rv == CKR_OK && loggedIn) {
        rv = P11ObjList_construct(&session->privateObjects);
        session->loggedIn = CK_TRUE;
    }
    if (rv == CKR_OK)
        rv = P11Mutex_construct(&session->mutex);
    if (rv == CKR_OK)
        rv = P11Mutex_construct(&session->objectsMutex);
    if (rv != CKR_OK) {
        P11Session_destruct(&session);
        return trace.exit(rv);
    }
    *out = session;
    return trace.exit(CKR_OK);
}

// A null argument counts as success. If any step fails, the function returns early with the
// session still allocated and *session unchanged, so the caller can retry.
CK_RV P11Session_destruct(P11Session** session)
{
    if (session == nullptr || *session == nullptr)
        return CKR_OK;
    P11TraceScope trace("P11Session_destruct");
    QOZ_TRACE(4, "In:");
    QOZ_TRACE(4, "ppSession = %p", static_cast<void*>(session));
    P11Session* s = *session;
    // Operation data go first, and on failure nothing else is torn down.
    CK_RV rv = P11Session_freeOperationData(s);
    if (rv != CKR_OK)
        return trace.exit(rv);
    // The empty value drops the active key's reference and destroys any find context.
    P11Session_setOperationInlock(s, {});
    // The loop walks the fields' addresses so that P11ObjList_destruct can clear the field itself.
    for (P11ObjList** list : {&s->publicObjects, &s->privateObjects}) {
        if (*list == nullptr)
            continue;
        rv = P11ObjList_destroyAllObjects(*list);
        if (rv != CKR_OK)
            return trace.exit(rv);
        P11ObjList_destruct(list);
    }
    rv = P11Mutex_destruct(&s->objectsMutex);
    if (rv == CKR_OK)
        rv = P11Mutex_destruct(&s->mutex);
    if (rv != CKR_OK)
        return trace.exit(rv);
    // Reached only when every earlier step succeeded.
    delete s;
    *session = nullptr;
    QOZ_TRACE(4, "Out:");
    QOZ_TRACE(4, "*ppSession = %p", static_cast<void*>(*session));
    return trace.exit(CKR_OK);
}

// The session leaves the token's list first. Only when that succeeds is the list's reference
// dropped, and any other holders keep the session alive.
CK_RV P11Session_closeSession(P11Session** session)
{
    if (session == nullptr || *session == nullptr)
        return CKR_ARGUMENTS_BAD;
    P11TraceScope trace("P11Session_closeSession");
    QOZ_TRACE(4, "In:");
    QOZ_TRACE(4, "ppSession = %p", static_cast<void*>(session));
    CK_RV rv = P11Token_removeSession((*session)->token, *session);
    if (rv == CKR_OK)
        rv = P11Session_release(session);
    return trace.exit(rv);
}

void P11Session_retain(P11Session* session)
{
    session->references.fetch_add(1, std::memory_order_relaxed);
}

// The caller's pointer is cleared before the decrement, so it cannot be used afterwards. fetch_sub
// returns the old count: the list holds 1, a call retains to 2, closing releases to 1 and returns,
// and the call's release then sees 1 and destroys the session.
CK_RV P11Session_release(P11Session** session)
{
    if (session == nullptr || *session == nullptr)
        return CKR_OK;
    P11Session* s = *session;
    *session = nullptr;
    // Acquire and release: whatever the other holders did to the session happens before its destruction.
    if (s->references.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return CKR_OK;
    return P11Session_destruct(&s);
}

// A null session maps to CKR_SESSION_HANDLE_INVALID. The cookie receives what unlock needs.
CK_RV P11Session_lock(P11Session* session, P11Mutex* cookie)
{
    return session ? P11Mutex_lockCookie(session->mutex, cookie) : CKR_SESSION_HANDLE_INVALID;
}

// Only the cookie is needed, so the session argument is ignored.
CK_RV P11Session_unlock(P11Session*, P11Mutex* cookie)
{
    return P11Mutex_unlockCookie(cookie);
}

P11Token* P11Session_getToken(P11Session* session) { return session->token; }
CK_SESSION_HANDLE P11Session_getHandle(P11Session* session) { return session->handle; }

CK_RV P11Session_isReadWrite(P11Session* session, CK_BBOOL* readWrite)
{
    if (session == nullptr || readWrite == nullptr)
        return CKR_ARGUMENTS_BAD;
    *readWrite = session->readWrite;
    return CKR_OK;
}

CK_RV P11Session_getProgressFunc(P11Session* session, CK_NOTIFY* notify, CK_VOID_PTR* pApplication)
{
    if (session == nullptr || notify == nullptr || pApplication == nullptr)
        return CKR_ARGUMENTS_BAD;
    *notify = session->notify;
    *pApplication = session->pApplication;
    return CKR_OK;
}

// The previous data are freed first. If that fails, `data` is not attached and stays with the
// caller.
CK_RV P11Session_setOperationData(P11Session* session, P11OperationData* data)
{
    const CK_RV rv = P11Session_freeOperationData(session);
    if (rv == CKR_OK)
        session->operationData = data;
    return rv;
}

CK_RV P11Session_peekOperationData(P11Session* session, P11OperationData** data)
{
    if (data == nullptr)
        return CKR_ARGUMENTS_BAD;
    *data = session->operationData;
    return CKR_OK;
}

CK_RV P11Session_freeOperationData(P11Session* session)
{
    return P11OperationData_destruct(&session->operationData);
}

CK_RV P11Session_login(P11Session* session, CK_USER_TYPE userType, CK_UTF8CHAR* pin, CK_ULONG pinLen)
{
    return P11Token_login(session->token, userType, pin, pinLen);
}

CK_RV P11Session_logout(P11Session* session)
{
    return P11Token_logout(session->token);
}

// Under objectsMutex; a repeated login keeps the existing private list.
CK_RV P11Session_doLogin(P11Session* session)
{
    P11LockGuard lock(session->objectsMutex);
    if (lock.rv != CKR_OK)
        return lock.rv;
    if (session->privateObjects == nullptr) {
        const CK_RV rv = P11ObjList_construct(&session->privateObjects);
        if (rv != CKR_OK)
            return rv;
    }
    session->loggedIn = CK_TRUE;
    return CKR_OK;
}

// The private list is detached under the lock but destroyed after it is released, so objectsMutex
// is not held while objects are torn down. The list is destructed even when destroying its objects
// fails, and that failure is what gets returned.
CK_RV P11Session_doLogout(P11Session* session)
{
    P11ObjList* doomed = nullptr;
    {
        P11LockGuard lock(session->objectsMutex);
        if (lock.rv != CKR_OK)
            return lock.rv;
        doomed = session->privateObjects;
        session->privateObjects = nullptr;
        session->loggedIn = CK_FALSE;
    }
    // The private objects are unreachable now; an operation that still uses one keeps it alive.
    CK_RV rv = CKR_OK;
    if (doomed != nullptr) {
        rv = P11ObjList_destroyAllObjects(doomed);
        P11ObjList_destruct(&doomed);
    }
    return rv;
}

// A token logged in without isUser is the security officer, and a read-only security-officer
// session is refused as CKR_GENERAL_ERROR. For example, a user login on a read-write session gives
// CKS_RW_USER_FUNCTIONS. slotID is always 0.
CK_RV P11Session_getSessionInfo(P11Session* session, CK_SESSION_INFO* info)
{
    if (session == nullptr || info == nullptr)
        return CKR_ARGUMENTS_BAD;
    CK_BBOOL loggedIn = CK_FALSE;
    CK_ULONG isUser = 0;
    CK_RV rv = P11Token_isLoggedIn(session->token, &loggedIn, &isUser);
    if (rv != CKR_OK)
        return rv;
    const bool so = loggedIn && !isUser;
    if (so && !session->readWrite)
        return CKR_GENERAL_ERROR;
    info->slotID = 0;
    info->flags = CKF_SERIAL_SESSION | (session->readWrite ? CKF_RW_SESSION : 0);
    info->ulDeviceError = session->deviceError;
    if (so)
        info->state = CKS_RW_SO_FUNCTIONS;
    else if (loggedIn)
        info->state = session->readWrite ? CKS_RW_USER_FUNCTIONS : CKS_RO_USER_FUNCTIONS;
    else
        info->state = session->readWrite ? CKS_RW_PUBLIC_SESSION : CKS_RO_PUBLIC_SESSION;
    return CKR_OK;
}

// A read-only session is refused before the token sees either PIN.
CK_RV P11Session_setPIN(P11Session* session, CK_UTF8CHAR* oldPin, CK_ULONG oldLen, CK_UTF8CHAR* newPin,
                        CK_ULONG newLen)
{
    if (session == nullptr)
        return CKR_ARGUMENTS_BAD;
    if (!session->readWrite)
        return CKR_SESSION_READ_ONLY;
    return P11Token_setPIN(session->token, oldPin, oldLen, newPin, newLen);
}

CK_RV P11Session_initPIN(P11Session* session, CK_UTF8CHAR* pin, CK_ULONG pinLen)
{
    if (session == nullptr)
        return CKR_ARGUMENTS_BAD;
    if (!session->readWrite)
        return CKR_USER_NOT_LOGGED_IN; // only a security officer's read-write session can init the PIN
    return P11Token_initPIN(session->token, pin, pinLen);
}

CK_RV P11Session_generateRandom(P11Session* session, CK_BYTE* buffer, CK_ULONG length)
{
    return P11Token_generateRandom(session->token, buffer, length);
}

CK_RV P11Session_seedRandom(P11Session* session, CK_BYTE* seed, CK_ULONG length)
{
    return P11Token_seedRandom(session->token, seed, length);
}

// Privacy is read and a handle taken before the lock, so the object keeps that handle even if it
// is then refused. Login is checked under the lock, because a logout may run between the two
// steps.
CK_RV P11Session_addObject(P11Session* session, P11Obj* obj)
{
    if (session == nullptr || obj == nullptr)
        return CKR_ARGUMENTS_BAD;
    CK_BBOOL isPrivate = CK_FALSE;
    CK_RV rv = P11Obj_isPrivate(obj, &isPrivate);
    if (rv != CKR_OK)
        return rv;
    CK_OBJECT_HANDLE handle = 0;
    rv = P11Token_getNewObjectHandle(session->token, &handle);
    if (rv != CKR_OK)
        return rv;
    obj->handle = handle;
    P11LockGuard lock(session->objectsMutex);
    if (lock.rv != CKR_OK)
        return lock.rv;
    if (isPrivate && !session->loggedIn)
        return CKR_USER_NOT_LOGGED_IN;
    P11ObjList* list = listFor(session, isPrivate);
    return list ? P11ObjList_add(list, obj) : CKR_GENERAL_ERROR;
}

// After a logout the private list is null, so removing a private object gives CKR_GENERAL_ERROR.
CK_RV P11Session_removeObject(P11Session* session, P11Obj* obj)
{
    if (session == nullptr || obj == nullptr)
        return CKR_ARGUMENTS_BAD;
    CK_BBOOL isPrivate = CK_FALSE;
    const CK_RV rv = P11Obj_isPrivate(obj, &isPrivate);
    if (rv != CKR_OK)
        return rv;
    P11LockGuard lock(session->objectsMutex);
    if (lock.rv != CKR_OK)
        return lock.rv;
    P11ObjList* list = listFor(session, isPrivate);
    return list ? P11ObjList_remove(list, obj) : CKR_GENERAL_ERROR;
}

// The public list is searched first, and the search stops at the first hit. The reference is taken
// before the lock is released, so a logout cannot destroy the object between lookup and retain. An
// absent handle gives CKR_OK with null.
CK_RV P11Session_findObjectHandle(P11Session* session, CK_OBJECT_HANDLE handle, P11Obj** obj)
{
    if (session == nullptr || obj == nullptr)
        return CKR_ARGUMENTS_BAD;
    *obj = nullptr;
    P11LockGuard lock(session->objectsMutex);
    if (lock.rv != CKR_OK)
        return lock.rv;
    for (P11ObjList* list : {session->publicObjects, session->privateObjects}) {
        if (list != nullptr && *obj == nullptr)
            P11ObjList_findObjectHandle(list, handle, obj);
    }
    if (*obj != nullptr)
        P11Obj_retain(*obj);
    return CKR_OK;
}

// Both lists feed the same context; the first error, a lock failure included, stops the rest and
// is returned.
CK_RV P11Session_doFindObjects(P11Session* session, P11FindContext* context)
{
    P11TraceScope trace("P11Session_doFindObjects");
    CK_RV rv = CKR_OK;
    {
        P11LockGuard lock(session->objectsMutex);
        rv = lock.rv;
        for (P11ObjList* list : {session->publicObjects, session->privateObjects}) {
            if (rv == CKR_OK && list != nullptr)
                rv = P11ObjList_findObjects(list, context);
        }
    }
    QOZ_TRACE(3, "Exiting %s\n", trace.name());
    return rv;
}

// A null template is accepted only with a count of 0. Any active operation, a find included, gives
// CKR_OPERATION_ACTIVE.
CK_RV P11Session_findObjectsInit(P11Session* session, CK_ATTRIBUTE* templ, CK_ULONG count)
{
    if (session == nullptr || (templ == nullptr && count > 0))
        return CKR_ARGUMENTS_BAD;
    {
        P11LockGuard lock(session->mutex);
        if (lock.rv != CKR_OK)
            return lock.rv;
        if (session->active.code != P11_OP_NONE)
            return CKR_OPERATION_ACTIVE;
        // The context is handed to the session by P11Session_setOperationInlock; if it cannot be
        // constructed, nothing is installed.
        P11ActiveOperation find;
        find.code = P11_OP_FIND;
        const CK_RV rv = P11FindContext_construct(&find.find);
        if (rv != CKR_OK)
            return rv;
        P11Session_setOperationInlock(session, find);
    }
    // The search takes the token lock, which comes before the session lock, so it runs without the session
    // lock into a context of its own; the session's find takes over its results afterwards.
    P11FindContext search;
    CK_RV rv = P11FindContext_setFindTemplate(&search, templ, count);
    if (rv == CKR_OK)
        rv = P11Token_findObjects(session->token, &search);
    P11LockGuard lock(session->mutex);
    if (lock.rv != CKR_OK)
        return lock.rv;
    // findObjectsFinal may run while the lock is released, so results are moved in, or the find is
    // ended on error, only if a find is still active.
    if (session->active.code == P11_OP_FIND) {
        if (rv == CKR_OK)
            session->active.find->results.swap(search.results);
        else
            P11Session_setOperationInlock(session, {}); // a failed init leaves no find behind
    }
    return rv;
}

// out may be null only when max is 0. A failed read of results ends the find.
CK_RV P11Session_findObjects(P11Session* session, CK_OBJECT_HANDLE* out, CK_ULONG max, CK_ULONG* found)
{
    if (session == nullptr || found == nullptr || (out == nullptr && max > 0))
        return CKR_ARGUMENTS_BAD;
    P11LockGuard lock(session->mutex);
    if (lock.rv != CKR_OK)
        return lock.rv;
    if (session->active.code != P11_OP_FIND)
        return CKR_OPERATION_NOT_INITIALIZED;
    const CK_RV rv = P11FindContext_getResults(session->active.find, out, max, found);
    if (rv != CKR_OK)
        P11Session_setOperationInlock(session, {});
    return rv;
}

CK_RV P11Session_findObjectsFinal(P11Session* session)
{
    if (session == nullptr)
        return CKR_ARGUMENTS_BAD;
    P11LockGuard lock(session->mutex);
    if (lock.rv != CKR_OK)
        return lock.rv;
    // Any other active operation, or none, gives CKR_OPERATION_NOT_INITIALIZED, and that operation
    // is left as it is.
    if (session->active.code != P11_OP_FIND)
        return CKR_OPERATION_NOT_INITIALIZED;
    P11Session_setOperationInlock(session, {});
    return CKR_OK;
}

CK_RV P11Session_destroyObject(P11Session* session, P11Obj* obj)
{
    // The address of the local copy is passed, so the caller's pointer is not changed.
    return P11Obj_destroyObject(&obj, session);
}
