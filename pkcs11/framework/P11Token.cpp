/*
 * Keeps the state of the module's single token in slot 0 and answers the PKCS#11 slot, token,
 * session, login, object and random calls against it. Public P11Token_* functions check their
 * arguments, take the token mutex through P11LockGuard and pass the work to anonymous-namespace
 * helpers, whose Inlock suffix means the caller already holds that mutex. Session and object
 * handles come from one counter that has its own mutex, and a handle is always drawn before the
 * token lock is taken. Login state lives in the userLoggedIn and soLoggedIn flags, which are kept
 * in step with the database and every open session.
 */
#include "pkcs11/framework/P11Token.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include <string.h>

#include "crypto/generator/csprgbg.h"
#include "pkcs11/framework/P11DB.h"
#include "pkcs11/framework/P11Mutex.h"
#include "pkcs11/framework/P11Obj.h"
#include "pkcs11/framework/P11ObjList.h"
#include "pkcs11/framework/P11Random.h"
#include "pkcs11/framework/P11Session.h"
#include "pkcs11/framework/P11SessionList.h"
#include "pkcs11/framework/Torvi_p11trace.h"
#include "pkcs11/token/Torvi_p11info.h"

namespace {

// Draws the next handle from one counter shared by sessions and objects, so a session and an
// object never get the same number. The counter starts at 0 and is incremented before use, so the
// first handle is 1.
CK_RV getNextHandle(P11Token* token, CK_ULONG* handle)
{
    if (token == nullptr || handle == nullptr)
        return CKR_ARGUMENTS_BAD;
    P11Mutex cookie = nullptr;
    const CK_RV rv = P11TokenObjectHandleCnt_lock(token, &cookie);
    if (rv != CKR_OK)
        return rv;
    // Handles are never reused within the token's life; a counter at its end draws no more.
    const bool exhausted = token->handleCounter == std::numeric_limits<CK_ULONG>::max();
    // On exhaustion *handle is left untouched, and the handle lock is still released before the
    // error returns.
    if (!exhausted)
        *handle = ++token->handleCounter;
    P11TokenObjectHandleCnt_unlock(token, &cookie);
    return exhausted ? CKR_GENERAL_ERROR : CKR_OK;
}

// Drops every session's private objects; called under the token lock.
void logoutAllSessionsInlock(P11Token* token)
{
    P11SessionListIterator it;
    while (P11Session* session = P11SessionList_enumerate(token->sessions, &it))
        P11Session_doLogout(session);
}

// Logging out under the token lock: the database, then every session's private objects.
CK_RV logoutInlock(P11Token* token)
{
    // A user logout tells the database first. Only if that succeeds are every session's private
    // objects dropped and the flag cleared, so a database failure leaves the user logged in
    // everywhere.
    if (token->userLoggedIn) {
        const CK_RV rv = P11DB_Logout(token->db);
        if (rv != CKR_OK)
            return rv;
        logoutAllSessionsInlock(token);
        token->userLoggedIn = CK_FALSE;
        return CKR_OK;
    }
    // A security officer login sets no session or database state here, so clearing the flag is
    // enough. The two flags are never both set, because each login is refused while the other is
    // active.
    if (token->soLoggedIn) {
        token->soLoggedIn = CK_FALSE;
        return CKR_OK;
    }
    // Returned when no one is logged in; removeSession and closeAllSessions turn this into CKR_OK.
    return CKR_USER_NOT_LOGGED_IN;
}

// Logs the user in to the database and then into each open session. Sessions opened later start
// logged in because openSession passes userLoggedIn to them.
CK_RV loginUserInlock(P11Token* token, CK_UTF8CHAR* pin, CK_ULONG pinLen)
{
    if (token->userLoggedIn)
        return CKR_USER_ALREADY_LOGGED_IN;
    if (token->soLoggedIn)
        return CKR_USER_ANOTHER_ALREADY_LOGGED_IN;
    CK_RV rv = P11DB_Login(token->db, pin, pinLen);
    if (rv != CKR_OK)
        return rv;
    P11SessionListIterator it;
    while (P11Session* session = P11SessionList_enumerate(token->sessions, &it)) {
        rv = P11Session_doLogin(session);
        if (rv != CKR_OK)
            break;
    }
    if (rv != CKR_OK) {
        // No session stays half logged in.
        logoutAllSessionsInlock(token);
        // The database logout's own result is ignored, so the caller sees the session error that
        // stopped the login.
        P11DB_Logout(token->db);
        return rv;
    }
    token->userLoggedIn = CK_TRUE;
    return CKR_OK;
}

CK_RV loginSoInlock(P11Token* token, CK_UTF8CHAR* pin, CK_ULONG pinLen)
{
    if (token->soLoggedIn)
        return CKR_USER_ALREADY_LOGGED_IN;
    if (token->userLoggedIn)
        return CKR_USER_ANOTHER_ALREADY_LOGGED_IN;
    // PKCS#11 v2.20 section 11.6: the security officer cannot log in while read-only sessions exist.
    if (token->sessionCount > token->rwSessionCount)
        return CKR_SESSION_READ_ONLY_EXISTS;
    // Example: with 3 sessions of which 2 are read-write, 3 > 2 and the login is refused above.
    // The PIN is checked only when every session is read-write, and the flag is set only if the
    // check passes.
    const CK_RV rv = P11DB_CheckSOPIN(token->db, pin, pinLen);
    if (rv == CKR_OK)
        token->soLoggedIn = CK_TRUE;
    return rv;
}

// The array and the text field must both have size N, so a length mismatch fails to compile. The
// bytes are copied as they are, with no terminator added.
template <std::size_t N>
void copyField(CK_UTF8CHAR (&to)[N], const Torvi_p11info::TextField<N>& from)
{
    std::copy(from.begin(), from.end(), to);
}

// Frees what a failed construction made, in reverse order.
void releasePartialToken(P11Token* token)
{
    P11_destroyGlobalLock(&token->globalLock);
    P11Mutex_destruct(&token->handleMutex);
    P11Mutex_destruct(&token->mutex);
    P11Random_destruct(&token->random);
    P11SessionList_destruct(&token->sessions);
    // The database is finalised only if P11DB_Initialize stored one.
    if (token->db)
        P11DB_Finalize(&token->db);
    delete token;
}

} // namespace

