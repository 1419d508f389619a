// The token database of the module: a read-only token. Until the certificate store is attached, the store
// holds no objects; every hook that would write to the token refuses, the user login accepts any PIN and the
// security officer can never log in.
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "pkcs11/framework/P11DB.h"
#include "pkcs11/framework/P11ObjList.h"

namespace {

constexpr CK_ULONG kSeedLength = 256;
constexpr char kLabel[] = "Kelvo central server";

CK_RV fillRandom(CK_BYTE* buffer, CK_ULONG length)
{
    CK_ULONG done = 0;
    while (done < length) {
        const ssize_t n = getrandom(buffer + done, length - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return CKR_DEVICE_ERROR;
        done += static_cast<CK_ULONG>(n);
    }
    return CKR_OK;
}

} // namespace

CK_RV P11DB_Initialize(P11DB** record, P11Token* token, const char*)
{
    *record = new (std::nothrow) P11DB{token, nullptr, nullptr};
    if (*record == nullptr)
        return CKR_HOST_MEMORY;
    const CK_RV rv = P11ObjList_construct(&(*record)->tokenObjects);
    if (rv != CKR_OK) {
        delete *record;
        *record = nullptr;
    }
    return rv;
}

CK_RV P11DB_Finalize(P11DB** record)
{
    if (record == nullptr || *record == nullptr)
        return CKR_OK;
    P11ObjList_destroyAllObjects((*record)->tokenObjects);
    P11ObjList_destruct(&(*record)->tokenObjects);
    delete *record;
    *record = nullptr;
    return CKR_OK;
}

CK_RV P11DB_GetRandomSeed(P11DB*, CK_BYTE* buffer, CK_ULONG* length)
{
    if (buffer == nullptr) {
        *length = kSeedLength;
        return CKR_OK;
    }
    return fillRandom(buffer, *length);
}

CK_RV P11DB_SetRandomSeed(P11DB*, CK_BYTE*, CK_ULONG) { return CKR_OK; }

CK_RV P11DB_FindObjects(P11DB* record, P11FindContext* context)
{
    return P11ObjList_findObjects(record->tokenObjects, context);
}

CK_RV P11DB_GetLabel(P11DB*, CK_TOKEN_INFO* info)
{
    std::memset(info->label, ' ', sizeof info->label);
    std::memcpy(info->label, kLabel, sizeof kLabel - 1);
    return CKR_OK;
}

CK_RV P11DB_SetLabel(P11DB*, CK_UTF8CHAR*) { return CKR_TOKEN_WRITE_PROTECTED; }
CK_RV P11DB_Login(P11DB*, CK_UTF8CHAR*, CK_ULONG) { return CKR_OK; }
CK_RV P11DB_Logout(P11DB*) { return CKR_OK; }

CK_RV P11DB_IsLoggedIn(P11DB*, CK_BBOOL* loggedIn, CK_ULONG* userKind)
{
    *loggedIn = CK_TRUE;
    *userKind = 1;
    return CKR_OK;
}

CK_RV P11DB_CheckSOPIN(P11DB*, CK_UTF8CHAR*, CK_ULONG) { return CKR_PIN_INCORRECT; }
CK_RV P11DB_SetSOPIN(P11DB*, CK_UTF8CHAR*, CK_ULONG) { return CKR_TOKEN_WRITE_PROTECTED; }
CK_RV P11DB_InitPIN(P11DB*, CK_UTF8CHAR*, CK_ULONG) { return CKR_TOKEN_WRITE_PROTECTED; }
CK_RV P11DB_SetPIN(P11DB*, CK_UTF8CHAR*, CK_ULONG, CK_UTF8CHAR*, CK_ULONG) { return CKR_TOKEN_WRITE_PROTECTED; }
CK_RV P11DB_Reset(P11DB*, CK_UTF8CHAR*, CK_ULONG, CK_UTF8CHAR*) { return CKR_TOKEN_WRITE_PROTECTED; }
CK_RV P11DB_AddObject(P11DB*, P11Obj*) { return CKR_TOKEN_WRITE_PROTECTED; }
CK_RV P11DB_StoreObject(P11DB*, P11Obj*) { return CKR_TOKEN_WRITE_PROTECTED; }
CK_RV P11DB_RemoveObject(P11DB*, P11Obj*) { return CKR_TOKEN_WRITE_PROTECTED; }
CK_RV P11DB_lockDB(P11DB*, P11Mutex*) { return CKR_OK; }
CK_RV P11DB_unlockDB(P11DB*, P11Mutex*) { return CKR_OK; }
CK_RV P11DB_lock(P11DB*) { return CKR_OK; }
CK_RV P11DB_unlock(P11DB*) { return CKR_OK; }
