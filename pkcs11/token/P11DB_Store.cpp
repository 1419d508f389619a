// The token database of the module: a read-only token whose objects are the certificates of the user's
// store. Every find re-reads the store and refreshes the object list: an object keeps its handle while a
// certificate of the same DER is stored, vanished ones are retired (the framework frees them once no
// operation or find uses them) and new ones get the next handles. Every hook that would write to the token
// refuses, the user login accepts any PIN and the security officer can never log in.
#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QFile>

#include "certificates/CertificateHandler.h"
#include "config/fileconfiguration.h"
#include "crypto/hashers/Sha256.h"
#include "logging/SimpleLogManager.h"
#include "pkcs11/framework/P11DB.h"
#include "pkcs11/framework/P11FindContext.h"
#include "pkcs11/framework/P11Mutex.h"
#include "pkcs11/framework/P11Obj.h"
#include "pkcs11/framework/P11ObjAttributes.h"
#include "pkcs11/framework/P11ObjList.h"
#include "pkcs11/framework/P11Obj_SW.h"
#include "pkcs11/framework/P11Token.h"
#include "pkcs11/token/DecryptionCache.h"
#include "pkcs11/token/P11DB_Store.h"
#include "pkcs11/token/FolderWatch.h"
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

// The configuration and the certificate store, made at the first find and kept for the process, and the
// store's three folders as absolute paths. Used under the token lock, and under the store's own: the token of
// a finalised library may still be refreshed by a call in flight while the next library's token is.
struct StoreAccess {
    FileConfiguration configuration;
    std::unique_ptr<CertificateHandler> handler{CertificateHandler::Instance(&configuration)};
    std::vector<std::string> folders;
    std::string home;   // the home folder the paths were made with
    bool fixed = false; // the paths depend on nothing else
};

// The store's lock. Outside the store, so that it also covers the store's making: a process that forks holds
// it across fork() (TorviStore_holdForFork), and the child then never finds the store half made or locked.
std::mutex storeMutex;

// Under the store's lock.
StoreAccess& storeAccess()
{
    static StoreAccess access;
    return access;
}

// The folders the store reads; under the store's lock. The configured names are the settings that the
// configuration read when it was made, once for the process (the module writes no settings). A leading "~/" stands for the home folder, which the environment may name anew at any time:
// the paths are made again when it changed, and at every find when they depend on the working folder, which
// may change too.
const std::vector<std::string>& storeFolders()
{
    StoreAccess& access = storeAccess();
    const char* variable = std::getenv("HOME"); // read at every find, so without a copy
    const std::string_view home = variable != nullptr ? variable : "";
    if (access.fixed && home == access.home)
        return access.folders;
    const Configuration& configuration = access.configuration;
    access.folders.clear();
    access.home = home;
    access.fixed = home.empty() || home.front() == '/';
    for (const QString& name :
         {configuration.certificateDir(), configuration.caCertificateDir(), configuration.rootCertificateDir()}) {
        access.folders.push_back(
            QFile::encodeName(FileConfiguration::expandDir(name).absolutePath()).toStdString());
        access.fixed = access.fixed && (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1String("~/")));
    }
    return access.folders;
}

// Made at load, as the offer of a class without objects: a lazily made one could be half made when a thread
// forks, and the child would wait for it for ever.
const std::vector<P11Obj*> kNoObjects;

// The listed objects in list order, all of them and by class, for finds; made again after the list changed.
struct Offer {
    std::vector<P11Obj*> all;
    std::unordered_map<CK_OBJECT_CLASS, std::vector<P11Obj*>> byClass;
};

// The database's record: the framework's fields, and beside the list an index of its objects by class and
// CKA_ID, so that a refresh finds what it has without walking the list, and the objects sorted for finds. A
// find over an unchanged store reads and parses nothing: the watch on the store's folders tells that nothing
// changed since the objects were made from them, or, where it cannot, the folders' state equals the one they
// were made from.
struct TorviDB : P11DB {
    std::unordered_map<std::string, P11Obj*> index;
    Offer offer;
    FolderWatch watch;
    bool current = false; // the objects were made from the folders as they were when the watch was armed
    std::string storeState;
};

std::string indexKey(const P11ObjClass* clazz, const ByteArray& id)
{
    std::string key(reinterpret_cast<const char*>(&clazz), sizeof clazz);
    key.append(reinterpret_cast<const char*>(id.data()), id.size());
    return key;
}

