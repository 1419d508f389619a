/*
 * Dispatches each object operation through the class table in the object's header, after answering
 * a null object and taking whatever lock the operation needs. Key operations run under the key's
 * operation mutex through dispatchWithKeyLock. Attribute reads go through dispatchInlock, which
 * locks nothing because the caller already holds a lock. Copy, privacy checks, peeks and template
 * matches take attrMutex themselves, and a token object's attribute writes also hold the token's
 * database lock. Lifetime is a reference count: P11Obj_initHeader builds both mutexes,
 * P11Obj_release runs the class's destruct on the last drop, and P11Obj_destruct clears the
 * owner's pointer before dropping its reference.
 */
#include "pkcs11/framework/P11Obj.h"

#include "pkcs11/framework/P11Mutex.h"
#include "pkcs11/framework/P11ObjAttributes.h"
#include "pkcs11/framework/P11Token.h"

namespace {

// Dispatch of a key operation: a null key gives nullCode, an empty slot CKR_FUNCTION_NOT_SUPPORTED; the
// class runs under the key's operation lock.
template <typename Op, typename... Args>
CK_RV dispatchWithKeyLock(P11Obj* key, CK_RV nullCode, Op P11ObjClass::*slot, Args... args)
{
    if (key == nullptr)
        return nullCode;
    // `slot` is a pointer to a member of the class table: for example, &P11ObjClass::sign reads
    // key->clazz->sign. An empty slot is answered before locking, so an unsupported operation
    // never waits on a key that is busy with a long operation.
    const Op op = key->clazz->*slot;
    if (op == nullptr)
        return CKR_FUNCTION_NOT_SUPPORTED;
    // If locking fails, the guard's cookie stays null and its destructor unlocks nothing.
    // Otherwise the mutex is released on return, after op has finished.
    P11LockGuard lock(key->mutex);
    if (lock.rv != CKR_OK)
        return lock.rv;
    return op(key, args...);
}

// Dispatch of an attribute operation, under the object lock that the caller holds.
template <typename Op, typename... Args>
CK_RV dispatchInlock(P11Obj* obj, CK_RV nullCode, Op P11ObjClass::*slot, Args... args)
{
    if (obj == nullptr)
        return nullCode;
    // No lock is taken here. Callers such as P11Obj_peekAttributeValues and
    // P11Obj_compareToTemplate already hold attrMutex, and the module's POSIX mutexes are made
    // with default attributes, which are not recursive.
    const Op op = obj->clazz->*slot;
    return op ? op(obj, args...) : CKR_FUNCTION_NOT_SUPPORTED;
}

} // namespace

CK_RV P11Obj_initHeader(P11Obj* obj, const P11ObjClass* clazz, P11Token* token)
{
    obj->clazz = clazz;
    obj->token = token;
    CK_RV rv = P11Mutex_construct(&obj->mutex);
    if (rv != CKR_OK)
        return rv;
    // If the second mutex fails, the first is destroyed again so no half-built header remains.
    // That destruct's own result is ignored, so the construction error is what the caller sees.
    rv = P11Mutex_construct(&obj->attrMutex);
    if (rv != CKR_OK)
        P11Mutex_destruct(&obj->mutex);
    return rv;
}

CK_RV P11Obj_finiHeader(P11Obj* obj)
{
    // Tear-down runs in the reverse order of set-up. P11Mutex_destruct nulls each mutex it frees,
    // so a second call after a partial failure skips the freed one: it sees null and returns
    // CKR_OK.
    const CK_RV rv = P11Mutex_destruct(&obj->attrMutex);
    return rv != CKR_OK ? rv : P11Mutex_destruct(&obj->mutex);
}

void P11Obj_retain(P11Obj* obj)
{
    // Relaxed order is enough here because the caller already holds a reference, so the count
    // cannot reach zero during the increment.
    obj->references.fetch_add(1, std::memory_order_relaxed);
}

