#pragma once
// The object model: every object begins with a P11Obj header whose first member is its class table, a
// class name and 33 operations in a fixed order. The P11Obj_ functions answer a null object, take the
// object's lock where the operation needs it and dispatch to the class; an empty slot answers
// CKR_FUNCTION_NOT_SUPPORTED.
//
// Locks of an object: `mutex` is held for a key operation (for a private-key operation that is the whole
// run of the signing program) and by writers of attributes, so no attribute changes under a running
// operation; `attrMutex` is a short lock that guards the attribute storage. Readers (finds, attribute reads,
// traces) take only `attrMutex`, so a long operation never blocks them. Writers take `mutex`, then
// `attrMutex`.
//
// Lifetime: an object is reference counted. Its owner (a session or token list) holds the first
// reference; a session holds one for the key of its active operation, and a handle lookup hands out one that
// the caller releases. P11Obj_destruct drops the owner's reference; an object that an operation still uses
// is retired (unreachable by handle) and freed by its last release.
#include <atomic>

#include "pkcs11/framework/P11Types.h"

typedef CK_RV (*P11ObjInitOp)(P11Obj* obj, P11Session* session, CK_MECHANISM* mechanism);
typedef CK_RV (*P11ObjDataOp)(P11Obj* obj, P11Session* session, CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out,
                              CK_ULONG* outLen);
typedef CK_RV (*P11ObjUpdateOp)(P11Obj* obj, P11Session* session, CK_BYTE* in, CK_ULONG inLen);
typedef CK_RV (*P11ObjFinalOp)(P11Obj* obj, P11Session* session, CK_BYTE* out, CK_ULONG* outLen);
typedef CK_RV (*P11ObjVerifyOp)(P11Obj* obj, P11Session* session, CK_BYTE* data, CK_ULONG dataLen,
                                CK_BYTE* signature, CK_ULONG signatureLen);

struct P11ObjClass {
    const char* name;
    CK_RV (*destruct)(P11Obj** obj);
    CK_RV (*setAttribute)(P11Obj* obj, CK_ATTRIBUTE* attribute);
    CK_RV (*getAttribute)(P11Obj* obj, CK_ATTRIBUTE* attribute);
    CK_RV (*peekAttribute)(P11Obj* obj, CK_ATTRIBUTE_TYPE type, CK_ATTRIBUTE** stored);
    CK_RV (*copy)(P11Obj* obj, P11Obj* target);
    CK_RV (*compare)(P11Obj* obj, CK_ATTRIBUTE* attribute, CK_BBOOL* equal);
    CK_RV (*enumAttributes)(P11Obj* obj, CK_ULONG* cursor, CK_ATTRIBUTE** attribute);
    CK_RV (*getAttributeCount)(P11Obj* obj, CK_ULONG* count);
    CK_RV (*generateKey)(P11Obj* obj, P11Session* session, CK_MECHANISM* mechanism);
    CK_RV (*generateKeyPair)(P11Obj* obj, P11Obj* other, P11Session* session, CK_MECHANISM* mechanism);
    P11ObjInitOp encryptInit;
    P11ObjDataOp encrypt;
    P11ObjDataOp encryptUpdate;
    P11ObjFinalOp encryptFinal;
    P11ObjInitOp decryptInit;
    P11ObjDataOp decrypt;
    P11ObjDataOp decryptUpdate;
    P11ObjFinalOp decryptFinal;
    P11ObjInitOp signInit;
    P11ObjDataOp sign;
    P11ObjUpdateOp signUpdate;
    P11ObjFinalOp signFinal;
    P11ObjInitOp signRecoverInit;
    P11ObjDataOp signRecover;
    P11ObjInitOp verifyInit;
    P11ObjVerifyOp verify;
    P11ObjUpdateOp verifyUpdate;
    P11ObjUpdateOp verifyFinal;
    P11ObjInitOp verifyRecoverInit;
    P11ObjDataOp verifyRecover;
    CK_RV (*deriveKey)(P11Obj* obj, P11Session* session, CK_MECHANISM* mechanism, P11Obj* newKey);
    CK_RV (*wrapKey)(P11Obj* obj, P11Session* session, CK_MECHANISM* mechanism, P11Obj* key, CK_BYTE* out,
                     CK_ULONG* outLen);
    CK_RV (*unwrapKey)(P11Obj* obj, P11Session* session, CK_MECHANISM* mechanism, CK_BYTE* wrapped,
                       CK_ULONG wrappedLen, P11Obj* newKey);
};

