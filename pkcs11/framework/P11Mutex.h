#pragma once
// The three locking models of PKCS#11 v2.20 section 6.6.2 (none, the module's own POSIX mutexes, the
// application's callbacks) behind one set of mutex functions, and the lock cookie convention: a function
// keeps one cookie per lock it takes, initialised to 0; locking writes the handle into it, unlocking does
// nothing for 0 and clears it otherwise, so every exit path may call the unlock of each lock it takes.
#include <pthread.h>

#include "pkcs11/framework/P11Types.h"

// Chooses the model from C_Initialize's arguments (null: no locking) for the mutexes made from then on; each
// mutex keeps the model that made it. CKR_ARGUMENTS_BAD leaves the model as it was.
CK_RV P11_InitializeMutexFuncs(CK_C_INITIALIZE_ARGS* args);
// Whether the model in force locks; without locking the application never calls from two threads at once.
bool P11_IsLocking();

CK_RV P11Mutex_construct(P11Mutex* mutex);
CK_RV P11Mutex_destruct(P11Mutex* mutex);
CK_RV P11Mutex_lock(P11Mutex mutex);
CK_RV P11Mutex_unlock(P11Mutex mutex);

// What a P11Mutex points to under a locking model: the functions of the model that made it and the model's
// handle. Under the module's own model (`ownModel`) the handle is a POSIX mutex, which is locked in place
// rather than through the model's pointers: every call of the module takes several locks.
struct P11MutexRecord {
    CK_DESTROYMUTEX destroy;
    CK_LOCKMUTEX lock;
    CK_UNLOCKMUTEX unlock;
    CK_VOID_PTR handle;
    bool ownModel;
};

// Cookie forms of lock and unlock.
inline CK_RV P11Mutex_lockCookie(P11Mutex mutex, P11Mutex* cookie)
{
    auto* record = static_cast<P11MutexRecord*>(mutex);
    CK_RV rv = CKR_OK;
    if (record != nullptr && record->ownModel)
        rv = pthread_mutex_lock(static_cast<pthread_mutex_t*>(record->handle)) == 0 ? CKR_OK : CKR_GENERAL_ERROR;
    else if (record != nullptr)
        rv = record->lock(record->handle);
    if (rv == CKR_OK)
        *cookie = mutex;
    return rv;
}

inline CK_RV P11Mutex_unlockCookie(P11Mutex* cookie)
{
    auto* record = static_cast<P11MutexRecord*>(*cookie);
    if (record == nullptr)
        return CKR_OK;
    *cookie = nullptr;
    if (record->ownModel)
        return pthread_mutex_unlock(static_cast<pthread_mutex_t*>(record->handle)) == 0 ? CKR_OK : CKR_GENERAL_ERROR;
    return record->unlock(record->handle);
}

// Holds one lock for the length of a scope; `rv` tells whether it was taken (a lock that was not taken is
// not released). Given a mutex, or an owner's lock function of the cookie form (P11Token_lock,
// P11Session_lock, P11Obj_lockAttributes and the like), which also answers for a null owner.
class P11LockGuard {
public:
    explicit P11LockGuard(P11Mutex mutex) : rv(P11Mutex_lockCookie(mutex, &cookie_)) {}
    template <typename Owner>
    P11LockGuard(CK_RV (*lock)(Owner*, P11Mutex*), Owner* owner) : rv(lock(owner, &cookie_))
    {
    }
    ~P11LockGuard() { P11Mutex_unlockCookie(&cookie_); }
    P11LockGuard(const P11LockGuard&) = delete;
    P11LockGuard& operator=(const P11LockGuard&) = delete;

private:
    P11Mutex cookie_ = nullptr; // before rv: the constructors lock into it

public:
    const CK_RV rv;
};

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