CK_RV P11Obj_release(P11Obj* obj)
{
    // fetch_sub returns the previous count, so only the drop from 1 to 0 goes on. With a count of
    // 2, the first release sees 2 and returns; the second sees 1 and destroys. Acquire-release
    // makes every holder's earlier writes visible to the destroying thread.
    if (obj == nullptr || obj->references.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return CKR_OK;
    // The class's destruct receives the address of this local parameter, so it can clear that
    // pointer without touching the caller's variable. A class with no destruct leaves the object
    // in place with a count of 0.
    return obj->clazz->destruct ? obj->clazz->destruct(&obj) : CKR_OK;
}

CK_OBJECT_HANDLE P11Obj_getHandle(P11Obj* obj) { return obj->handle; }
void P11Obj_setHandle(P11Obj* obj, CK_OBJECT_HANDLE handle) { obj->handle = handle; }
CK_ULONG P11Obj_getDBID(P11Obj* obj) { return obj->dbId; }
void P11Obj_setDBID(P11Obj* obj, CK_ULONG id) { obj->dbId = id; }

// These four wrappers have the cookie form that P11LockGuard's owner constructor expects. The
// unlock forms ignore the object because the cookie already names the mutex.
CK_RV P11Obj_lock(P11Obj* obj, P11Mutex* cookie) { return P11Mutex_lockCookie(obj->mutex, cookie); }
CK_RV P11Obj_unlock(P11Obj*, P11Mutex* cookie) { return P11Mutex_unlockCookie(cookie); }
CK_RV P11Obj_lockAttributes(P11Obj* obj, P11Mutex* cookie) { return P11Mutex_lockCookie(obj->attrMutex, cookie); }
CK_RV P11Obj_unlockAttributes(P11Obj*, P11Mutex* cookie) { return P11Mutex_unlockCookie(cookie); }

CK_RV P11Obj_lockWrite(P11Obj* obj, P11Mutex* cookie)
{
    if (obj == nullptr)
        return CKR_OBJECT_HANDLE_INVALID;
    // A session object has no token, so it has no database lock. Its cookie stays untouched and
    // the unlock below also returns CKR_OK.
    return obj->token ? P11Token_lockdb(obj->token, cookie) : CKR_OK;
}

CK_RV P11Obj_unlockWrite(P11Obj* obj, P11Mutex* cookie)
{
    if (obj == nullptr)
        return CKR_OBJECT_HANDLE_INVALID;
    return obj->token ? P11Token_unlockdb(obj->token, cookie) : CKR_OK;
}

CK_RV P11Obj_getAttribute(P11Obj* obj, CK_ATTRIBUTE* attribute)
{
    return dispatchInlock(obj, CKR_OBJECT_HANDLE_INVALID, &P11ObjClass::getAttribute, attribute);
}

CK_RV P11Obj_peekAttribute(P11Obj* obj, CK_ATTRIBUTE_TYPE type, CK_ATTRIBUTE** stored)
{
    return dispatchInlock(obj, CKR_OBJECT_HANDLE_INVALID, &P11ObjClass::peekAttribute, type, stored);
}

CK_RV P11Obj_compare(P11Obj* obj, CK_ATTRIBUTE* attribute, CK_BBOOL* equal)
{
    return dispatchInlock(obj, CKR_OBJECT_HANDLE_INVALID, &P11ObjClass::compare, attribute, equal);
}

CK_RV P11Obj_enumAttributes(P11Obj* obj, CK_ULONG* cursor, CK_ATTRIBUTE** attribute)
{
    return dispatchInlock(obj, CKR_OBJECT_HANDLE_INVALID, &P11ObjClass::enumAttributes, cursor, attribute);
}

CK_RV P11Obj_getAttributeCount(P11Obj* obj, CK_ULONG* count)
{
    return dispatchInlock(obj, CKR_OBJECT_HANDLE_INVALID, &P11ObjClass::getAttributeCount, count);
}

CK_RV P11Obj_setAttribute(P11Obj* obj, CK_ATTRIBUTE* attribute)
{
    if (obj == nullptr)
        return CKR_OBJECT_HANDLE_INVALID;
    if (obj->clazz->setAttribute == nullptr)
        return CKR_FUNCTION_NOT_SUPPORTED;
    // The cookie starts null, following the cookie convention.
    P11Mutex dbCookie = nullptr;
    CK_RV rv = P11Obj_lockWrite(obj, &dbCookie);
    if (rv != CKR_OK)
        return rv;
    // The object's own locks are the caller's: writers of a reachable object hold its operation lock and
    // then its attribute lock (P11Obj_setAttributeValues); a new object is reachable by nobody yet.
    rv = obj->clazz->setAttribute(obj, attribute);
    // Any unlock error is dropped; the class's result from setAttribute is returned.
    P11Obj_unlockWrite(obj, &dbCookie);
    return rv;
}

CK_RV P11Obj_copy(P11Obj* obj, P11Obj* target)
{
    if (obj == nullptr)
        return CKR_OBJECT_HANDLE_INVALID;
    if (obj->clazz->copy == nullptr)
        return CKR_FUNCTION_NOT_SUPPORTED;
    // Only the source's attribute lock is taken; this function takes no lock on the target.
    P11LockGuard lock(obj->attrMutex);
    return lock.rv != CKR_OK ? lock.rv : obj->clazz->copy(obj, target);
}

CK_RV P11Obj_destruct(P11Obj** obj)
{
    if (obj == nullptr || *obj == nullptr)
        return CKR_OK;
    // The caller's pointer is cleared before the reference is dropped, so the owner's slot never
    // points at a freed object, and a repeated call on the same slot does nothing.
    P11Obj* doomed = *obj;
    *obj = nullptr;
    return P11Obj_release(doomed);
}

CK_RV P11Obj_generateKey(P11Obj* obj, P11Session* session, CK_MECHANISM* mechanism)
{
    return dispatchInlock(obj, CKR_KEY_HANDLE_INVALID, &P11ObjClass::generateKey, session, mechanism);
}

CK_RV P11Obj_generateKeyPair(P11Obj* privateKey, P11Obj* publicKey, P11Session* session, CK_MECHANISM* mechanism)
{
    // dispatchInlock checks only the object it dispatches on, so the second key's null check is
    // done here.
    if (publicKey == nullptr)
        return CKR_KEY_HANDLE_INVALID;
    return dispatchInlock(privateKey, CKR_KEY_HANDLE_INVALID, &P11ObjClass::generateKeyPair, publicKey, session,
                            mechanism);
}

// Each macro defines a P11Obj_ function that forwards to the class slot of the same name, so `op`
// must name both a declared function and a member of P11ObjClass.
#define P11OBJ_INIT_DISPATCHER(op)                                                                       \
    CK_RV P11Obj_##op(P11Obj* key, P11Session* session, CK_MECHANISM* mechanism)                         \
    {                                                                                                    \
        return dispatchWithKeyLock(key, CKR_KEY_HANDLE_INVALID, &P11ObjClass::op, session, mechanism);        \
    }
#define P11OBJ_DATA_DISPATCHER(op)                                                                       \
    CK_RV P11Obj_##op(P11Obj* key, P11Session* session, CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out,       \
                      CK_ULONG* outLen)                                                                  \
    {                                                                                                    \
        return dispatchWithKeyLock(key, CKR_KEY_HANDLE_INVALID, &P11ObjClass::op, session, in, inLen, out,    \
                              outLen);                                                                   \
    }
