#include "pkcs11/framework/P11Mutex.h"

#include <pthread.h>

#include <atomic>
#include <new>

// A mutex keeps the functions of the model that made it: the calls that still run on a finalised library's
// token lock and unlock its mutexes with that library's model while the next C_Initialize has chosen another.

namespace {

struct MutexModel {
    CK_CREATEMUTEX create = nullptr; // null: no locking
    CK_DESTROYMUTEX destroy = nullptr;
    CK_LOCKMUTEX lock = nullptr;
    CK_UNLOCKMUTEX unlock = nullptr;
};

// The model in force, `CreateMutexPointer` and its three companions. Written only by C_Initialize, which is
// serialised; read whole by every mutex construction under a sequence count (odd while a write is under way),
// so that a construction on another thread never mixes two models. A fork() may cut a write of the parent off
// and leave the count odd in the child; the child's C_Initialize, which alone writes there and reads nothing
// before, writes the model whole and makes the count even again.
std::atomic<unsigned long> modelSequence{0};
std::atomic<CK_CREATEMUTEX> CreateMutexPointer{nullptr};
std::atomic<CK_DESTROYMUTEX> DestroyMutexPointer{nullptr};
std::atomic<CK_LOCKMUTEX> LockMutexPointer{nullptr};
std::atomic<CK_UNLOCKMUTEX> UnlockMutexPointer{nullptr};

void useModel(const MutexModel& model)
{
    const unsigned long sequence = modelSequence.load(std::memory_order_relaxed) & ~1UL;
    modelSequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    CreateMutexPointer.store(model.create, std::memory_order_relaxed);
    DestroyMutexPointer.store(model.destroy, std::memory_order_relaxed);
    LockMutexPointer.store(model.lock, std::memory_order_relaxed);
    UnlockMutexPointer.store(model.unlock, std::memory_order_relaxed);
    modelSequence.store(sequence + 2, std::memory_order_release);
}

MutexModel modelInForce()
{
    for (;;) {
        const unsigned long before = modelSequence.load(std::memory_order_acquire);
        MutexModel model;
        model.create = CreateMutexPointer.load(std::memory_order_relaxed);
        model.destroy = DestroyMutexPointer.load(std::memory_order_relaxed);
        model.lock = LockMutexPointer.load(std::memory_order_relaxed);
        model.unlock = UnlockMutexPointer.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if ((before & 1) == 0 && modelSequence.load(std::memory_order_relaxed) == before)
            return model;
    }
}

// The model that C_Initialize's arguments choose (PKCS#11 v2.20 section 6.6.2).
CK_RV chooseModel(const CK_C_INITIALIZE_ARGS* args, MutexModel* model)
{
    *model = {};
    if (args == nullptr)
        return CKR_OK;
    if (args->pReserved != nullptr)
        return CKR_ARGUMENTS_BAD;
    const bool others = args->DestroyMutex || args->LockMutex || args->UnlockMutex;
    const bool allOthers = args->DestroyMutex && args->LockMutex && args->UnlockMutex;
    if (args->CreateMutex) {
        if (!allOthers)
            return CKR_ARGUMENTS_BAD;
        *model = {args->CreateMutex, args->DestroyMutex, args->LockMutex, args->UnlockMutex};
    } else if (others) {
        return CKR_ARGUMENTS_BAD;
    } else if (args->flags & CKF_OS_LOCKING_OK) {
        *model = {I_CreateMutex, I_DestroyMutex, I_LockMutex, I_UnlockMutex};
    }
    return CKR_OK;
}

} // namespace

CK_RV P11_InitializeMutexFuncs(CK_C_INITIALIZE_ARGS* args)
{
    MutexModel model;
    const CK_RV rv = chooseModel(args, &model);
    if (rv == CKR_OK)
        useModel(model);
    return rv;
}

bool P11_IsLocking()
{
    return modelInForce().create != nullptr;
}

CK_RV P11Mutex_construct(P11Mutex* mutex)
{
    *mutex = nullptr;
    const MutexModel model = modelInForce();
    if (model.create == nullptr)
        return CKR_OK;
    auto* record = new (std::nothrow)
        P11MutexRecord{model.destroy, model.lock, model.unlock, nullptr, model.lock == I_LockMutex};
    if (record == nullptr)
        return CKR_HOST_MEMORY;
    const CK_RV rv = model.create(&record->handle);
    if (rv != CKR_OK) {
        delete record;
        return rv;
    }
    *mutex = record;
    return CKR_OK;
}

CK_RV P11Mutex_destruct(P11Mutex* mutex)
{
    auto* record = static_cast<P11MutexRecord*>(*mutex);
    if (record == nullptr)
        return CKR_OK;
    const CK_RV rv = record->destroy(record->handle);
    if (rv != CKR_OK)
        return rv;
    delete record;
    *mutex = nullptr;
    return CKR_OK;
}

CK_RV P11Mutex_lock(P11Mutex mutex)
{
    P11Mutex cookie = nullptr;
    return P11Mutex_lockCookie(mutex, &cookie);
}

CK_RV P11Mutex_unlock(P11Mutex mutex) { return P11Mutex_unlockCookie(&mutex); }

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