struct P11Obj {
    const P11ObjClass* clazz = nullptr;
    P11Token* token = nullptr;     // set for a token object (CKA_TOKEN TRUE)
    P11Session* session = nullptr; // set for a session object
    CK_OBJECT_HANDLE handle = 0;   // 0 until added to a session or the token database
    CK_ULONG dbId = 0;
    P11Mutex mutex = nullptr;
    P11Mutex attrMutex = nullptr;
    std::atomic<CK_ULONG> references{1};
};

// Header set-up for a class's construct function (the two mutexes; one reference, the owner's), and its
// tear-down for the class's destruct (a failure keeps the object).
CK_RV P11Obj_initHeader(P11Obj* obj, const P11ObjClass* clazz, P11Token* token);
CK_RV P11Obj_finiHeader(P11Obj* obj);

void P11Obj_retain(P11Obj* obj);
// Drops one reference; the last one destroys the object through its class.
CK_RV P11Obj_release(P11Obj* obj);

CK_OBJECT_HANDLE P11Obj_getHandle(P11Obj* obj);
void P11Obj_setHandle(P11Obj* obj, CK_OBJECT_HANDLE handle);
CK_ULONG P11Obj_getDBID(P11Obj* obj);
void P11Obj_setDBID(P11Obj* obj, CK_ULONG id);

CK_RV P11Obj_lock(P11Obj* obj, P11Mutex* cookie);
CK_RV P11Obj_unlock(P11Obj* obj, P11Mutex* cookie);
CK_RV P11Obj_lockAttributes(P11Obj* obj, P11Mutex* cookie);
CK_RV P11Obj_unlockAttributes(P11Obj* obj, P11Mutex* cookie);
CK_RV P11Obj_lockWrite(P11Obj* obj, P11Mutex* cookie);
CK_RV P11Obj_unlockWrite(P11Obj* obj, P11Mutex* cookie);

// The attribute reads take no lock: the caller holds the object's attribute or operation lock, or owns an
// object that no other thread can reach yet.
CK_RV P11Obj_getAttribute(P11Obj* obj, CK_ATTRIBUTE* attribute);
CK_RV P11Obj_peekAttribute(P11Obj* obj, CK_ATTRIBUTE_TYPE type, CK_ATTRIBUTE** stored);
CK_RV P11Obj_compare(P11Obj* obj, CK_ATTRIBUTE* attribute, CK_BBOOL* equal);
CK_RV P11Obj_enumAttributes(P11Obj* obj, CK_ULONG* cursor, CK_ATTRIBUTE** attribute);
CK_RV P11Obj_getAttributeCount(P11Obj* obj, CK_ULONG* count);
// Takes the database lock of a token object; the object's own locks are the caller's, as for the reads.
CK_RV P11Obj_setAttribute(P11Obj* obj, CK_ATTRIBUTE* attribute);
// Takes the source's attribute lock.
CK_RV P11Obj_copy(P11Obj* obj, P11Obj* target);
CK_RV P11Obj_destruct(P11Obj** obj);