// Builds the token step by step, and each step runs only if every earlier one succeeded, so rv
// carries the first failure to the single release path below. *out stays null unless every step
// succeeds.
CK_RV P11Token_construct(P11Token** out)
{
    if (out == nullptr)
        return CKR_ARGUMENTS_BAD;
    *out = nullptr;
    auto* token = new (std::nothrow) P11Token;
    if (token == nullptr)
        return CKR_HOST_MEMORY;
    // The database is opened on "." with the token as its owner, before anything else, because the
    // random seed comes from it.
    CK_RV rv = P11DB_Initialize(&token->db, token, ".");
    CK_ULONG seedLength = 0;
    if (rv == CKR_OK)
        rv = P11DB_GetRandomSeed(token->db, nullptr, &seedLength);
    if (rv == CKR_OK) {
        // Allocates at least one byte, so a zero seed length still gives a buffer to pass to the
        // second call.
        std::unique_ptr<CK_BYTE[]> seed(new (std::nothrow) CK_BYTE[seedLength ? seedLength : 1]);
        rv = seed ? P11DB_GetRandomSeed(token->db, seed.get(), &seedLength) : CKR_HOST_MEMORY;
        if (rv == CKR_OK)
            rv = P11Random_construct(&token->random, seed.get(), seedLength);
        // The seed is wiped whether or not the generator accepted it.
        if (seed)
            explicit_bzero(seed.get(), seedLength);
    }
    if (rv == CKR_OK)
        rv = P11SessionList_construct(&token->sessions);
    if (rv == CKR_OK)
        rv = P11Mutex_construct(&token->mutex);
    if (rv == CKR_OK)
        rv = P11Mutex_construct(&token->handleMutex);
    if (rv == CKR_OK)
        rv = P11_createGlobalFunctionLock(&token->globalLock);
    if (rv != CKR_OK) {
        releasePartialToken(token);
        return rv;
    }
    *out = token;
    return CKR_OK;
}

// A null pointer, or a pointer to null, returns CKR_OK. Sessions are closed first, which also logs
// out. Teardown stops at the first failing step: the token is then not deleted and *token keeps
// its value.
CK_RV P11Token_destruct(P11Token** token)
{
    if (token == nullptr || *token == nullptr)
        return CKR_OK;
    P11Token* t = *token;
    CK_RV rv = P11Token_closeAllSessions(t);
    if (rv == CKR_OK)
        rv = P11DB_Finalize(&t->db);
    if (rv == CKR_OK)
        rv = P11Random_destruct(&t->random);
    if (rv == CKR_OK)
        rv = P11SessionList_destruct(&t->sessions);
    if (rv == CKR_OK)
        rv = P11Mutex_destruct(&t->mutex);
    if (rv == CKR_OK)
        rv = P11Mutex_destruct(&t->handleMutex);
    if (rv == CKR_OK)
        rv = P11_destroyGlobalLock(&t->globalLock);
    if (rv != CKR_OK)
        return rv;
    delete t;
    *token = nullptr;
    return CKR_OK;
}

