// The library's state and its life cycle behind C_Initialize and C_Finalize (PKCS#11 v2.20 section 11.4), the
// handle lookups of every entry point, and the ownership of new objects until the framework lists them.
//
// C_Finalize does not wait for the calls in flight, nor cut them off: from the moment it runs, every call
// that begins finds the library uninitialised, while the calls already running keep their token and end as
// they would have; the last of them tears the token down. A host calls C_Finalize on its main thread at
// shutdown or when the user removes the module, and expects it back at once; a signature waiting for its
// user in the RSA program's windows may take minutes, and the user's work is not thrown away. PKCS#11
// leaves such overlap undefined, except for the one blocking call it names (C_WaitForSlotEvent), which
// C_Finalize does not wait for either.
#include "pkcs11/token/Torvi_p11entry.h"

#include <pthread.h>

#include <atomic>

#include "pkcs11/framework/P11Mutex.h"
#include "pkcs11/framework/P11Obj_SW.h"
#include "pkcs11/framework/P11Token.h"

namespace p11entry {

// One initialisation of the library: from C_Initialize until the last call that began before C_Finalize
// has ended.
struct LibraryInitialization {
    // The calls that hold it, plus one while it is the library's current one, in units of kHold; and
    // kClosed from C_Finalize on, kTornDown once somebody has claimed the token's destruction.
    std::atomic<unsigned long> state{0};
    P11Token* token = nullptr; // written before the initialisation is published, cleared by the tear-down
    // Whether calls count themselves in. Not without locking: the application then never calls from two
    // threads at once (PKCS#11 v2.20 section 6.6.2), C_Finalize included, so its calls cost nothing here.
    std::atomic<bool> callsCount{true}; // written before the initialisation is published
    std::atomic<bool> inUse{false}; // from C_Initialize to the end of the tear-down
};

} // namespace p11entry

namespace {

using p11entry::LibraryInitialization;

constexpr unsigned long kClosed = 1;
constexpr unsigned long kTornDown = 2;
constexpr unsigned long kHold = 4;

// The initialisations are static and reused, never freed: a call that read `current` just before C_Finalize
// cleared it may still count itself in on the old one, and learns from a second read that it came too late.
// Its count then goes up and down again; only the one compare-and-swap from "closed, no hold" to "torn down"
// decides who tears the token down, so such a late count never takes a token, even after reuse. A finalised
// library keeps its initialisation while calls run on it, so the number bounds how many finalised libraries
// may still have calls in flight (at most one for each thread inside the module) when C_Initialize comes.
constexpr int kInitializations = 32;
LibraryInitialization initializations[kInitializations];

// The initialisation in force; null while the library is uninitialised.
std::atomic<LibraryInitialization*> current{nullptr};

// Serialises C_Initialize and C_Finalize. A forked child makes it anew (forgetParentLibrary).
pthread_mutex_t lifecycleMutex = PTHREAD_MUTEX_INITIALIZER;

class LifecycleLock {
public:
    LifecycleLock() { pthread_mutex_lock(&lifecycleMutex); }
    ~LifecycleLock() { pthread_mutex_unlock(&lifecycleMutex); }
    LifecycleLock(const LifecycleLock&) = delete;
    LifecycleLock& operator=(const LifecycleLock&) = delete;
};

// The token's destruction after the last call on it, then the initialisation is free again. A token whose
// destruction fails part-way is abandoned, never used or freed again.
void tearDown(LibraryInitialization* initialization)
{
    P11Token* token = initialization->token;
    initialization->token = nullptr;
    const CK_RV rv = P11Token_destruct(&token);
    if (rv != CKR_OK)
        QOZ_TRACE_CALL(TraceWithRv, 1, "%s: the token of the finalised library is abandoned: %s\n", "C_Finalize", rv);
    initialization->state.fetch_and(~(kClosed | kTornDown), std::memory_order_acq_rel);
    initialization->inUse.store(false, std::memory_order_release);
}

void leave(LibraryInitialization* initialization)
{
    if (initialization->state.fetch_sub(kHold, std::memory_order_acq_rel) - kHold != kClosed)
        return;
    unsigned long lastHoldGone = kClosed;
    if (initialization->state.compare_exchange_strong(lastHoldGone, kClosed | kTornDown, std::memory_order_acq_rel))
        tearDown(initialization);
}

// The token of the initialisation in force, null while there is none; `counted` tells the initialisation
// that the call is counted in on (null when its calls do not count), for leave() at the call's end. The
// count goes up before the second read of `current`, and C_Finalize clears `current` before it takes the
// library's own hold away: so either this call sees the clearing and leaves again, or C_Finalize's count
// includes it.
P11Token* enter(LibraryInitialization** counted)
{
    *counted = nullptr;
    LibraryInitialization* initialization = current.load(std::memory_order_acquire);
    while (initialization != nullptr) {
        const bool counts = initialization->callsCount.load(std::memory_order_relaxed);
        if (counts)
            initialization->state.fetch_add(kHold, std::memory_order_acq_rel);
        LibraryInitialization* now = current.load(std::memory_order_acquire);
        if (now == initialization) {
            if (counts)
                *counted = initialization;
            return initialization->token;
        }
        if (counts)
            leave(initialization);
        initialization = now;
    }
    return nullptr;
}

LibraryInitialization* unusedInitialization()
{
    for (LibraryInitialization& initialization : initializations) {
        if (!initialization.inUse.load(std::memory_order_acquire))
            return &initialization;
    }
    return nullptr;
}

// The trace describes object handles by the token in force, held while it does.
P11Token* lendToken(void** loan)
{
    LibraryInitialization* counted = nullptr;
    P11Token* token = enter(&counted);
    *loan = counted;
    return token;
}
void giveBackToken(void* loan)
{
    if (loan != nullptr)
        leave(static_cast<LibraryInitialization*>(loan));
}
const P11TraceTokenLender tokenLender{lendToken, giveBackToken};

} // namespace