// The directory's identity and modification times. The store writes each file through a temporary file
// that it renames, and removes files whole, so every change to the store changes a directory's times.
// File times have the kernel's coarse clock: a change within a few milliseconds of the last one can leave
// them as they were, so a directory changed in the last two seconds is never taken as unchanged.
constexpr time_t kSettledSeconds = 2;

void appendDirectoryState(const std::string& path, time_t now, std::string* state, bool* settled)
{
    state->append(path).push_back('\0');
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return;
    const long long numbers[] = {static_cast<long long>(st.st_dev), static_cast<long long>(st.st_ino),
                                 static_cast<long long>(st.st_mtim.tv_sec), static_cast<long long>(st.st_mtim.tv_nsec),
                                 static_cast<long long>(st.st_ctim.tv_sec), static_cast<long long>(st.st_ctim.tv_nsec)};
    state->append(reinterpret_cast<const char*>(numbers), sizeof numbers);
    if (now - std::max(st.st_mtim.tv_sec, st.st_ctim.tv_sec) < kSettledSeconds)
        *settled = false;
}

// The state of the store's folders, or an empty text when they may still be changing.
std::string storeState(const std::vector<std::string>& folders)
{
    const time_t now = time(nullptr);
    std::string state;
    bool settled = true;
    for (const std::string& folder : folders)
        appendDirectoryState(folder, now, &state, &settled);
    return settled ? state : std::string();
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
        CertificateHandler& store = *storeAccess().handler;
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

// A listed private key whose store file now names another user: the name is no attribute, so the key is
// otherwise the same. The refresh only notes it; the key takes the name after the store's lock is given back.
struct Rename {
    P11Obj* key;
    std::wstring userName;
};

bool namesUser(P11Obj* key, const std::wstring& userName)
{
    Torvi_KEY_PROV_INFO named;
    named.userName = const_cast<wchar_t*>(userName.c_str());
    const bool same = Torvi_KEY_PROV_INFO_sameUser(static_cast<P11Obj_Torvi_PrivateKey*>(key)->info, &named);
    named.userName = nullptr;
    return same;
}

// Each noted key takes its new name under its operation lock, so that an operation running on it (a signature
// that waits for its user's sign-in) ends first and never sees half a change. The caller holds the token's
// lock, which keeps the keys listed, but not the store's: fork() takes that one, and a host's fork() must
// never wait for a person.
CK_RV renameKeys(const std::vector<Rename>& renames)
{
    for (const Rename& rename : renames) {
        P11Mutex opCookie = nullptr;
        P11Mutex attrCookie = nullptr;
        CK_RV rv = P11Obj_lock(rename.key, &opCookie);
        if (rv == CKR_OK)
            rv = P11Obj_lockAttributes(rename.key, &attrCookie);
        if (rv == CKR_OK)
            rv = Torvi_KEY_PROV_INFO_setUserName(static_cast<P11Obj_Torvi_PrivateKey*>(rename.key)->info,
                                                 rename.userName.c_str());
        P11Obj_unlockAttributes(rename.key, &attrCookie);
        P11Obj_unlock(rename.key, &opCookie);
        if (rv != CKR_OK)
            return rv;
    }
    return CKR_OK;
}

// One stored certificate and the classes of the objects it gives.
struct StoredCertificate {
    const char* kind;
    ByteArray der;
    const std::wstring* userName; // for a user certificate
};

// What the certificate gives, in order: a private key, a certificate and a public key for a user's; a
// certificate for an intermediate; a certificate and a trust object for a root.
std::vector<const P11ObjClass*> classesOf(const StoredCertificate& c)
{
    const P11ObjClass* certificate = P11Obj_Torvi_Certificate_GetClass();
    if (c.userName != nullptr)
        return {P11Obj_Torvi_PrivateKey_GetClass(), certificate, P11SWObj_GetClass()};
    if (std::strcmp(c.kind, "root") == 0)
        return {certificate, P11Obj_NetscapeTrust_GetClass()};
    return {certificate};
}

CK_RV construct(const P11ObjClass* clazz, const StoredCertificate& c, P11Obj** obj)
{
    const CK_BYTE* der = c.der.data();
    const CK_ULONG length = c.der.size();
    if (clazz == P11Obj_Torvi_PrivateKey_GetClass())
        return P11Obj_Torvi_PrivateKey_construct(obj, c.userName->c_str(), der, length);
    if (clazz == P11Obj_NetscapeTrust_GetClass())
        return P11Obj_NetscapeTrust_construct(obj, der, length);
    if (clazz == P11SWObj_GetClass())
        return P11Obj_Torvi_PublicKey_construct(obj, der, length);
    return P11Obj_Torvi_Certificate_construct(obj, der, length);
}

// A certificate whose objects cannot be made (it does not parse, or its key is not RSA) is skipped and
// logged; any other failure ends the refresh.
bool skippable(CK_RV rv) { return rv == CKR_ARGUMENTS_BAD || rv == CKR_GENERAL_ERROR; }

// Keeps the objects the index has for the certificate and makes the others: an object keeps its handle for
// as long as a certificate of the same DER is stored; a new one is appended with the next handle. The
// certificate's objects are made together or not at all.
CK_RV refreshCertificate(TorviDB* db, const StoredCertificate& c, std::unordered_set<P11Obj*>* kept,
                         std::vector<Rename>* renames)
{
    const ByteArray id = Sha256::Hash(c.der);
    const std::vector<const P11ObjClass*> classes = classesOf(c);
    std::vector<P11Obj*> listed(classes.size(), nullptr);
    std::vector<P11Obj*> fresh(classes.size(), nullptr);
    const auto destroyFresh = [&] {
        for (P11Obj*& obj : fresh)
            P11Obj_destruct(&obj);
    };
    CK_RV rv = CKR_OK;
    for (std::size_t i = 0; i < classes.size() && rv == CKR_OK; ++i) {
        const auto found = db->index.find(indexKey(classes[i], id));
        if (found != db->index.end())
            listed[i] = found->second;
        else
            rv = construct(classes[i], c, &fresh[i]);
    }
    if (rv != CKR_OK) {
        destroyFresh();
        if (!skippable(rv))
            return rv;
        logger->Error(__LINE__, QString("A stored %1 certificate gives no objects (%2); skipped").arg(c.kind).arg(rv));
        return CKR_OK;
    }
    for (std::size_t i = 0; i < classes.size(); ++i) {
        if (listed[i] != nullptr) {
            if (classes[i] == P11Obj_Torvi_PrivateKey_GetClass() && !namesUser(listed[i], *c.userName))
                renames->push_back({listed[i], *c.userName});
            kept->insert(listed[i]);
            continue;
        }
        P11Obj* obj = fresh[i];
        obj->token = db->token;
        CK_OBJECT_CLASS objectClass = 0;
        rv = P11Obj_getUlongValue(obj, CKA_CLASS, &objectClass);
        if (rv != CKR_OK)
            break;
        P11Obj_setDBID(obj, objectClass); // its class, for finds (see offeredObjects)
        CK_ULONG handle = 0;
        rv = P11Token_getNewObjectHandle(db->token, &handle);
        if (rv != CKR_OK)
            break;
        P11Obj_setHandle(obj, handle);
        rv = P11ObjList_add(db->tokenObjects, obj);
        if (rv != CKR_OK)
            break;
        fresh[i] = nullptr; // the list owns it
        db->index.emplace(indexKey(classes[i], id), obj);
        kept->insert(obj);
    }
    destroyFresh();
    return rv;
}

// Under the store's lock; the keys whose user name changed are noted in `renames`.
CK_RV refresh(TorviDB* db, std::vector<Rename>* renames)
{
    const std::vector<std::string>& folders = storeFolders();
    if (db->current && db->watch.quiet(folders))
        return CKR_OK;
    db->current = false;
    db->watch.arm(folders); // before the folders are looked at: a change from here on is news at the next find
    std::string state = storeState(folders);
    if (!state.empty() && state == db->storeState) {
        db->current = true;
        return CKR_OK;
    }
    StoreContents store;
    CK_RV rv = readStore(&store);
    if (rv != CKR_OK)
        return rv;
    std::unordered_set<P11Obj*> kept;
    for (const MultiCertificate& user : store.users) {
        const std::wstring name = user.getUserName().toStdWString();
        if ((rv = refreshCertificate(db, {"user", user.asByteArray(), &name}, &kept, renames)) != CKR_OK)
            return rv;
    }
    for (const ByteArray& der : store.intermediates) {
        if ((rv = refreshCertificate(db, {"intermediate", der, nullptr}, &kept, renames)) != CKR_OK)
            return rv;
    }
    for (const ByteArray& der : store.roots) {
        if ((rv = refreshCertificate(db, {"root", der, nullptr}, &kept, renames)) != CKR_OK)
            return rv;
    }
    // What the store no longer holds leaves the list and the index; an operation or a find that still uses
    // it keeps it alive until it ends.
    for (P11ObjListEntry& entry : db->tokenObjects->entries)
        entry.mark = kept.count(entry.obj) != 0 ? CK_TRUE : CK_FALSE;
    for (auto it = db->index.begin(); it != db->index.end();)
        it = kept.count(it->second) != 0 ? std::next(it) : db->index.erase(it);
    P11ObjListIterator cursor;
    P11Obj* gone = nullptr;
    while ((rv = P11ObjList_popUnmarkedObject(db->tokenObjects, &cursor, &gone)) == CKR_OK && gone != nullptr)
        P11Obj_destruct(&gone);
    if (rv == CKR_OK) {
        db->storeState.swap(state);
        db->current = true;
    }
    return rv;
}

// The listed objects a find looks at: all of them, or those of one class, in list order. An object's class
// never changes (a refresh merges only objects of one class), so the database keeps it as the object's
// database id and sorts by it whenever the list changed.
const std::vector<P11Obj*>& offeredObjects(TorviDB* db, const CK_OBJECT_CLASS* objectClass)
{
    Offer& offer = db->offer;
    if (db->tokenObjects->changed) {
        offer.all.clear();
        offer.byClass.clear();
        for (const P11ObjListEntry& entry : db->tokenObjects->entries) {
            offer.all.push_back(entry.obj);
            offer.byClass[P11Obj_getDBID(entry.obj)].push_back(entry.obj);
        }
        db->tokenObjects->changed = CK_FALSE;
    }
    if (objectClass == nullptr)
        return offer.all;
    const auto found = offer.byClass.find(*objectClass);
    return found != offer.byClass.end() ? found->second : kNoObjects;
}

// Offers the listed objects to the find, in list order. A template's leading CKA_CLASS entries narrow the
// objects to one class by the database's own sorting, and a template of classes alone, the usual find of a
// host, needs no look at any object.
CK_RV offerObjects(TorviDB* db, P11FindContext* context)
{
    CK_ULONG classEntries = 0;
    CK_OBJECT_CLASS objectClass = 0;
    if (!P11FindContext_leadingClass(context, &classEntries, &objectClass))
        return CKR_OK;
    const std::vector<P11Obj*>& objects = offeredObjects(db, classEntries > 0 ? &objectClass : nullptr);
    if (classEntries == context->count)
        return P11FindContext_addMatches(context, objects.data(), objects.size());
    for (P11Obj* obj : objects) {
        const CK_RV rv = P11FindContext_checkObject(context, obj);
        if (rv != CKR_OK)
            return rv;
    }
    return CKR_OK;
}

} // namespace