// A null token gives CKR_GENERAL_ERROR rather than CKR_ARGUMENTS_BAD. The cookie receives the held
// handle and is later passed to P11Token_unlock.
CK_RV P11Token_lock(P11Token* token, P11Mutex* cookie)
{
    return token ? P11Mutex_lockCookie(token->mutex, cookie) : CKR_GENERAL_ERROR;
}

// The token is not used; the cookie alone identifies the mutex to release.
CK_RV P11Token_unlock(P11Token*, P11Mutex* cookie)
{
    return P11Mutex_unlockCookie(cookie);
}

CK_RV P11TokenObjectHandleCnt_lock(P11Token* token, P11Mutex* cookie)
{
    return token ? P11Mutex_lockCookie(token->handleMutex, cookie) : CKR_GENERAL_ERROR;
}

CK_RV P11TokenObjectHandleCnt_unlock(P11Token*, P11Mutex* cookie)
{
    return P11Mutex_unlockCookie(cookie);
}

// The database lock is taken through the database itself; the token only locates it.
CK_RV P11Token_lockdb(P11Token* token, P11Mutex* cookie)
{
    return token ? P11DB_lockDB(token->db, cookie) : CKR_GENERAL_ERROR;
}

CK_RV P11Token_unlockdb(P11Token* token, P11Mutex* cookie)
{
    return token ? P11DB_unlockDB(token->db, cookie) : CKR_GENERAL_ERROR;
}

// The one slot always holds the token, so presence is always true.
CK_RV P11Token_isPresent(P11Token*, CK_BBOOL* present)
{
    if (present == nullptr)
        return CKR_ARGUMENTS_BAD;
    *present = CK_TRUE;
    return CKR_OK;
}

// The token always sits in slot 0.
CK_RV P11Token_getSlotID(P11Token*, CK_SLOT_ID* slot)
{
    if (slot == nullptr)
        return CKR_ARGUMENTS_BAD;
    *slot = 0;
    return CKR_OK;
}

// Slot info comes from fixed tables, so the token argument is not used.
CK_RV P11Token_getSlotInfo(P11Token*, CK_SLOT_INFO* info)
{
    if (info == nullptr)
        return CKR_ARGUMENTS_BAD;
    copyField(info->slotDescription, Torvi_p11info::slotDescription);
    copyField(info->manufacturerID, Torvi_p11info::manufacturerID);
    info->flags = CKF_TOKEN_PRESENT;
    info->hardwareVersion = Torvi_p11info::hardwareVersion;
    info->firmwareVersion = Torvi_p11info::firmwareVersion;
    return CKR_OK;
}

CK_RV P11Token_getTokenInfo(P11Token* token, CK_TOKEN_INFO* info)
{
    if (token == nullptr || info == nullptr)
        return CKR_ARGUMENTS_BAD;
    // The database call runs first. If it fails, this function writes none of the other fields.
    CK_RV rv = P11DB_GetLabel(token->db, info);
    if (rv != CKR_OK)
        return rv;
    copyField(info->manufacturerID, Torvi_p11info::manufacturerID);
    copyField(info->model, Torvi_p11info::model);
    copyField(info->serialNumber, Torvi_p11info::serialnumber);
    info->flags = CKF_RNG | CKF_WRITE_PROTECTED | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED;
    info->ulMaxSessionCount = CK_EFFECTIVELY_INFINITE;
    info->ulMaxRwSessionCount = CK_EFFECTIVELY_INFINITE;
    {
        // Both counts are read under one hold of the token lock, so together they match one
        // moment; rwSessionCount never exceeds sessionCount.
        P11LockGuard lock(P11Token_lock, token);
        if (lock.rv != CKR_OK)
            return lock.rv;
        info->ulSessionCount = token->sessionCount;
        info->ulRwSessionCount = token->rwSessionCount;
    }
    info->ulMaxPinLen = 1024;
    info->ulMinPinLen = 1;
    info->ulTotalPublicMemory = CK_UNAVAILABLE_INFORMATION;
    info->ulFreePublicMemory = CK_UNAVAILABLE_INFORMATION;
    info->ulTotalPrivateMemory = CK_UNAVAILABLE_INFORMATION;
    info->ulFreePrivateMemory = CK_UNAVAILABLE_INFORMATION;
    info->hardwareVersion = Torvi_p11info::hardwareVersion;
    info->firmwareVersion = Torvi_p11info::firmwareVersion;
    // utcTime is filled with spaces only.
    std::memset(info->utcTime, ' ', sizeof info->utcTime);
    return CKR_OK;
}