namespace p11entry {

LibraryHold::LibraryHold() : token_(enter(&counted_)) {}

LibraryHold::~LibraryHold()
{
    if (counted_ != nullptr)
        leave(counted_);
}

CK_RV initializeLibrary(CK_VOID_PTR pInitArgs)
{
    LifecycleLock lock;
    if (current.load() != nullptr)
        return CKR_CRYPTOKI_ALREADY_INITIALIZED;
    CK_RV rv = P11_InitializeMutexFuncs(static_cast<CK_C_INITIALIZE_ARGS*>(pInitArgs));
    if (rv != CKR_OK)
        return rv;
    LibraryInitialization* initialization = unusedInitialization();
    if (initialization == nullptr)
        return CKR_HOST_MEMORY; // every one is still in use by a finalised library's calls
    P11Token* made = nullptr;
    rv = P11Token_construct(&made);
    if (rv != CKR_OK)
        return rv;
    if (made == nullptr)
        return CKR_GENERAL_ERROR;
    initialization->inUse.store(true, std::memory_order_relaxed);
    initialization->token = made;
    initialization->callsCount.store(P11_IsLocking(), std::memory_order_relaxed);
    initialization->state.fetch_add(kHold, std::memory_order_relaxed); // the library's own hold
    Qoz_TraceSetTokenLender(&tokenLender);
    current.store(initialization, std::memory_order_release);
    return CKR_OK;
}

CK_RV finalizeLibrary()
{
    LibraryInitialization* initialization = nullptr;
    {
        LifecycleLock lock;
        initialization = current.load();
        if (initialization == nullptr)
            return CKR_CRYPTOKI_NOT_INITIALIZED;
        current.store(nullptr, std::memory_order_release);
        initialization->state.fetch_or(kClosed, std::memory_order_acq_rel);
    }
    // The library's own hold: without calls in flight, the token goes here and now.
    leave(initialization);
    return CKR_OK;
}

// The parent's tokens are not the child's, and are left untouched in it, since their locks may have been held
// by threads that the child does not have. Marking the child, rather than a process-id test, keeps every call
// free of a system call.
void forgetParentLibrary()
{
    current.store(nullptr);
    for (LibraryInitialization& initialization : initializations) {
        initialization.state.store(0);
        initialization.token = nullptr;
        initialization.inUse.store(false);
    }
    lifecycleMutex = PTHREAD_MUTEX_INITIALIZER;
}

CK_RV lookupSession(P11Token* token, CK_SESSION_HANDLE handle, SessionRef* session)
{
    return P11Token_sessionHandleToPointer(token, handle, session->out());
}

CK_RV lookupObject(P11Token* token, CK_OBJECT_HANDLE handle, ObjectRef* object, CK_RV invalidCode)
{
    const CK_RV rv = P11Token_objectHandleToPointer(token, handle, object->out());
    return rv == CKR_OBJECT_HANDLE_INVALID ? invalidCode : rv;
}

CK_RV lookupSessionAndObject(P11Token* token, CK_SESSION_HANDLE sessionHandle, CK_OBJECT_HANDLE objectHandle,
                             SessionRef* session, ObjectRef* object, CK_RV invalidCode)
{
    const CK_RV rv = P11Token_sessionAndObjectHandlesToPointers(token, sessionHandle, objectHandle,
                                                                session ? session->out() : nullptr, object->out());
    return rv == CKR_OBJECT_HANDLE_INVALID ? invalidCode : rv;
}

NewObject::NewObject()
{
    rv_ = P11Obj_SW_construct(&obj_);
    if (rv_ == CKR_OK)
        P11Obj_retain(obj_);
}

NewObject::~NewObject()
{
    if (obj_ == nullptr)
        return;
    P11Obj* ours = obj_;
    if (!keep_)
        P11Obj_destruct(&obj_); // the owner's reference: the object was never listed
    P11Obj_release(ours);
}

CK_RV NewObject::fail(CK_RV rv)
{
    if (rv != CKR_OK)
        keep_ = false;
    return rv;
}

} // namespace p11entry
