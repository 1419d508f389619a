#include "pkcs11/framework/P11Mutex.h"

#include <pthread.h>

#include <atomic>
#include <new>

std::atomic<bool> P11Mutex_ownModel{false};

namespace {

// The chosen model: all four null means no locking. Written only by C_Initialize, which the application
// must not overlap with another call; atomics keep concurrent readers well defined.
std::atomic<CK_CREATEMUTEX> CreateMutexPointer{nullptr};
std::atomic<CK_DESTROYMUTEX> DestroyMutexPointer{nullptr};
std::atomic<CK_LOCKMUTEX> LockMutexPointer{nullptr};
std::atomic<CK_UNLOCKMUTEX> UnlockMutexPointer{nullptr};

void useModel(CK_CREATEMUTEX create, CK_DESTROYMUTEX destroy, CK_LOCKMUTEX lock, CK_UNLOCKMUTEX unlock)
{
    CreateMutexPointer = create;
    DestroyMutexPointer = destroy;
    LockMutexPointer = lock;
    UnlockMutexPointer = unlock;
    P11Mutex_ownModel = lock == I_LockMutex;
}

} // namespace

CK_RV P11_InitializeMutexFuncs(CK_C_INITIALIZE_ARGS* args)
{
    if (args == nullptr) {
        useModel(nullptr, nullptr, nullptr, nullptr);
        return CKR_OK;
    }
    if (args->pReserved != nullptr)
        return CKR_ARGUMENTS_BAD;
    const bool others = args->DestroyMutex || args->LockMutex || args->UnlockMutex;
    const bool allOthers = args->DestroyMutex && args->LockMutex && args->UnlockMutex;
    if (args->CreateMutex) {
        if (!allOthers)
            return CKR_ARGUMENTS_BAD;
        useModel(args->CreateMutex, args->DestroyMutex, args->LockMutex, args->UnlockMutex);
    } else if (others) {
        return CKR_ARGUMENTS_BAD;
    } else if (args->flags & CKF_OS_LOCKING_OK) {
        useModel(I_CreateMutex, I_DestroyMutex, I_LockMutex, I_UnlockMutex);
    } else {
        useModel(nullptr, nullptr, nullptr, nullptr);
    }
    return CKR_OK;
}

CK_RV P11Mutex_construct(P11Mutex* mutex)
{
    *mutex = nullptr;
    CK_CREATEMUTEX create = CreateMutexPointer;
    return create ? create(mutex) : CKR_OK;
}

CK_RV P11Mutex_destruct(P11Mutex* mutex)
{
    CK_DESTROYMUTEX destroy = DestroyMutexPointer;
    if (!destroy || *mutex == nullptr)
        return CKR_OK;
    const CK_RV rv = destroy(*mutex);
    if (rv == CKR_OK)
        *mutex = nullptr;
    return rv;
}

CK_RV P11Mutex_lock(P11Mutex mutex)
{
    CK_LOCKMUTEX lock = LockMutexPointer;
    return lock && mutex ? lock(mutex) : CKR_OK;
}

CK_RV P11Mutex_unlock(P11Mutex mutex)
{
    CK_UNLOCKMUTEX unlock = UnlockMutexPointer;
    return unlock && mutex ? unlock(mutex) : CKR_OK;
}

CK_RV I_CreateMutex(CK_VOID_PTR_PTR mutex)
{
    if (mutex == nullptr)
        return CKR_ARGUMENTS_BAD;
    auto* m = new (std::nothrow) pthread_mutex_t;
    *mutex = nullptr;
    if (m == nullptr)
        return CKR_HOST_MEMORY;
    if (pthread_mutex_init(m, nullptr) != 0) {
        delete m;
        return CKR_GENERAL_ERROR;
    }
    *mutex = m;
    return CKR_OK;
}

CK_RV I_DestroyMutex(CK_VOID_PTR mutex)
{
    auto* m = static_cast<pthread_mutex_t*>(mutex);
    if (pthread_mutex_destroy(m) != 0)
        return CKR_GENERAL_ERROR;
    delete m;
    return CKR_OK;
}

CK_RV I_LockMutex(CK_VOID_PTR mutex)
{
    return pthread_mutex_lock(static_cast<pthread_mutex_t*>(mutex)) == 0 ? CKR_OK : CKR_GENERAL_ERROR;
}

CK_RV I_UnlockMutex(CK_VOID_PTR mutex)
{
    return pthread_mutex_unlock(static_cast<pthread_mutex_t*>(mutex)) == 0 ? CKR_OK : CKR_GENERAL_ERROR;
}

CK_RV P11_createGlobalFunctionLock(P11Mutex* lock)
{
    *lock = nullptr;
    return CKR_OK;
}
CK_RV P11_destroyGlobalLock(P11Mutex*) { return CKR_OK; }
CK_RV P11_globalLock(P11Mutex) { return CKR_OK; }
CK_RV P11_globalUnlock(P11Mutex) { return CKR_OK; }