#define P11OBJ_FINAL_DISPATCHER(op)                                                                      \
    CK_RV P11Obj_##op(P11Obj* key, P11Session* session, CK_BYTE* out, CK_ULONG* outLen)                  \
    {                                                                                                    \
        return dispatchWithKeyLock(key, CKR_KEY_HANDLE_INVALID, &P11ObjClass::op, session, out, outLen);      \
    }
// This form also serves verifyFinal, whose signature and its length take the places of in and
// inLen.
#define P11OBJ_UPDATE_DISPATCHER(op)                                                                     \
    CK_RV P11Obj_##op(P11Obj* key, P11Session* session, CK_BYTE* in, CK_ULONG inLen)                     \
    {                                                                                                    \
        return dispatchWithKeyLock(key, CKR_KEY_HANDLE_INVALID, &P11ObjClass::op, session, in, inLen);        \
    }

P11OBJ_INIT_DISPATCHER(encryptInit)
P11OBJ_DATA_DISPATCHER(encrypt)
P11OBJ_DATA_DISPATCHER(encryptUpdate)
P11OBJ_FINAL_DISPATCHER(encryptFinal)
P11OBJ_INIT_DISPATCHER(decryptInit)
P11OBJ_DATA_DISPATCHER(decrypt)
P11OBJ_DATA_DISPATCHER(decryptUpdate)
P11OBJ_FINAL_DISPATCHER(decryptFinal)
P11OBJ_INIT_DISPATCHER(signInit)
P11OBJ_DATA_DISPATCHER(sign)
P11OBJ_UPDATE_DISPATCHER(signUpdate)
P11OBJ_FINAL_DISPATCHER(signFinal)
P11OBJ_INIT_DISPATCHER(signRecoverInit)
P11OBJ_DATA_DISPATCHER(signRecover)
P11OBJ_INIT_DISPATCHER(verifyInit)
P11OBJ_UPDATE_DISPATCHER(verifyUpdate)
P11OBJ_UPDATE_DISPATCHER(verifyFinal)
P11OBJ_INIT_DISPATCHER(verifyRecoverInit)
P11OBJ_DATA_DISPATCHER(verifyRecover)

CK_RV P11Obj_verify(P11Obj* key, P11Session* session, CK_BYTE* data, CK_ULONG dataLen, CK_BYTE* signature,
                    CK_ULONG signatureLen)
{
    return dispatchWithKeyLock(key, CKR_KEY_HANDLE_INVALID, &P11ObjClass::verify, session, data, dataLen, signature,
                          signatureLen);
}