// Follows the PKCS#11 two-call pattern. A null list reports the size. A short buffer gets the
// needed size in *count together with CKR_BUFFER_TOO_SMALL: for a table of 5 and a *count of 3,
// *count becomes 5 and nothing is copied.
CK_RV P11Token_getMechanismList(P11Token*, CK_MECHANISM_TYPE* list, CK_ULONG* count)
{
    if (count == nullptr)
        return CKR_ARGUMENTS_BAD;
    const CK_ULONG size = Torvi_p11info::mechanismListSize;
    if (list == nullptr) {
        *count = size;
        return CKR_OK;
    }
    const bool fits = *count >= size;
    *count = size;
    if (!fits)
        return CKR_BUFFER_TOO_SMALL;
    for (CK_ULONG i = 0; i < size; ++i)
        list[i] = Torvi_p11info::mechanismList[i].type;
    return CKR_OK;
}

CK_RV P11Token_getMechanismInfo(P11Token*, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO* info)
{
    if (info == nullptr)
        return CKR_ARGUMENTS_BAD;
    // Linear search; the first row whose type matches supplies the key sizes and flags.
    for (CK_ULONG i = 0; i < Torvi_p11info::mechanismListSize; ++i) {
        const Torvi_p11info::MechanismRow& row = Torvi_p11info::mechanismList[i];
        if (row.type == type) {
            *info = {row.ulMinKeySize, row.ulMaxKeySize, row.flags};
            return CKR_OK;
        }
    }
    return CKR_MECHANISM_INVALID;
}

CK_RV P11Token_waitForSlotEvent(P11Token*, CK_FLAGS flags, CK_SLOT_ID*)
{
    // The one slot never changes, so there is never an event, and a blocking wait would never end.
    return flags == CKF_DONT_BLOCK ? CKR_NO_EVENT : CKR_FUNCTION_FAILED;
}

// Session and object handles come from the same counter; see getNextHandle.
CK_RV P11Token_getNewSessionHandle(P11Token* token, CK_ULONG* handle)
{
    return getNextHandle(token, handle);
}

CK_RV P11Token_getNewObjectHandle(P11Token* token, CK_ULONG* handle)
{
    return getNextHandle(token, handle);
}

namespace {

// Opens a session; the new session goes to `out` and, when asked for, its handle to `handleOut`, read before
// the token lock is released.
CK_RV openSession(P11Token* token, CK_FLAGS flags, CK_VOID_PTR pApplication, CK_NOTIFY notify, P11Session** out,
                  CK_SESSION_HANDLE* handleOut)
{
    P11TraceScope trace("P11Token_openSession");
    QOZ_TRACE(4, "In:");
    QOZ_TRACE(4, "pToken = %p, flags = %lu, pApplication = %p", static_cast<void*>(token), flags, pApplication);
    QOZ_TRACE(4, "Notify = %p, ppSession = %p", reinterpret_cast<void*>(notify), static_cast<void*>(out));
    if (token == nullptr || out == nullptr)
        return trace.exit(CKR_ARGUMENTS_BAD);
    *out = nullptr;
    CK_SESSION_HANDLE handle = 0;
    // The handle is drawn before the token lock is taken, so an open that is refused below still
    // uses up that handle. The counter is never rewound.
    CK_RV rv = getNextHandle(token, &handle);
    if (rv != CKR_OK)
        return trace.exit(rv);
    P11LockGuard lock(P11Token_lock, token);
    if (lock.rv != CKR_OK)
        return trace.exit(lock.rv);
    if (!(flags & CKF_SERIAL_SESSION))
        return trace.exit(CKR_SESSION_PARALLEL_NOT_SUPPORTED);
    const CK_BBOOL readWrite = (flags & CKF_RW_SESSION) ? CK_TRUE : CK_FALSE;
    // While the security officer is logged in, only read-write sessions may be opened.
    if (!readWrite && token->soLoggedIn)
        return trace.exit(CKR_SESSION_READ_WRITE_SO_EXISTS);
    P11Session* session = nullptr;
    // The new session receives the current user login state, so it matches the sessions already
    // open.
    rv = P11Session_construct(&session, token, handle, readWrite, pApplication, notify, token->userLoggedIn);
    if (rv == CKR_OK)
        rv = P11SessionList_add(token->sessions, session);
    // If construction or adding to the list fails, the session is destroyed and neither count
    // changes.
    if (rv != CKR_OK) {
        P11Session_destruct(&session);
        return trace.exit(rv);
    }
    // Counts change only after the session is in the list, so they always match the list.
    ++token->sessionCount;
    if (readWrite)
        ++token->rwSessionCount;
    *out = session;
    if (handleOut != nullptr)
        *handleOut = handle;
    QOZ_TRACE(4, "Out:");
    QOZ_TRACE(4, "*ppSession = %p", static_cast<void*>(session));
    return trace.exit(CKR_OK);
}

} // namespace

