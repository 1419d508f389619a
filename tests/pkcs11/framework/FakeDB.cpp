/*
 * Serves the P11DB hooks from the shared fakedb::settings(). P11DB_FindObjects rebuilds the
 * database's object list from settings().storeIds on every call, then passes the search to
 * P11ObjList_findObjects. A handle is drawn only for an object the list reports as new, and
 * objects left unmarked after the merge are destroyed. Hooks that would write to the token answer
 * CKR_TOKEN_WRITE_PROTECTED. Login, PIN, seed and lock hooks succeed without effect, except the SO
 * PIN check, which follows settings().acceptSoPin.
 */
#include "FakeDB.h"

#include <cstring>
#include <new>

#include "pkcs11/framework/P11DB.h"
#include "pkcs11/framework/P11FindContext.h"
#include "pkcs11/framework/P11Obj.h"
#include "pkcs11/framework/P11ObjAttributes.h"
#include "pkcs11/framework/P11ObjList.h"
#include "pkcs11/framework/P11Obj_SW.h"
#include "pkcs11/framework/P11Token.h"

namespace fakedb {
// Because the settings are a function-local static, they exist before the first hook runs and
// every caller shares the one instance.
Settings& settings()
{
    static Settings s;
    return s;
}
} // namespace fakedb

namespace {

// Builds a public certificate object that carries the given CKA_ID and the label set in the
// settings at that moment. It returns null only when construction fails.
P11Obj* makeTokenObject(P11Token* token, const std::string& id)
{
    P11Obj* obj = nullptr;
    if (P11Obj_SW_token_construct(&obj, token) != CKR_OK)
        return nullptr;
    const std::string& label = fakedb::settings().label;
    P11Obj_setUlongValue(obj, CKA_CLASS, CKO_CERTIFICATE);
    P11Obj_setBoolValue(obj, CKA_TOKEN, CK_TRUE);
    P11Obj_setBoolValue(obj, CKA_PRIVATE, CK_FALSE);
    P11Obj_setValue(obj, CKA_ID, id.data(), id.size());
    P11Obj_setValue(obj, CKA_LABEL, label.data(), label.size());
    return obj;
}

} // namespace

// The third argument is ignored. The status of constructing the list becomes the result.
CK_RV P11DB_Initialize(P11DB** record, P11Token* token, const char*)
{
    *record = new P11DB{token, nullptr, nullptr};
    return P11ObjList_construct(&(*record)->tokenObjects);
}

// The objects are destroyed before the list that holds them. The caller's pointer is then nulled
// so that it no longer refers to the freed record.
CK_RV P11DB_Finalize(P11DB** record)
{
    P11ObjList_destroyAllObjects((*record)->tokenObjects);
    P11ObjList_destruct(&(*record)->tokenObjects);
    delete *record;
    *record = nullptr;
    return CKR_OK;
}

// A null buffer is a size query and is answered with 32. Otherwise all *length bytes are filled
// with one fixed value, so every run sees the same seed.
CK_RV P11DB_GetRandomSeed(P11DB*, CK_BYTE* buffer, CK_ULONG* length)
{
    if (buffer == nullptr)
        *length = 32;
    else
        std::memset(buffer, 0x5A, *length);
    return CKR_OK;
}

CK_RV P11DB_FindObjects(P11DB* record, P11FindContext* context)
{
    // The refresh: clear the marks, merge every store object, drop what the store no longer has.
    P11ObjList* list = record->tokenObjects;
    P11ObjList_clearMarks(list);
    for (const std::string& id : fakedb::settings().storeIds) {
        P11Obj* obj = makeTokenObject(record->token, id);
        CK_BBOOL isNew = CK_FALSE;
        // A failed construction or merge ends the refresh with CKR_HOST_MEMORY, and objects merged
        // earlier in the loop stay in the list.
        if (obj == nullptr || P11ObjList_addOrReplaceAndMark(list, obj, &isNew) != CKR_OK)
            return CKR_HOST_MEMORY;
        // Only an object the list reports as new takes a handle from the token.
        if (isNew) {
            CK_ULONG handle = 0;
            P11Token_getNewObjectHandle(record->token, &handle);
            P11Obj_setHandle(obj, handle);
        }
    }
    P11ObjListIterator it;
    P11Obj* gone = nullptr;
    // The loop stops at a non-OK status or a null object. Each popped object is destroyed.
    while (P11ObjList_popUnmarkedObject(list, &it, &gone) == CKR_OK && gone != nullptr)
        P11Obj_destruct(&gone);
    const CK_RV rv = P11ObjList_findObjects(list, context);
    // A failure from the list search takes precedence over the configured findResult.
    return rv != CKR_OK ? rv : fakedb::settings().findResult;
}

CK_RV P11DB_GetLabel(P11DB*, CK_TOKEN_INFO* info)
{
    // The label field is fixed-width, blank-padded and not NUL-terminated, so it is filled with
    // spaces before the 10 bytes of text are copied in.
    std::memset(info->label, ' ', sizeof info->label);
    std::memcpy(info->label, "fake token", 10);
    return CKR_OK;
}

CK_RV P11DB_SetRandomSeed(P11DB*, CK_BYTE*, CK_ULONG) { return CKR_OK; }
CK_RV P11DB_SetLabel(P11DB*, CK_UTF8CHAR*) { return CKR_TOKEN_WRITE_PROTECTED; }
CK_RV P11DB_Login(P11DB*, CK_UTF8CHAR*, CK_ULONG) { return CKR_OK; }
CK_RV P11DB_Logout(P11DB*) { return CKR_OK; }
CK_RV P11DB_IsLoggedIn(P11DB*, CK_BBOOL*, CK_ULONG*) { return CKR_OK; }
CK_RV P11DB_CheckSOPIN(P11DB*, CK_UTF8CHAR*, CK_ULONG)
{
    // This is the only check hook that can fail.
    return fakedb::settings().acceptSoPin ? CKR_OK : CKR_PIN_INCORRECT;
}
CK_RV P11DB_SetSOPIN(P11DB*, CK_UTF8CHAR*, CK_ULONG) { return CKR_TOKEN_WRITE_PROTECTED; }
CK_RV P11DB_InitPIN(P11DB*, CK_UTF8CHAR*, CK_ULONG) { return CKR_OK; }
CK_RV P11DB_SetPIN(P11DB*, CK_UTF8CHAR*, CK_ULONG, CK_UTF8CHAR*, CK_ULONG) { return CKR_OK; }
CK_RV P11DB_Reset(P11DB*, CK_UTF8CHAR*, CK_ULONG, CK_UTF8CHAR*) { return CKR_TOKEN_WRITE_PROTECTED; }
CK_RV P11DB_AddObject(P11DB*, P11Obj*) { return CKR_TOKEN_WRITE_PROTECTED; }
CK_RV P11DB_StoreObject(P11DB*, P11Obj*) { return CKR_TOKEN_WRITE_PROTECTED; }
CK_RV P11DB_RemoveObject(P11DB*, P11Obj*) { return CKR_TOKEN_WRITE_PROTECTED; }
CK_RV P11DB_lockDB(P11DB*, P11Mutex*) { return CKR_OK; }
CK_RV P11DB_unlockDB(P11DB*, P11Mutex*) { return CKR_OK; }
CK_RV P11DB_lock(P11DB*) { return CKR_OK; }
CK_RV P11DB_unlock(P11DB*) { return CKR_OK; }
