// The library's state and its life cycle behind C_Initialize and C_Finalize (PKCS#11 v2.20 section 11.4), the
// handle lookups of every entry point, and the ownership of new objects until the framework lists them.
#include "pkcs11/token/Torvi_p11entry.h"

#include <pthread.h>

#include "pkcs11/framework/P11Mutex.h"
#include "pkcs11/framework/P11Obj_SW.h"
#include "pkcs11/framework/P11Token.h"

namespace {

// `initialized` counts only in the process that initialised: the fork handler below clears it in a forked
// child, which so sees the parent's token as not its own and starts afresh with its own C_Initialize. The
// parent's token is left untouched in the child, since its locks may have been held by threads that do not
// exist there. A flag that the handler marks, rather than a process-id test, keeps every call free of a system
// call; the handler is installed before the first C_Initialize can set the flag.
bool initialized = false;
P11Token* pToken = nullptr;

// Serialises C_Initialize and C_Finalize. A fork while another thread holds it would leave it held in the
// child for good, so the child makes it anew (the child runs one thread at that point).
pthread_mutex_t lifecycleMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_once_t forkHandlerOnce = PTHREAD_ONCE_INIT;

void markForkedChild()
{
    initialized = false;
    lifecycleMutex = PTHREAD_MUTEX_INITIALIZER;
}
void installForkHandler() { pthread_atfork(nullptr, nullptr, markForkedChild); }

class LifecycleLock {
public:
    LifecycleLock()
    {
        pthread_once(&forkHandlerOnce, installForkHandler);
        pthread_mutex_lock(&lifecycleMutex);
    }
    ~LifecycleLock() { pthread_mutex_unlock(&lifecycleMutex); }
};

bool initializedHere() { return initialized; }

} // namespace

namespace p11entry {

P11Token* token() { return initializedHere() ? pToken : nullptr; }

CK_RV requireInitialized() { return initializedHere() ? CKR_OK : CKR_CRYPTOKI_NOT_INITIALIZED; }

CK_RV initializeLibrary(CK_VOID_PTR pInitArgs)
{
    LifecycleLock lock;
    if (initializedHere())
        return CKR_CRYPTOKI_ALREADY_INITIALIZED;
    CK_RV rv = P11_InitializeMutexFuncs(static_cast<CK_C_INITIALIZE_ARGS*>(pInitArgs));
    if (rv != CKR_OK)
        return rv;
    P11Token* made = nullptr;
    rv = P11Token_construct(&made);
    if (rv != CKR_OK)
        return rv;
    if (made == nullptr)
        return CKR_GENERAL_ERROR;
    pToken = made;
    initialized = true;
    Qoz_TraceSetToken(pToken);
    return CKR_OK;
}

CK_RV finalizeLibrary(bool* finalized)
{
    LifecycleLock lock;
    if (!initializedHere())
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    // The library counts as uninitialised even when the token's destruction fails part-way. A partly
    // destroyed token is not handed to the trace again, nor used or freed later: it is abandoned.
    initialized = false;
    Qoz_TraceSetToken(nullptr);
    P11Token* doomed = pToken;
    pToken = nullptr;
    const CK_RV rv = P11Token_destruct(&doomed);
    *finalized = rv == CKR_OK;
    return rv;
}

CK_RV lookupSession(CK_SESSION_HANDLE handle, P11Session** session)
{
    return P11Token_sessionHandleToPointer(pToken, handle, session);
}

CK_RV lookupObject(CK_OBJECT_HANDLE handle, ObjectRef* object, CK_RV invalidCode)
{
    const CK_RV rv = P11Token_objectHandleToPointer(pToken, handle, object->out());
    return rv == CKR_OBJECT_HANDLE_INVALID ? invalidCode : rv;
}

CK_RV lookupSessionAndObject(CK_SESSION_HANDLE sessionHandle, CK_OBJECT_HANDLE objectHandle, P11Session** session,
                             ObjectRef* object, CK_RV invalidCode)
{
    const CK_RV rv =
        P11Token_sessionAndObjectHandlesToPointers(pToken, sessionHandle, objectHandle, session, object->out());
    return rv == CKR_OBJECT_HANDLE_INVALID ? invalidCode : rv;
}

CK_RV lookupSessionAndReadObject(CK_SESSION_HANDLE sessionHandle, CK_OBJECT_HANDLE objectHandle, P11ObjReader read,
                                 void* context)
{
    return P11Token_readObject(pToken, sessionHandle, objectHandle, read, context);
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