CK_RV P11Token_openSession(P11Token* token, CK_FLAGS flags, CK_VOID_PTR pApplication, CK_NOTIFY notify,
                           P11Session** out)
{
    // A null handleOut means only the pointer is returned.
    return openSession(token, flags, pApplication, notify, out, nullptr);
}

CK_RV P11Token_openSessionHandle(P11Token* token, CK_FLAGS flags, CK_VOID_PTR pApplication, CK_NOTIFY notify,
                                 CK_SESSION_HANDLE* handle)
{
    if (handle == nullptr)
        return CKR_ARGUMENTS_BAD;
    // The pointer is kept locally and then dropped; only the handle reaches the caller.
    P11Session* session = nullptr;
    return openSession(token, flags, pApplication, notify, &session, handle);
}

CK_RV P11Token_removeSession(P11Token* token, P11Session* session)
{
    P11TraceScope trace("P11Token_removeSession");
    QOZ_TRACE(4, "In:");
    QOZ_TRACE(4, "pToken = %p, pSession = %p", static_cast<void*>(token), static_cast<void*>(session));
    if (token == nullptr || session == nullptr)
        return trace.exit(CKR_ARGUMENTS_BAD);
    P11LockGuard lock(P11Token_lock, token);
    if (lock.rv != CKR_OK)
        return trace.exit(lock.rv);
    // Not in the list: another thread closed it first.
    CK_RV rv = P11SessionList_remove(token->sessions, session);
    if (rv != CKR_OK)
        return trace.exit(CKR_SESSION_HANDLE_INVALID);
    // Decrements mirror the increments in openSession, keyed on the session's own readWrite flag.
    --token->sessionCount;
    if (session->readWrite)
        --token->rwSessionCount;
    if (token->sessionCount == 0) {
        // The last session closed logs out (PKCS#11 v2.20 section 11.6), with the token lock already held.
        rv = logoutInlock(token);
        // Having no one logged in is not an error when the last session closes.
        if (rv == CKR_USER_NOT_LOGGED_IN)
            rv = CKR_OK;
    }
    return trace.exit(rv);
}

// Empties the session list and then logs out, all under one hold of the token lock.
CK_RV P11Token_closeAllSessions(P11Token* token)
{
    if (token == nullptr)
        return CKR_ARGUMENTS_BAD;
    P11LockGuard lock(P11Token_lock, token);
    if (lock.rv != CKR_OK)
        return lock.rv;
    // A session that a call on another thread still uses is destroyed when that call ends.
    while (P11Session* session = P11SessionList_pop(token->sessions)) {
        const CK_RV rv = P11Session_release(&session);
        if (rv != CKR_OK)
            return rv;
    }
    // The counts are reset only after every release has succeeded. If a release fails, the
    // sessions not yet popped stay in the list and the login state is left as it was.
    token->sessionCount = 0;
    token->rwSessionCount = 0;
    const CK_RV rv = logoutInlock(token);
    return rv == CKR_USER_NOT_LOGGED_IN ? CKR_OK : rv;
}

CK_RV P11Token_login(P11Token* token, CK_USER_TYPE userType, CK_UTF8CHAR* pin, CK_ULONG pinLen)
{
    // A null PIN is accepted only with length 0. The user type is checked before the lock is
    // taken.
    if (token == nullptr || (pin == nullptr && pinLen > 0))
        return CKR_ARGUMENTS_BAD;
    if (userType != CKU_USER && userType != CKU_SO)
        return CKR_USER_TYPE_INVALID;
    P11LockGuard lock(P11Token_lock, token);
    if (lock.rv != CKR_OK)
        return lock.rv;
    // Each login refuses while the other kind is active, so at most one flag is ever set.
    return userType == CKU_USER ? loginUserInlock(token, pin, pinLen) : loginSoInlock(token, pin, pinLen);
}

