// The token database of the module: a read-only token whose objects are the certificates of the user's
// store. Every find re-reads the store and refreshes the object list: an object keeps its handle while a
// certificate of the same DER is stored, vanished ones are retired (the framework frees them once no
// operation or find uses them) and new ones get the next handles. Every hook that would write to the token
// refuses, the user login accepts any PIN and the security officer can never log in.
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "certificates/CertificateHandler.h"
#include "config/fileconfiguration.h"
#include "logging/SimpleLogManager.h"
#include "pkcs11/framework/P11DB.h"
#include "pkcs11/framework/P11Mutex.h"
#include "pkcs11/framework/P11Obj.h"
#include "pkcs11/framework/P11ObjList.h"
#include "pkcs11/framework/P11Token.h"
#include "pkcs11/token/DecryptionCache.h"
#include "pkcs11/token/Torvi_certobjects.h"
#include "pkcs11/token/Torvi_privatekey.h"

namespace {

Qoz::Torvi::Logging::ITorviLogger* const logger =
    Qoz::Torvi::Logging::SimpleLogManager::GetInstance().GetLogger("pkcs11/token/P11DB_Store.cpp");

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

// The configuration and the certificate store, made at the first find and kept for the process; used under
// the token lock only.
CertificateHandler& certificateStore()
{
    static FileConfiguration configuration;
    static const std::unique_ptr<CertificateHandler> store(CertificateHandler::Instance(&configuration));
    return *store;
}

// A copy of the store's three lists after a reload.
struct StoreContents {
    QList<MultiCertificate> users;
    QList<ByteArray> intermediates;
    QList<ByteArray> roots;
};

CK_RV readStore(StoreContents* contents)
{
    try {
        CertificateHandler& store = certificateStore();
        store.loadClientCertificates();
        contents->users = store.certificates();
        contents->intermediates = store.intermediateCaCertificates();
        contents->roots = store.rootCaCertificates();
        return CKR_OK;
    } catch (const std::bad_alloc&) {
        return CKR_HOST_MEMORY;
    } catch (const std::exception& e) {
        logger->Error(__LINE__, QString("Could not read the certificate store: %1").arg(e.what()));
        return CKR_DEVICE_ERROR;
    }
}

// The list's private key for the same certificate as the fresh one, when its user name differs: the user
// name is no attribute, so the list's merge would take the two for equal. The listed key takes the fresh
// key's provider info under its operation lock, so that a running operation ends first.
CK_RV updateKeyProvider(P11ObjList* list, P11Obj* fresh)
{
    auto* freshKey = static_cast<P11Obj_Torvi_PrivateKey*>(fresh);
    CK_ATTRIBUTE* freshId = nullptr;
    if (P11Obj_peekAttribute(fresh, CKA_ID, &freshId) != CKR_OK || freshId == nullptr)
        return CKR_OK;
    for (const P11ObjListEntry& entry : list->entries) {
        if (entry.obj->clazz != fresh->clazz)
            continue;
        auto* listed = static_cast<P11Obj_Torvi_PrivateKey*>(entry.obj);
        CK_BBOOL sameId = CK_FALSE;
        if (P11Obj_compare(listed, freshId, &sameId) != CKR_OK || !sameId)
            continue;
        if (Torvi_KEY_PROV_INFO_sameUser(listed->info, freshKey->info))
            return CKR_OK;
        P11Mutex opCookie = nullptr;
        P11Mutex attrCookie = nullptr;
        CK_RV rv = P11Obj_lock(listed, &opCookie);
        if (rv == CKR_OK)
            rv = P11Obj_lockAttributes(listed, &attrCookie);
        if (rv == CKR_OK)
            std::swap(listed->info, freshKey->info);
        P11Obj_unlockAttributes(listed, &attrCookie);
        P11Obj_unlock(listed, &opCookie);
        return rv;
    }
    return CKR_OK;
}

// Objects made from one certificate, merged into the list together or not at all.
class Batch {
public:
    ~Batch()
    {
        for (CK_ULONG i = 0; i < count_; ++i)
            P11Obj_destruct(&objects_[i]);
    }
    // Appends the object that `make` constructs; false when it fails.
    template <typename Make> bool add(Make make)
    {
        P11Obj* obj = nullptr;
        rv = make(&obj);
        if (rv == CKR_OK)
            objects_[count_++] = obj;
        return rv == CKR_OK;
    }
    // Merges every object: an object of the same class and CKA_ID already listed takes the fresh one's
    // attributes and keeps its handle; a new one gets the next handle.
    CK_RV merge(P11DB* record)
    {
        for (CK_ULONG i = 0; i < count_; ++i) {
            P11Obj*& obj = objects_[i];
            obj->token = record->token;
            P11Obj* fresh = obj;
            obj = nullptr; // the list owns or destroys it from here
            CK_RV result = fresh->clazz == P11Obj_Torvi_PrivateKey_GetClass()
                               ? updateKeyProvider(record->tokenObjects, fresh)
                               : CKR_OK;
            if (result != CKR_OK) {
                P11Obj_destruct(&fresh);
                return result;
            }
            CK_BBOOL isNew = CK_FALSE;
            result = P11ObjList_addOrReplaceAndMark(record->tokenObjects, fresh, &isNew);
            if (result == CKR_OK && isNew) {
                CK_ULONG handle = 0;
                result = P11Token_getNewObjectHandle(record->token, &handle);
                P11Obj_setHandle(fresh, handle);
            }
            if (result != CKR_OK)
                return result;
        }
        return CKR_OK;
    }
    CK_RV rv = CKR_OK;

private:
    P11Obj* objects_[3] = {}; // at most a private key, a certificate and a public key
    CK_ULONG count_ = 0;
};

// A certificate whose objects cannot be made (it does not parse, or its key is not RSA) is skipped and
// logged; any other failure ends the refresh.
bool skippable(CK_RV rv) { return rv == CKR_ARGUMENTS_BAD || rv == CKR_GENERAL_ERROR; }

template <typename Fill> CK_RV makeAndMerge(P11DB* record, const char* kind, Fill fill)
{
    Batch batch;
    if (!fill(batch)) {
        if (!skippable(batch.rv))
            return batch.rv;
        logger->Error(__LINE__, QString("A stored %1 certificate gives no objects (%2); skipped")
                                    .arg(kind)
                                    .arg(batch.rv));
        return CKR_OK;
    }
    return batch.merge(record);
}

CK_RV refresh(P11DB* record)
{
    StoreContents store;
    CK_RV rv = readStore(&store);
    if (rv != CKR_OK)
        return rv;
    P11ObjList_clearMarks(record->tokenObjects);
    for (const MultiCertificate& user : store.users) {
        const std::wstring name = user.getUserName().toStdWString();
        const ByteArray der = user.asByteArray();
        rv = makeAndMerge(record, "user", [&](Batch& b) {
            return b.add([&](P11Obj** o) { return P11Obj_Torvi_PrivateKey_construct(o, name.c_str(), der.data(), der.size()); }) &&
                   b.add([&](P11Obj** o) { return P11Obj_Torvi_Certificate_construct(o, der.data(), der.size()); }) &&
                   b.add([&](P11Obj** o) { return P11Obj_Torvi_PublicKey_construct(o, der.data(), der.size()); });
        });
        if (rv != CKR_OK)
            return rv;
    }
    for (const ByteArray& der : store.intermediates) {
        rv = makeAndMerge(record, "intermediate", [&](Batch& b) {
            return b.add([&](P11Obj** o) { return P11Obj_Torvi_Certificate_construct(o, der.data(), der.size()); });
        });
        if (rv != CKR_OK)
            return rv;
    }
    for (const ByteArray& der : store.roots) {
        rv = makeAndMerge(record, "root", [&](Batch& b) {
            return b.add([&](P11Obj** o) { return P11Obj_Torvi_Certificate_construct(o, der.data(), der.size()); }) &&
                   b.add([&](P11Obj** o) { return P11Obj_NetscapeTrust_construct(o, der.data(), der.size()); });
        });
        if (rv != CKR_OK)
            return rv;
    }
    // What the store no longer holds leaves the list; an operation or a find that still uses it keeps it
    // alive until it ends.
    P11ObjListIterator cursor;
    P11Obj* gone = nullptr;
    while ((rv = P11ObjList_popUnmarkedObject(record->tokenObjects, &cursor, &gone)) == CKR_OK && gone != nullptr)
        P11Obj_destruct(&gone);
    return rv;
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
    cache.Clear(); // the last decrypted result does not outlive the library's use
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
    CK_RV rv = CKR_OK;
    try {
        rv = refresh(record);
    } catch (const std::bad_alloc&) {
        rv = CKR_HOST_MEMORY;
    }
    return rv != CKR_OK ? rv : P11ObjList_findObjects(record->tokenObjects, context);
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