CK_RV P11Obj_generateKey(P11Obj* obj, P11Session* session, CK_MECHANISM* mechanism);
CK_RV P11Obj_generateKeyPair(P11Obj* privateKey, P11Obj* publicKey, P11Session* session, CK_MECHANISM* mechanism);
CK_RV P11Obj_encryptInit(P11Obj* key, P11Session* session, CK_MECHANISM* mechanism);
CK_RV P11Obj_encrypt(P11Obj* key, P11Session* session, CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out, CK_ULONG* outLen);
CK_RV P11Obj_encryptUpdate(P11Obj* key, P11Session* session, CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out,
                           CK_ULONG* outLen);
CK_RV P11Obj_encryptFinal(P11Obj* key, P11Session* session, CK_BYTE* out, CK_ULONG* outLen);
CK_RV P11Obj_decryptInit(P11Obj* key, P11Session* session, CK_MECHANISM* mechanism);
CK_RV P11Obj_decrypt(P11Obj* key, P11Session* session, CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out, CK_ULONG* outLen);
CK_RV P11Obj_decryptUpdate(P11Obj* key, P11Session* session, CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out,
                           CK_ULONG* outLen);
CK_RV P11Obj_decryptFinal(P11Obj* key, P11Session* session, CK_BYTE* out, CK_ULONG* outLen);
CK_RV P11Obj_signInit(P11Obj* key, P11Session* session, CK_MECHANISM* mechanism);
CK_RV P11Obj_sign(P11Obj* key, P11Session* session, CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out, CK_ULONG* outLen);
CK_RV P11Obj_signUpdate(P11Obj* key, P11Session* session, CK_BYTE* in, CK_ULONG inLen);
CK_RV P11Obj_signFinal(P11Obj* key, P11Session* session, CK_BYTE* out, CK_ULONG* outLen);
CK_RV P11Obj_signRecoverInit(P11Obj* key, P11Session* session, CK_MECHANISM* mechanism);
CK_RV P11Obj_signRecover(P11Obj* key, P11Session* session, CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out,
                         CK_ULONG* outLen);
CK_RV P11Obj_verifyInit(P11Obj* key, P11Session* session, CK_MECHANISM* mechanism);
CK_RV P11Obj_verify(P11Obj* key, P11Session* session, CK_BYTE* data, CK_ULONG dataLen, CK_BYTE* signature,
                    CK_ULONG signatureLen);
CK_RV P11Obj_verifyUpdate(P11Obj* key, P11Session* session, CK_BYTE* in, CK_ULONG inLen);
CK_RV P11Obj_verifyFinal(P11Obj* key, P11Session* session, CK_BYTE* signature, CK_ULONG signatureLen);
CK_RV P11Obj_verifyRecoverInit(P11Obj* key, P11Session* session, CK_MECHANISM* mechanism);
CK_RV P11Obj_verifyRecover(P11Obj* key, P11Session* session, CK_BYTE* signature, CK_ULONG signatureLen,
                           CK_BYTE* out, CK_ULONG* outLen);
CK_RV P11Obj_deriveKey(P11Obj* base, P11Session* session, CK_MECHANISM* mechanism, P11Obj* newKey);
CK_RV P11Obj_unwrapKey(P11Obj* unwrappingKey, P11Session* session, CK_MECHANISM* mechanism, CK_BYTE* wrapped,
                       CK_ULONG wrappedLen, P11Obj* newKey);
CK_RV P11Obj_wrapKey(P11Obj* wrappingKey, P11Session* session, CK_MECHANISM* mechanism, P11Obj* key, CK_BYTE* out,
                     CK_ULONG* outLen);

CK_RV P11Obj_isPrivate(P11Obj* obj, CK_BBOOL* isPrivate);
// Replaces each pointer of the array (pointing at an attribute that names a type) with the object's stored
// attribute of that type, or null.
CK_RV P11Obj_peekAttributeValues(P11Obj* obj, CK_ATTRIBUTE** array, CK_ULONG count);
// An entry whose type the object's class has no place for counts as no match.
CK_RV P11Obj_compareToTemplate(P11Obj* obj, CK_ATTRIBUTE* templ, CK_ULONG count, CK_BBOOL* match);