CK_RV P11DB_Initialize(P11DB** record, P11Token* token, const char*)
{
    TorviDB* db = new (std::nothrow) TorviDB;
    if (db == nullptr)
        return CKR_HOST_MEMORY;
    db->token = token;
    db->tokenObjects = nullptr;
    db->moreTokenObjects = nullptr;
    const CK_RV rv = P11ObjList_construct(&db->tokenObjects);
    if (rv != CKR_OK) {
        delete db;
        return rv;
    }
    *record = db;
    return CKR_OK;
}

CK_RV P11DB_Finalize(P11DB** record)
{
    if (record == nullptr || *record == nullptr)
        return CKR_OK;
    cache.Clear(); // the last decrypted result does not outlive the library's use
    P11ObjList_destroyAllObjects((*record)->tokenObjects);
    P11ObjList_destruct(&(*record)->tokenObjects);
    delete static_cast<TorviDB*>(*record);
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
    TorviDB* db = static_cast<TorviDB*>(record);
    try {
        std::vector<Rename> renames;
        CK_RV rv = CKR_OK;
        {
            const std::lock_guard<std::mutex> storeLock(storeMutex);
            rv = refresh(db, &renames);
        }
        const CK_RV renamed = renameKeys(renames);
        if (renamed != CKR_OK) { // the next find refreshes again
            db->current = false;
            db->storeState.clear();
        }
        if (rv == CKR_OK)
            rv = renamed;
        return rv != CKR_OK ? rv : offerObjects(db, context);
    } catch (const std::bad_alloc&) {
        return CKR_HOST_MEMORY;
    }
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
// No lock is needed: the objects are read-only (every write to one is refused before it is made), and only
// P11DB_FindObjects changes them, under the token's lock.
CK_RV P11DB_lockDB(P11DB*, P11Mutex*) { return CKR_OK; }
CK_RV P11DB_unlockDB(P11DB*, P11Mutex*) { return CKR_OK; }
CK_RV P11DB_lock(P11DB*) { return CKR_OK; }
CK_RV P11DB_unlock(P11DB*) { return CKR_OK; }

void TorviStore_holdForFork() { storeMutex.lock(); }
void TorviStore_releaseAfterFork() { storeMutex.unlock(); }
