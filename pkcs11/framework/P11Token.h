#pragma once
// The one token of the module, in slot 0: its sessions, login state, handle counter and random source.
//
// Locks, always taken in this order: token, session, session objects, object, object attributes. The token
// lock guards the session list, both counts and both login flags; the handle-counter lock guards the counter
// alone and is taken with no other framework lock inside it; the database lock only inside the token lock.
#include "pkcs11/framework/P11Types.h"

struct P11DB;
struct P11Random;
struct csprgbg_state;

struct P11Token {
    P11DB* db = nullptr;
    P11Random* random = nullptr;
    P11SessionList* sessions = nullptr;
    CK_ULONG sessionCount = 0;
    CK_ULONG rwSessionCount = 0;
    P11Mutex mutex = nullptr;
    P11Mutex handleMutex = nullptr;
    P11Mutex globalLock = nullptr;
    CK_ULONG handleCounter = 0;
    CK_BBOOL userLoggedIn = CK_FALSE;
    CK_BBOOL soLoggedIn = CK_FALSE;
};

CK_RV P11Token_construct(P11Token** token);
CK_RV P11Token_destruct(P11Token** token);

CK_RV P11Token_lock(P11Token* token, P11Mutex* cookie);
CK_RV P11Token_unlock(P11Token* token, P11Mutex* cookie);
CK_RV P11TokenObjectHandleCnt_lock(P11Token* token, P11Mutex* cookie);
CK_RV P11TokenObjectHandleCnt_unlock(P11Token* token, P11Mutex* cookie);
CK_RV P11Token_lockdb(P11Token* token, P11Mutex* cookie);
CK_RV P11Token_unlockdb(P11Token* token, P11Mutex* cookie);

CK_RV P11Token_isPresent(P11Token* token, CK_BBOOL* present);
CK_RV P11Token_getSlotID(P11Token* token, CK_SLOT_ID* slot);
CK_RV P11Token_getSlotInfo(P11Token* token, CK_SLOT_INFO* info);
CK_RV P11Token_getTokenInfo(P11Token* token, CK_TOKEN_INFO* info);
CK_RV P11Token_getMechanismList(P11Token* token, CK_MECHANISM_TYPE* list, CK_ULONG* count);
CK_RV P11Token_getMechanismInfo(P11Token* token, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO* info);
CK_RV P11Token_waitForSlotEvent(P11Token* token, CK_FLAGS flags, CK_SLOT_ID* slot);

CK_RV P11Token_getNewSessionHandle(P11Token* token, CK_ULONG* handle);
CK_RV P11Token_getNewObjectHandle(P11Token* token, CK_ULONG* handle);

CK_RV P11Token_openSession(P11Token* token, CK_FLAGS flags, CK_VOID_PTR pApplication, CK_NOTIFY notify,
                           P11Session** session);
// As P11Token_openSession, for a caller that keeps only the handle: once the token lock is released, another
// thread may close the new session (a handle of a finalised library may name it), so the session's pointer is
// not handed out.
CK_RV P11Token_openSessionHandle(P11Token* token, CK_FLAGS flags, CK_VOID_PTR pApplication, CK_NOTIFY notify,
                                 CK_SESSION_HANDLE* handle);
CK_RV P11Token_removeSession(P11Token* token, P11Session* session);
CK_RV P11Token_closeAllSessions(P11Token* token);

CK_RV P11Token_login(P11Token* token, CK_USER_TYPE userType, CK_UTF8CHAR* pin, CK_ULONG pinLen);
CK_RV P11Token_logout(P11Token* token);
CK_RV P11Token_isLoggedIn(P11Token* token, CK_BBOOL* loggedIn, CK_ULONG* isUser);
CK_RV P11Token_initToken(P11Token* token, CK_UTF8CHAR* soPin, CK_ULONG soPinLen, CK_UTF8CHAR* label);
CK_RV P11Token_initPIN(P11Token* token, CK_UTF8CHAR* pin, CK_ULONG pinLen);
CK_RV P11Token_setPIN(P11Token* token, CK_UTF8CHAR* oldPin, CK_ULONG oldLen, CK_UTF8CHAR* newPin, CK_ULONG newLen);

// Handle lookups. An unknown session handle is CKR_SESSION_HANDLE_INVALID. A session or object found by handle
// comes with a reference that the caller drops (P11Session_release, P11Obj_release), so that it outlives
// whatever another thread does meanwhile: a session may be closed under a call that uses it (C_CloseSession or
// C_CloseAllSessions from another thread, or a handle of a finalised library that names a session of the
// next one), and an object may go at any time (another session destroys it, a logout drops the private
// objects, a token refresh replaces it).
CK_RV P11Token_sessionHandleToPointer(P11Token* token, CK_SESSION_HANDLE handle, P11Session** session);
CK_RV P11Token_objectHandleToPointer(P11Token* token, CK_OBJECT_HANDLE handle, P11Obj** obj);
// Both lookups under one hold of the token's lock: the session's code first, then the object's; on failure
// neither is handed out. A null `session` only checks that the session is open.
CK_RV P11Token_sessionAndObjectHandlesToPointers(P11Token* token, CK_SESSION_HANDLE sessionHandle,
                                                 CK_OBJECT_HANDLE objectHandle, P11Session** session, P11Obj** obj);
// Runs `read` on the object of `objectHandle` for a caller in the session of `sessionHandle` (the session's
// code first, then the object's), with the object's attributes steady; `read` takes no lock of the object's.
// A token object is read under the token's lock and the database's, with neither a reference nor its own
// lock: a token object's attributes change only under one of the two (P11Obj_setAttribute takes the
// database's; the database changes its objects under the token's), and a token object leaves the token only
// under the token's. A read copies a few values, so one hold of the token's lock costs less than a reference
// and the object's lock. A session object is read with a reference, under its attribute lock.
typedef CK_RV (*P11ObjReader)(P11Obj* obj, void* context);
CK_RV P11Token_readObject(P11Token* token, CK_SESSION_HANDLE sessionHandle, CK_OBJECT_HANDLE objectHandle,
                          P11ObjReader read, void* context);
CK_RV P11Token_sessionPointerToHandle(P11Token* token, P11Session* session, CK_SESSION_HANDLE* handle);
CK_RV P11Token_objectPointerToHandle(P11Token* token, P11Obj* obj, CK_OBJECT_HANDLE* handle);

CK_RV P11Token_findObjects(P11Token* token, P11FindContext* context);
CK_RV P11Token_addObject(P11Token* token, P11Obj* obj);
CK_RV P11Token_removeObject(P11Token* token, P11Obj* obj);

CK_RV P11Token_generateRandom(P11Token* token, CK_BYTE* buffer, CK_ULONG length);
CK_RV P11Token_seedRandom(P11Token* token, CK_BYTE* seed, CK_ULONG length);
// Seeds a further generator (for key generation) with 128 bytes of the token's generator.
CK_RV P11Token_seedRNG(P11Token* token, csprgbg_state* state);