CK_RV P11Token_logout(P11Token* token)
{
    if (token == nullptr)
        return CKR_ARGUMENTS_BAD;
    P11LockGuard lock(P11Token_lock, token);
    return lock.rv != CKR_OK ? lock.rv : logoutInlock(token);
}

// *isUser is 1 for the user and 0 for the security officer. It is written only when someone is
// logged in and the pointer is non-null.
CK_RV P11Token_isLoggedIn(P11Token* token, CK_BBOOL* loggedIn, CK_ULONG* isUser)
{
    if (token == nullptr || loggedIn == nullptr)
        return CKR_ARGUMENTS_BAD;
    P11LockGuard lock(P11Token_lock, token);
    if (lock.rv != CKR_OK)
        return lock.rv;
    *loggedIn = (token->userLoggedIn || token->soLoggedIn) ? CK_TRUE : CK_FALSE;
    if (*loggedIn && isUser != nullptr)
        *isUser = token->userLoggedIn ? 1 : 0;
    return CKR_OK;
}

CK_RV P11Token_initToken(P11Token* token, CK_UTF8CHAR* soPin, CK_ULONG soPinLen, CK_UTF8CHAR* label)
{
    if (token == nullptr || (soPin == nullptr && soPinLen > 0) || label == nullptr)
        return CKR_ARGUMENTS_BAD;
    // Runs without the token lock and checks no session or login state. The three database steps
    // stop at the first failure.
    CK_RV rv = P11DB_Reset(token->db, soPin, soPinLen, label);
    if (rv == CKR_OK)
        rv = P11DB_SetSOPIN(token->db, soPin, soPinLen);
    if (rv == CKR_OK)
        rv = P11DB_SetLabel(token->db, label);
    return rv;
}

CK_RV P11Token_initPIN(P11Token* token, CK_UTF8CHAR* pin, CK_ULONG pinLen)
{
    if (token == nullptr || (pin == nullptr && pinLen > 0))
        return CKR_ARGUMENTS_BAD;
    CK_BBOOL soLoggedIn = CK_FALSE;
    {
        P11LockGuard lock(P11Token_lock, token);
        if (lock.rv != CKR_OK)
            return lock.rv;
        // The flag is copied under the lock, which is released before the database call runs.
        soLoggedIn = token->soLoggedIn;
    }
    return soLoggedIn ? P11DB_InitPIN(token->db, pin, pinLen) : CKR_USER_NOT_LOGGED_IN;
}

CK_RV P11Token_setPIN(P11Token* token, CK_UTF8CHAR* oldPin, CK_ULONG oldLen, CK_UTF8CHAR* newPin, CK_ULONG newLen)
{
    if (token == nullptr || (oldPin == nullptr && oldLen > 0) || (newPin == nullptr && newLen > 0))
        return CKR_ARGUMENTS_BAD;
    // Passed straight to the database; no login flag is checked here.
    return P11DB_SetPIN(token->db, oldPin, oldLen, newPin, newLen);
}

CK_RV P11Token_sessionHandleToPointer(P11Token* token, CK_SESSION_HANDLE handle, P11Session** session)
{
    if (token == nullptr || session == nullptr)
        return CKR_ARGUMENTS_BAD;
    *session = nullptr;
    P11LockGuard lock(P11Token_lock, token);
    if (lock.rv != CKR_OK)
        return lock.rv;
    *session = P11SessionList_find(token->sessions, handle);
    if (*session == nullptr)
        return CKR_SESSION_HANDLE_INVALID;
    // The reference is taken while the token lock still holds the session in the list, so a close
    // on another thread cannot free it first.
    P11Session_retain(*session);
    return CKR_OK;
}

