#pragma once
// A session on the token: its objects, its login view and the one operation it runs at a time.
//
// The token's session list holds one reference, and every call that found the session by handle another:
// a session closed while another thread still calls with it (C_CloseSession, C_CloseAllSessions, or a
// handle of a finalised library that names a session of the next one) leaves the list at once and is
// destroyed when the last of those calls lets go.
//
// Two locks: `mutex` (the session lock) is held for a whole operation step, the key class's work included,
// which for a private key is the run of the signing program and may last minutes; `objectsMutex` guards
// only the object lists and the logged-in flag and is held briefly, so lookups, finds, logins and logouts
// from other sessions never wait for a running operation.
#include <atomic>

#include "pkcs11/framework/P11Types.h"

// Active operation codes.
enum : CK_ULONG {
    P11_OP_NONE = 0,
    P11_OP_FIND = 1,
    P11_OP_ENCRYPT = 2,
    P11_OP_DECRYPT = 3,
    P11_OP_DIGEST = 4,
    P11_OP_SIGN = 5,
    P11_OP_SIGN_RECOVER = 6,
    P11_OP_VERIFY = 7,
    P11_OP_VERIFY_RECOVER = 8,
};

// How the steps of a cryptographic operation have gone so far (PKCS#11 v2.20 section 11): after the Init
// either the single-part call or the update and final calls, never a mix. The first step accepted decides.
enum class P11StepMode : unsigned char {
    Open,       // no step yet
    SinglePart, // C_Encrypt, C_Decrypt, C_Digest, C_Sign, C_SignRecover, C_Verify, C_VerifyRecover
    MultiPart,  // the update calls, C_DigestKey and the final calls
};

// The one operation a session runs, as one value: the code is the tag; a cryptographic operation has its
// step mode and the key it holds a reference to (none for a digest), a find its context. Operation data
// (P11OperationData) are apart: they stay attached until the next Init replaces them.
struct P11ActiveOperation {
    CK_ULONG code = P11_OP_NONE;
    P11StepMode mode = P11StepMode::Open;
    P11Obj* key = nullptr;
    P11FindContext* find = nullptr;
};

struct P11Session {
    P11Token* token = nullptr;
    CK_SESSION_HANDLE handle = 0;
    P11ObjList* publicObjects = nullptr;
    P11ObjList* privateObjects = nullptr; // present exactly while the user is logged in
    P11ActiveOperation active; // set and cleared only by P11Session_setOperationInlock
    CK_BBOOL readWrite = CK_FALSE;
    CK_BBOOL loggedIn = CK_FALSE;
    CK_ULONG deviceError = 0;
    CK_VOID_PTR pApplication = nullptr;
    CK_NOTIFY notify = nullptr;
    P11OperationData* operationData = nullptr;
    P11Mutex mutex = nullptr;
    P11Mutex objectsMutex = nullptr;
    std::atomic<unsigned long> references{1}; // the session list's
};

CK_RV P11Session_construct(P11Session** session, P11Token* token, CK_SESSION_HANDLE handle, CK_BBOOL readWrite,
                           CK_VOID_PTR pApplication, CK_NOTIFY notify, CK_BBOOL loggedIn);
CK_RV P11Session_destruct(P11Session** session);
// Takes the session off its token's list and drops the list's reference.
CK_RV P11Session_closeSession(P11Session** session);
void P11Session_retain(P11Session* session);
// Drops one reference and sets the pointer to null; the last one destroys the session, whose code it returns.
CK_RV P11Session_release(P11Session** session);

CK_RV P11Session_lock(P11Session* session, P11Mutex* cookie);
CK_RV P11Session_unlock(P11Session* session, P11Mutex* cookie);

P11Token* P11Session_getToken(P11Session* session);
CK_SESSION_HANDLE P11Session_getHandle(P11Session* session);
CK_RV P11Session_isReadWrite(P11Session* session, CK_BBOOL* readWrite);
CK_RV P11Session_getProgressFunc(P11Session* session, CK_NOTIFY* notify, CK_VOID_PTR* pApplication);

// Makes `next` the session's active operation (the empty value ends it): the previous key reference is
// dropped and the previous find context destroyed unless `next` carries them on. Takes a reference to the
// new key. Under the session lock.
void P11Session_setOperationInlock(P11Session* session, const P11ActiveOperation& next);

// Under the session lock, which the operation steps hold.
CK_RV P11Session_setOperationData(P11Session* session, P11OperationData* data);
CK_RV P11Session_peekOperationData(P11Session* session, P11OperationData** data);
CK_RV P11Session_freeOperationData(P11Session* session);

CK_RV P11Session_login(P11Session* session, CK_USER_TYPE userType, CK_UTF8CHAR* pin, CK_ULONG pinLen);
CK_RV P11Session_logout(P11Session* session);
CK_RV P11Session_doLogin(P11Session* session);
CK_RV P11Session_doLogout(P11Session* session);
CK_RV P11Session_getSessionInfo(P11Session* session, CK_SESSION_INFO* info);
CK_RV P11Session_setPIN(P11Session* session, CK_UTF8CHAR* oldPin, CK_ULONG oldLen, CK_UTF8CHAR* newPin,
                        CK_ULONG newLen);