CK_RV P11Obj_deriveKey(P11Obj* base, P11Session* session, CK_MECHANISM* mechanism, P11Obj* newKey)
{
    return dispatchWithKeyLock(base, CKR_KEY_HANDLE_INVALID, &P11ObjClass::deriveKey, session, mechanism, newKey);
}

CK_RV P11Obj_unwrapKey(P11Obj* unwrappingKey, P11Session* session, CK_MECHANISM* mechanism, CK_BYTE* wrapped,
                       CK_ULONG wrappedLen, P11Obj* newKey)
{
    return dispatchWithKeyLock(unwrappingKey, CKR_KEY_HANDLE_INVALID, &P11ObjClass::unwrapKey, session, mechanism,
                          wrapped, wrappedLen, newKey);
}

CK_RV P11Obj_wrapKey(P11Obj* wrappingKey, P11Session* session, CK_MECHANISM* mechanism, P11Obj* key, CK_BYTE* out,
                     CK_ULONG* outLen)
{
    // A null wrapping key gets its own return code, which sets it apart from a null key to be
    // wrapped.
    if (wrappingKey == nullptr)
        return CKR_WRAPPING_KEY_HANDLE_INVALID;
    if (key == nullptr)
        return CKR_KEY_HANDLE_INVALID;
    if (wrappingKey->clazz->wrapKey == nullptr)
        return CKR_FUNCTION_NOT_SUPPORTED;
    // Two object locks are always taken in address order, so two wraps with swapped keys cannot deadlock;
    // a key that wraps itself is locked once.
    P11Obj* first = wrappingKey < key ? wrappingKey : key;
    P11Obj* second = wrappingKey < key ? key : wrappingKey;
    // If the second lock fails, firstLock's destructor releases the first lock on return, so no
    // lock is left held.
    P11LockGuard firstLock(first->mutex);
    if (firstLock.rv != CKR_OK)
        return firstLock.rv;
    // A key that wraps itself would otherwise lock its own non-recursive mutex a second time.
    if (first == second)
        return wrappingKey->clazz->wrapKey(wrappingKey, session, mechanism, key, out, outLen);
    P11LockGuard secondLock(second->mutex);
    if (secondLock.rv != CKR_OK)
        return secondLock.rv;
    return wrappingKey->clazz->wrapKey(wrappingKey, session, mechanism, key, out, outLen);
}

CK_RV P11Obj_isPrivate(P11Obj* obj, CK_BBOOL* isPrivate)
{
    if (obj == nullptr)
        return CKR_OBJECT_HANDLE_INVALID;
    P11LockGuard lock(obj->attrMutex);
    return lock.rv != CKR_OK ? lock.rv : P11Obj_getBoolValue(obj, CKA_PRIVATE, isPrivate);
}

CK_RV P11Obj_peekAttributeValues(P11Obj* obj, CK_ATTRIBUTE** array, CK_ULONG count)
{
    if (obj == nullptr)
        return CKR_OBJECT_HANDLE_INVALID;
    // A null array with a count of 0 is accepted, and the loop then runs zero times.
    if (array == nullptr && count > 0)
        return CKR_ARGUMENTS_BAD;
    P11LockGuard lock(obj->attrMutex);
    if (lock.rv != CKR_OK)
        return lock.rv;
    for (CK_ULONG i = 0; i < count; ++i) {
        CK_ATTRIBUTE* stored = nullptr;
        // A null entry stays null. The result of the peek is ignored, so a type the object lacks
        // leaves `stored` null.
        if (array[i] != nullptr)
            P11Obj_peekAttribute(obj, array[i]->type, &stored);
        array[i] = stored;
    }
    return CKR_OK;
}

CK_RV P11Obj_compareToTemplate(P11Obj* obj, CK_ATTRIBUTE* templ, CK_ULONG count, CK_BBOOL* match)
{
    if (obj == nullptr)
        return CKR_OBJECT_HANDLE_INVALID;
    if (templ == nullptr && count > 0)
        return CKR_ARGUMENTS_BAD;
    *match = CK_TRUE;
    P11LockGuard lock(obj->attrMutex);
    if (lock.rv != CKR_OK)
        return lock.rv;
    for (CK_ULONG i = 0; i < count; ++i) {
        CK_BBOOL equal = CK_FALSE;
        const CK_RV rv = P11Obj_compare(obj, &templ[i], &equal);
        if (rv == CKR_ATTRIBUTE_TYPE_INVALID)
            equal = CK_FALSE; // the class cannot hold that type, so this object cannot match
        else if (rv != CKR_OK)
            return rv;
        // The first unequal entry decides the result, and the remaining entries are not compared.
        if (!equal) {
            *match = CK_FALSE;
            break;
        }
    }
    return CKR_OK;
}