namespace {

// The object of `handle` among the token database's objects, or null; the token's lock and the database's
// are held.
P11Obj* tokenObjectInlock(P11Token* token, CK_OBJECT_HANDLE handle)
{
    // Searches the two database lists in order and stops at the first hit; a null list is skipped.
    // No reference is taken.
    P11Obj* obj = nullptr;
    for (P11ObjList* list : {token->db->tokenObjects, token->db->moreTokenObjects}) {
        if (list != nullptr && obj == nullptr)
            P11ObjList_findObjectHandle(list, handle, &obj);
    }
    return obj;
}

// The object of `handle` among the sessions' objects, with a reference for the caller; the token's lock is
// held.
CK_RV sessionObjectInlock(P11Token* token, CK_OBJECT_HANDLE handle, P11Obj** obj)
{
    P11SessionListIterator it;
    while (P11Session* session = P11SessionList_enumerate(token->sessions, &it)) {
        const CK_RV rv = P11Session_findObjectHandle(session, handle, obj);
        // Stops at the first session that either fails or yields the object.
        if (rv != CKR_OK || *obj != nullptr)
            return rv;
    }
    // No session holds the handle.
    return CKR_OBJECT_HANDLE_INVALID;
}

// The object of `handle` with a reference for the caller; the token's lock is held. The token's objects
// come first: one indexed lookup, where the sessions' lists take a lock each. Handles are never shared, so
// the order changes no answer.
CK_RV objectHandleToPointerLocked(P11Token* token, CK_OBJECT_HANDLE handle, P11Obj** obj)
{
    P11Mutex dbCookie = nullptr;
    const CK_RV rv = P11Token_lockdb(token, &dbCookie);
    if (rv != CKR_OK)
        return rv;
    *obj = tokenObjectInlock(token, handle);
    // The reference is taken while the database lock is still held, so the object cannot leave
    // between lookup and retain.
    if (*obj != nullptr)
        P11Obj_retain(*obj);
    P11Token_unlockdb(token, &dbCookie);
    // The database lock is released before the sessions are searched, so it is never held across
    // their locks.
    return *obj != nullptr ? CKR_OK : sessionObjectInlock(token, handle, obj);
}

} // namespace

CK_RV P11Token_objectHandleToPointer(P11Token* token, CK_OBJECT_HANDLE handle, P11Obj** obj)
{
    if (token == nullptr || obj == nullptr)
        return CKR_ARGUMENTS_BAD;
    *obj = nullptr;
    P11LockGuard lock(P11Token_lock, token);
    return lock.rv != CKR_OK ? lock.rv : objectHandleToPointerLocked(token, handle, obj);
}

CK_RV P11Token_sessionAndObjectHandlesToPointers(P11Token* token, CK_SESSION_HANDLE sessionHandle,
                                                 CK_OBJECT_HANDLE objectHandle, P11Session** session, P11Obj** obj)
{
    if (token == nullptr || obj == nullptr)
        return CKR_ARGUMENTS_BAD;
    // session may be null; obj may not.
    if (session != nullptr)
        *session = nullptr;
    *obj = nullptr;
    P11LockGuard lock(P11Token_lock, token);
    if (lock.rv != CKR_OK)
        return lock.rv;
    P11Session* found = P11SessionList_find(token->sessions, sessionHandle);
    if (found == nullptr)
        return CKR_SESSION_HANDLE_INVALID;
    // The session is retained only after the object is found, so a failed lookup leaves no
    // reference for the caller to drop.
    const CK_RV rv = objectHandleToPointerLocked(token, objectHandle, obj);
    if (rv == CKR_OK && session != nullptr) {
        P11Session_retain(found);
        *session = found;
    }
    return rv;
}

CK_RV P11Token_readObject(P11Token* token, CK_SESSION_HANDLE sessionHandle, CK_OBJECT_HANDLE objectHandle,
                          P11ObjReader read, void* context)
{
    if (token == nullptr || read == nullptr)
        return CKR_ARGUMENTS_BAD;
    P11Obj* sessionObject = nullptr;
    {
        P11LockGuard lock(token->mutex); // P11Token_lock's, taken in place: every attribute read takes it
        if (lock.rv != CKR_OK)
            return lock.rv;
        // The session must still be open, checked under the token lock.
        if (P11SessionList_find(token->sessions, sessionHandle) == nullptr)
            return CKR_SESSION_HANDLE_INVALID;
        P11Mutex dbCookie = nullptr;
        CK_RV rv = P11Token_lockdb(token, &dbCookie);
        if (rv != CKR_OK)
            return rv;
        P11Obj* tokenObject = tokenObjectInlock(token, objectHandle);
        // A token object is read with the token lock and the database lock both held.
        if (tokenObject != nullptr)
            rv = read(tokenObject, context);
        P11Token_unlockdb(token, &dbCookie);
        // For a token object, the result is whatever read returned.
        if (tokenObject != nullptr)
            return rv;
        // A session object comes back with a reference. The token lock is released at the end of
        // this block, before the object's attribute lock is taken.
        rv = sessionObjectInlock(token, objectHandle, &sessionObject);
        if (rv != CKR_OK)
            return rv;
    }
    CK_RV rv = CKR_OK;
    {
        // The attribute guard ends before P11Obj_release, so the lock is never released on an
        // object that may already have been freed.
        P11LockGuard attributes(P11Obj_lockAttributes, sessionObject);
        rv = attributes.rv != CKR_OK ? attributes.rv : read(sessionObject, context);
    }
    P11Obj_release(sessionObject);
    return rv;
}

