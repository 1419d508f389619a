#pragma once
// The three locking models of PKCS#11 v2.20 section 6.6.2 (none, the module's own POSIX mutexes, the
// application's callbacks) behind one set of mutex functions, and the lock cookie convention: a function
// keeps one cookie per lock it takes, initialised to 0; locking writes the handle into it, unlocking does
// nothing for 0 and clears it otherwise, so every exit path may call the unlock of each lock it takes.
#include "pkcs11/framework/P11Types.h"

// Chooses the model from C_Initialize's arguments (null: no locking). CKR_ARGUMENTS_BAD leaves the model as
// it was.
CK_RV P11_InitializeMutexFuncs(CK_C_INITIALIZE_ARGS* args);

CK_RV P11Mutex_construct(P11Mutex* mutex);
CK_RV P11Mutex_destruct(P11Mutex* mutex);
CK_RV P11Mutex_lock(P11Mutex mutex);
CK_RV P11Mutex_unlock(P11Mutex mutex);

// Cookie forms of lock and unlock.
CK_RV P11Mutex_lockCookie(P11Mutex mutex, P11Mutex* cookie);
CK_RV P11Mutex_unlockCookie(P11Mutex* cookie);

// The module's own callbacks over POSIX mutexes.
CK_RV I_CreateMutex(CK_VOID_PTR_PTR mutex);
CK_RV I_DestroyMutex(CK_VOID_PTR mutex);
CK_RV I_LockMutex(CK_VOID_PTR mutex);
CK_RV I_UnlockMutex(CK_VOID_PTR mutex);

// The global function lock of the token: its operations do nothing.
CK_RV P11_createGlobalFunctionLock(P11Mutex* lock);
CK_RV P11_destroyGlobalLock(P11Mutex* lock);
CK_RV P11_globalLock(P11Mutex lock);
CK_RV P11_globalUnlock(P11Mutex lock);