CK_RV P11Session_initPIN(P11Session* session, CK_UTF8CHAR* pin, CK_ULONG pinLen);
CK_RV P11Session_generateRandom(P11Session* session, CK_BYTE* buffer, CK_ULONG length);
CK_RV P11Session_seedRandom(P11Session* session, CK_BYTE* seed, CK_ULONG length);

CK_RV P11Session_addObject(P11Session* session, P11Obj* obj);
CK_RV P11Session_removeObject(P11Session* session, P11Obj* obj);
CK_RV P11Session_destroyObject(P11Session* session, P11Obj* obj);
// The object with that handle among the session's objects, with a reference for the caller; null if absent.
CK_RV P11Session_findObjectHandle(P11Session* session, CK_OBJECT_HANDLE handle, P11Obj** obj);
CK_RV P11Session_doFindObjects(P11Session* session, P11FindContext* context);

CK_RV P11Session_findObjectsInit(P11Session* session, CK_ATTRIBUTE* templ, CK_ULONG count);
CK_RV P11Session_findObjects(P11Session* session, CK_OBJECT_HANDLE* out, CK_ULONG max, CK_ULONG* found);
CK_RV P11Session_findObjectsFinal(P11Session* session);

// The operation functions (PKCS#11 v2.20 sections 11.8 to 11.12). An Init function takes the key that the
// caller resolved; the session keeps its own reference while the operation is active.
CK_RV P11Session_encryptInit(P11Session* session, CK_MECHANISM* mechanism, P11Obj* key);
CK_RV P11Session_encrypt(P11Session* session, CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out, CK_ULONG* outLen);
CK_RV P11Session_encryptUpdate(P11Session* session, CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out, CK_ULONG* outLen);
CK_RV P11Session_encryptFinal(P11Session* session, CK_BYTE* out, CK_ULONG* outLen);
CK_RV P11Session_decryptInit(P11Session* session, CK_MECHANISM* mechanism, P11Obj* key);
CK_RV P11Session_decrypt(P11Session* session, CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out, CK_ULONG* outLen);
CK_RV P11Session_decryptUpdate(P11Session* session, CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out, CK_ULONG* outLen);
CK_RV P11Session_decryptFinal(P11Session* session, CK_BYTE* out, CK_ULONG* outLen);
CK_RV P11Session_digestInit(P11Session* session, CK_MECHANISM* mechanism);
CK_RV P11Session_digest(P11Session* session, CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out, CK_ULONG* outLen);
CK_RV P11Session_digestUpdate(P11Session* session, CK_BYTE* in, CK_ULONG inLen);
CK_RV P11Session_digestKey(P11Session* session, P11Obj* key);
CK_RV P11Session_digestFinal(P11Session* session, CK_BYTE* out, CK_ULONG* outLen);
CK_RV P11Session_signInit(P11Session* session, P11Obj* key, CK_MECHANISM* mechanism);
CK_RV P11Session_sign(P11Session* session, CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out, CK_ULONG* outLen);
CK_RV P11Session_signUpdate(P11Session* session, CK_BYTE* in, CK_ULONG inLen);
CK_RV P11Session_signFinal(P11Session* session, CK_BYTE* out, CK_ULONG* outLen);
CK_RV P11Session_signRecoverInit(P11Session* session, P11Obj* key, CK_MECHANISM* mechanism);
CK_RV P11Session_signRecover(P11Session* session, CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out, CK_ULONG* outLen);
CK_RV P11Session_verifyInit(P11Session* session, P11Obj* key, CK_MECHANISM* mechanism);
CK_RV P11Session_verify(P11Session* session, CK_BYTE* data, CK_ULONG dataLen, CK_BYTE* signature,
                        CK_ULONG signatureLen);
CK_RV P11Session_verifyUpdate(P11Session* session, CK_BYTE* in, CK_ULONG inLen);
CK_RV P11Session_verifyFinal(P11Session* session, CK_BYTE* signature, CK_ULONG signatureLen);
CK_RV P11Session_verifyRecoverInit(P11Session* session, P11Obj* key, CK_MECHANISM* mechanism);
CK_RV P11Session_verifyRecover(P11Session* session, CK_BYTE* signature, CK_ULONG signatureLen, CK_BYTE* out,
                               CK_ULONG* outLen);

// The digest work behind the digest operations, through the software class's mechanism table
// (mechanisms/P11DigestMechanisms.cpp).
CK_RV P11Session_digestInit_do(P11Session* session, CK_MECHANISM* mechanism);
CK_RV P11Session_digest_do(P11Session* session, CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out, CK_ULONG* outLen);
CK_RV P11Session_digestUpdate_do(P11Session* session, CK_BYTE* in, CK_ULONG inLen);
CK_RV P11Session_digestKey_do(P11Session* session, P11Obj* key);
CK_RV P11Session_digestFinal_do(P11Session* session, CK_BYTE* out, CK_ULONG* outLen);