CK_RV P11Token_sessionPointerToHandle(P11Token*, P11Session* session, CK_SESSION_HANDLE* handle)
{
    if (session == nullptr || handle == nullptr)
        return CKR_ARGUMENTS_BAD;
    *handle = session->handle;
    return CKR_OK;
}

CK_RV P11Token_objectPointerToHandle(P11Token*, P11Obj* obj, CK_OBJECT_HANDLE* handle)
{
    if (obj == nullptr || handle == nullptr)
        return CKR_ARGUMENTS_BAD;
    *handle = obj->handle;
    return CKR_OK;
}

CK_RV P11Token_findObjects(P11Token* token, P11FindContext* context)
{
    if (token == nullptr || context == nullptr)
        return CKR_ARGUMENTS_BAD;
    P11LockGuard lock(P11Token_lock, token);
    if (lock.rv != CKR_OK)
        return lock.rv;
    P11SessionListIterator it;
    // The session objects are searched first, then the database, all under the token lock. The
    // first session error stops the search.
    while (P11Session* session = P11SessionList_enumerate(token->sessions, &it)) {
        const CK_RV rv = P11Session_doFindObjects(session, context);
        if (rv != CKR_OK)
            return rv;
    }
    return P11DB_FindObjects(token->db, context);
}

CK_RV P11Token_addObject(P11Token* token, P11Obj* obj)
{
    if (token == nullptr || obj == nullptr)
        return CKR_ARGUMENTS_BAD;
    CK_OBJECT_HANDLE handle = 0;
    CK_RV rv = getNextHandle(token, &handle);
    if (rv != CKR_OK)
        return rv;
    // The handle is stamped before the lock is taken. If the database add fails, obj keeps its
    // handle and that number is used up.
    obj->handle = handle;
    P11LockGuard lock(P11Token_lock, token);
    return lock.rv != CKR_OK ? lock.rv : P11DB_AddObject(token->db, obj);
}

CK_RV P11Token_removeObject(P11Token* token, P11Obj* obj)
{
    if (token == nullptr || obj == nullptr)
        return CKR_ARGUMENTS_BAD;
    P11LockGuard lock(P11Token_lock, token);
    return lock.rv != CKR_OK ? lock.rv : P11DB_RemoveObject(token->db, obj);
}

CK_RV P11Token_generateRandom(P11Token* token, CK_BYTE* buffer, CK_ULONG length)
{
    // A null buffer is accepted only with length 0. Any generator failure is reported as
    // CKR_GENERAL_ERROR.
    if (token == nullptr || (buffer == nullptr && length > 0))
        return CKR_ARGUMENTS_BAD;
    return P11Random_bytes(token->random, buffer, length) == CKR_OK ? CKR_OK : CKR_GENERAL_ERROR;
}

CK_RV P11Token_seedRandom(P11Token* token, CK_BYTE* seed, CK_ULONG length)
{
    if (token == nullptr || (seed == nullptr && length > 0))
        return CKR_ARGUMENTS_BAD;
    return P11Random_reseed(token->random, seed, length) == CKR_OK ? CKR_OK : CKR_GENERAL_ERROR;
}

CK_RV P11Token_seedRNG(P11Token* token, csprgbg_state* state)
{
    if (token == nullptr || state == nullptr)
        return CKR_ARGUMENTS_BAD;
    CK_BYTE seed[128];
    CK_RV rv = P11Random_bytes(token->random, seed, sizeof seed);
    // csprgbg_init returns non-zero on failure.
    if (rv == CKR_OK && csprgbg_init(state, seed, sizeof seed, nullptr, 0) != 0)
        rv = CKR_GENERAL_ERROR;
    // The seed is wiped on every path, including when the token generator failed.
    explicit_bzero(seed, sizeof seed);
    return rv == CKR_OK ? CKR_OK : CKR_GENERAL_ERROR;
}
