// The server-held private key: signing (PKCS#1 v1.5, raw, PSS; hashed here or by the caller), decryption
// (PKCS#1 v1.5, raw, OAEP) and unwrapping, each ending in one run of the RSA program. The mechanisms'
// parameters, length rules and encodings are those of the software keys (P11RsaSharedSteps.h), whose checks
// all run before the private-key operation: a wrong call or a size query never asks the user to sign in.
#include "pkcs11/token/Torvi_privatekey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cpp_modules/CurrentFileName.h"
#include "crypto/constant_time.h"
#include "crypto/hashers/Sha256.h"
#include "logging/SimpleLogManager.h"
#include "pkcs11/framework/P11ObjAttributes.h"
#include "pkcs11/framework/P11OperationData.h"
#include "pkcs11/framework/P11Session.h"
#include "pkcs11/framework/mechanisms/P11Mechanism.h"
#include "pkcs11/framework/mechanisms/P11RsaSharedSteps.h"
#include "pkcs11/token/DecryptionCache.h"
#include "pkcs11/token/Torvi_RsaProgram.h"

namespace {

Qoz::Torvi::Logging::ITorviLogger* const logger =
    Qoz::Torvi::Logging::SimpleLogManager::GetInstance().GetLogger("Torvi_privatekey");

// Length of a certificate id in bytes, which is the size of a SHA-256 digest; setX509Certificate
// refuses a hash of any other size, and copyKey and runProgram read exactly this many bytes.
constexpr CK_ULONG kCertificateIdLength = 32;
// It begins with a slash, so appending it to a directory path without a trailing separator names a
// file inside that directory.
const char kProgramName[] = "/KelvoPerformRsa";

// An unchecked downcast: rsaDecrypt uses it only after comparing the class pointer, and copyKey
// only after requiring the target's class to equal the source's.
P11Obj_Torvi_PrivateKey* privateKey(P11Obj* obj) { return static_cast<P11Obj_Torvi_PrivateKey*>(obj); }

// ---- the key's modulus ----

struct Modulus {
    // Points at the stored attribute's own buffer rather than a copy, so it lasts only as long as
    // that attribute's value.
    const CK_BYTE* bytes = nullptr;
    CK_ULONG length = 0; // k
};

// Fetches CKA_MODULUS without copying it. A failed peek passes on its own error, and an empty
// modulus becomes CKR_TEMPLATE_INCOMPLETE, so a size query never answers k = 0.
CK_RV modulusOf(P11Obj* obj, Modulus* modulus)
{
    CK_ATTRIBUTE* stored = nullptr;
    const CK_RV rv = P11Obj_peekAttribute(obj, CKA_MODULUS, &stored);
    if (rv != CKR_OK)
        return rv;
    if (stored == nullptr || stored->ulValueLen == 0)
        return CKR_TEMPLATE_INCOMPLETE;
    modulus->bytes = static_cast<const CK_BYTE*>(stored->pValue);
    modulus->length = stored->ulValueLen;
    return CKR_OK;
}

// Whether the big-endian input, taken as a number, lies below the modulus.
bool belowModulus(const CK_BYTE* in, CK_ULONG inLen, const Modulus& n)
{
    // Leading zero bytes carry no value. For example, a 257-byte input starting with one zero,
    // against a 256-byte modulus, leaves 256 significant bytes and falls through to the byte
    // comparison. An empty input counts as zero.
    CK_ULONG skip = 0;
    while (skip < inLen && in[skip] == 0)
        ++skip;
    const CK_ULONG significant = inLen - skip;
    // When the counts of significant bytes differ, the shorter number is the smaller: 255
    // significant bytes against k = 256 is below.
    if (significant != n.length)
        return significant < n.length;
    // With equal lengths, big-endian bytes compare like the numbers they form, and an input equal
    // to the modulus (memcmp 0) is not below it.
    return std::memcmp(in + skip, n.bytes, n.length) < 0;
}

// ---- operations ----

// The hashes of the key's PSS signatures, of the data and of the mask.
constexpr P11RsaHashes kPssHashes = P11RsaHashes_of(HASH_SHA1) | P11RsaHashes_of(HASH_SHA256) |
                                    P11RsaHashes_of(HASH_SHA384) | P11RsaHashes_of(HASH_SHA512);

// The object and session go unused; the shared step reads the mechanism's parameters against
// kPssHashes, the only hashes accepted for PSS data and mask.
CK_RV signInitStep(const P11Mechanism& row, P11Obj*, P11Session*, CK_MECHANISM* mechanism, P11OperationData* data)
{
    return P11Rsa_signInit(row, mechanism, kPssHashes, data);
}

// A flag that cannot be read returns the reading error; only a readable CK_FALSE yields
// CKR_KEY_FUNCTION_NOT_PERMITTED.
CK_RV requirePermission(P11Obj* obj, CK_ATTRIBUTE_TYPE permission)
{
    CK_BBOOL allowed = CK_FALSE;
    const CK_RV rv = P11Obj_getBoolValue(obj, permission, &allowed);
    if (rv != CKR_OK)
        return rv;
    return allowed ? CKR_OK : CKR_KEY_FUNCTION_NOT_PERMITTED;
}

// Stops at the first failure, so the key type is read only when the class was read.
CK_RV readClassAndType(P11Obj* obj, CK_OBJECT_CLASS* objectClass, CK_KEY_TYPE* keyType)
{
    CK_RV rv = P11Obj_getUlongValue(obj, CKA_CLASS, objectClass);
    return rv != CKR_OK ? rv : P11Obj_getUlongValue(obj, CKA_KEY_TYPE, keyType);
}

// Unwrapping decrypts without touching the session's operation data: the session may be running another
// operation.
CK_RV unwrapKeyStep(const P11Mechanism&, P11Obj* obj, P11Session* session, CK_MECHANISM* mechanism,
                    CK_BYTE* wrapped, CK_ULONG wrappedLen, P11Obj* newKey)
{
    // The checks run in order (permission, then class and key type, then the OAEP label), and all
    // of them come before anything reaches the RSA program.
    CK_RV rv = requirePermission(obj, CKA_UNWRAP);
    if (rv != CKR_OK)
        return rv;
    CK_OBJECT_CLASS objectClass = 0;
    CK_KEY_TYPE keyType = 0;
    rv = readClassAndType(obj, &objectClass, &keyType);
    if (rv != CKR_OK)
        return rv;
    if (objectClass != CKO_PRIVATE_KEY || keyType != CKK_RSA)
        return CKR_UNWRAPPING_KEY_TYPE_INCONSISTENT;
    // Only OAEP carries a label; for the other mechanisms the label stays null with length 0.
    P11RsaDecryption decryption{mechanism->mechanism, nullptr, 0};
    if (decryption.mechanism == CKM_RSA_PKCS_OAEP &&
        (rv = P11Rsa_oaepParameter(mechanism, &decryption.label, &decryption.labelLength)) != CKR_OK)
        return rv;
    // The shared decryption runs twice: the first pass, with no output buffer, learns the length,
    // and the second fills a buffer of that size and leaves the plaintext's real size in length.
    CK_ULONG length = 0;
    rv = P11Rsa_decrypt(Torvi_RSA_decrypt, obj, session, decryption, wrapped, wrappedLen, nullptr, &length);
    if (rv != CKR_OK)
        return rv;
    std::vector<CK_BYTE> value(length);
    // Wipes the plaintext key on every way out of the function, failures included.
    ct::WipeOnExit<std::vector<CK_BYTE>> wipe(value); // the unwrapped key
    rv = P11Rsa_decrypt(Torvi_RSA_decrypt, obj, session, decryption, wrapped, wrappedLen, value.data(), &length);
    if (rv == CKR_OK)
        rv = decryption.mechanism == CKM_RSA_X_509 ? P11Obj_setKeyValue(newKey, value.data(), length, CK_FALSE)
                                                   : P11Obj_setValue(newKey, CKA_VALUE, value.data(), length);
    // The new key is marked CKO_SECRET_KEY only after its value was stored, and a failure at any
    // step returns that step's code.
    if (rv == CKR_OK)
        rv = P11Obj_setUlongValue(newKey, CKA_CLASS, CKO_SECRET_KEY);
    return rv;
}

// ---- the mechanism table ----

const P11MechanismSteps kSteps = [] {
    // Every sign-family step is instantiated with Torvi_RSA_decrypt, so signing, recovering and
    // decrypting all end in the same private-key call; signFinal wraps this very sign step.
    constexpr auto sign = P11Rsa_signStep<Torvi_RSA_decrypt>;
    P11MechanismSteps steps{};
    steps.signInit = signInitStep;
    steps.sign = sign;
    steps.signUpdate = P11Rsa_hashUpdate;
    steps.signFinal = P11Rsa_signFinalStep<sign>;
    // Sign-recover reuses the sign init and sign steps; only the CKM_RSA_X_509 row lists
    // CKF_SIGN_RECOVER.
    steps.signRecoverInit = signInitStep;
    steps.signRecover = sign;
    steps.decryptInit = P11Rsa_cipherInit;
    steps.decrypt = P11Rsa_decryptStep<Torvi_RSA_decrypt>;
    steps.unwrapKey = unwrapKeyStep;
    return steps;
}();

// Every row admits only RSA keys, and each decrypting row also allows unwrapping.
constexpr P11KeyTypes kRsa = P11_keyTypeBit(CKK_RSA);
constexpr CK_FLAGS kDecrypt = CKF_DECRYPT | CKF_UNWRAP;
// PSS and OAEP rows demand a parameter exactly the size of the matching PKCS#11 parameter struct.
constexpr auto kPss = P11Mechanism_parameterOfLength<sizeof(CK_RSA_PKCS_PSS_PARAMS)>;
constexpr auto kOaep = P11Mechanism_parameterOfLength<sizeof(CK_RSA_PKCS_OAEP_PARAMS)>;
using Kind = P11OperationDataKind;

// What the server-held key does; the hash of a hashing mechanism runs in the module.
const P11Mechanism kRows[] = {
    {CKM_RSA_PKCS, CKF_SIGN | kDecrypt, P11Mechanism_noParameter, kRsa, Kind::simple, 0, &kSteps},
    {CKM_RSA_X_509, CKF_SIGN | CKF_SIGN_RECOVER | kDecrypt, P11Mechanism_noParameter, kRsa, Kind::simple, 0,
     &kSteps},
    {CKM_RSA_PKCS_OAEP, kDecrypt, kOaep, kRsa, Kind::RSA_OAEP, 0, &kSteps},
    {CKM_SHA1_RSA_PKCS, CKF_SIGN, P11Mechanism_noParameter, kRsa, Kind::hashmech, HASH_SHA1, &kSteps},
    {CKM_SHA256_RSA_PKCS, CKF_SIGN, P11Mechanism_noParameter, kRsa, Kind::hashmech, HASH_SHA256, &kSteps},
    {CKM_SHA384_RSA_PKCS, CKF_SIGN, P11Mechanism_noParameter, kRsa, Kind::hashmech, HASH_SHA384, &kSteps},
    {CKM_SHA512_RSA_PKCS, CKF_SIGN, P11Mechanism_noParameter, kRsa, Kind::hashmech, HASH_SHA512, &kSteps},
    {CKM_RSA_PKCS_PSS, CKF_SIGN, kPss, kRsa, Kind::RSA_PSS, 0, &kSteps},
    {CKM_SHA1_RSA_PKCS_PSS, CKF_SIGN, kPss, kRsa, Kind::RSA_PSS, HASH_SHA1, &kSteps},
    {CKM_SHA256_RSA_PKCS_PSS, CKF_SIGN, kPss, kRsa, Kind::RSA_PSS, HASH_SHA256, &kSteps},
    {CKM_SHA384_RSA_PKCS_PSS, CKF_SIGN, kPss, kRsa, Kind::RSA_PSS, HASH_SHA384, &kSteps},
    {CKM_SHA512_RSA_PKCS_PSS, CKF_SIGN, kPss, kRsa, Kind::RSA_PSS, HASH_SHA512, &kSteps},
};
// The row count comes from the array's size, so a row added to kRows needs no change here.
constexpr P11MechanismRows kTable{kRows, sizeof kRows / sizeof kRows[0]};

// These nine functions only bind kTable to the framework's generic dispatchers, which choose the
// row and step for the session's mechanism.
CK_RV decryptInit(P11Obj* obj, P11Session* session, CK_MECHANISM* mechanism)
{
    return P11Mechanism_decryptInit(kTable, obj, session, mechanism);
}
CK_RV decrypt(P11Obj* obj, P11Session* session, CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out, CK_ULONG* outLen)
{
    return P11Mechanism_decrypt(kTable, obj, session, in, inLen, out, outLen);
}
CK_RV signInit(P11Obj* obj, P11Session* session, CK_MECHANISM* mechanism)
{
    return P11Mechanism_signInit(kTable, obj, session, mechanism);
}
CK_RV sign(P11Obj* obj, P11Session* session, CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out, CK_ULONG* outLen)
{
    return P11Mechanism_sign(kTable, obj, session, in, inLen, out, outLen);
}
CK_RV signUpdate(P11Obj* obj, P11Session* session, CK_BYTE* in, CK_ULONG inLen)
{
    return P11Mechanism_signUpdate(kTable, obj, session, in, inLen);
}
CK_RV signFinal(P11Obj* obj, P11Session* session, CK_BYTE* out, CK_ULONG* outLen)
{
    return P11Mechanism_signFinal(kTable, obj, session, out, outLen);
}
CK_RV signRecoverInit(P11Obj* obj, P11Session* session, CK_MECHANISM* mechanism)
{
    return P11Mechanism_signRecoverInit(kTable, obj, session, mechanism);
}
CK_RV signRecover(P11Obj* obj, P11Session* session, CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out, CK_ULONG* outLen)
{
    return P11Mechanism_signRecover(kTable, obj, session, in, inLen, out, outLen);
}
CK_RV unwrapKey(P11Obj* obj, P11Session* session, CK_MECHANISM* mechanism, CK_BYTE* wrapped, CK_ULONG wrappedLen,
                P11Obj* newKey)
{
    return P11Mechanism_unwrapKey(kTable, obj, session, mechanism, wrapped, wrappedLen, newKey);
}

// ---- the class ----

// A class slot that lets no exception (an allocation failure) out into the framework's C interface.
template <auto Op> struct NoThrow;
// The partial specialization deduces the parameter types from the function pointer, so call takes
// the wrapped function's exact signature; bad_alloc becomes CKR_HOST_MEMORY and any other
// exception CKR_GENERAL_ERROR.
template <typename... Args, CK_RV (*Op)(Args...)> struct NoThrow<Op> {
    static CK_RV call(Args... args)
    {
        try {
            return Op(args...);
        } catch (const std::bad_alloc&) {
            return CKR_HOST_MEMORY;
        } catch (...) {
            return CKR_GENERAL_ERROR;
        }
    }
};

// Builds a complete new info first and installs it in the target only when every step has
// succeeded, the copy of the stored attributes included. On failure the new info is freed and the
// target keeps its old info, and a source without info yields an empty one.
CK_RV copyKey(P11Obj* source, P11Obj* target)
{
    if (source == nullptr || target == nullptr || target->clazz != source->clazz)
        return CKR_ARGUMENTS_BAD;
    const Torvi_KEY_PROV_INFO* from = privateKey(source)->info;
    Torvi_KEY_PROV_INFO* info = nullptr;
    CK_RV rv = Torvi_KEY_PROV_INFO_construct(&info);
    if (rv == CKR_OK && from != nullptr)
        rv = Torvi_KEY_PROV_INFO_setUserName(info, from->userName);
    if (rv == CKR_OK && from != nullptr && from->certificateId != nullptr) {
        // A certificate id is kCertificateIdLength bytes, so exactly that many are copied.
        info->certificateId = new (std::nothrow) CK_BYTE[kCertificateIdLength];
        if (info->certificateId == nullptr)
            rv = CKR_HOST_MEMORY;
        else
            std::memcpy(info->certificateId, from->certificateId, kCertificateIdLength);
    }
    if (rv == CKR_OK)
        rv = P11Obj_Torvi_copyStored(source, target);
    if (rv != CKR_OK) {
        Torvi_KEY_PROV_INFO_destruct(&info);
        return rv;
    }
    // The target's old info is freed just before the new one replaces it; destruct accepts a null
    // info.
    Torvi_KEY_PROV_INFO_destruct(&privateKey(target)->info);
    privateKey(target)->info = info;
    return CKR_OK;
}

// Starts from the shared stored-object class and overrides slots; destruct and copy are set
// directly, while each operation slot goes through NoThrow.
const P11ObjClass kPrivateKeyClass = [] {
    P11ObjClass c = P11Obj_Torvi_storedClass("P11Obj_Torvi_PrivateKey");
    c.destruct = P11Obj_Torvi_PrivateKey_destruct;
    c.copy = copyKey;
    c.decryptInit = NoThrow<decryptInit>::call;
    c.decrypt = NoThrow<decrypt>::call;
    c.signInit = NoThrow<signInit>::call;
    c.sign = NoThrow<sign>::call;
    c.signUpdate = NoThrow<signUpdate>::call;
    c.signFinal = NoThrow<signFinal>::call;
    c.signRecoverInit = NoThrow<signRecoverInit>::call;
    c.signRecover = NoThrow<signRecover>::call;
    c.unwrapKey = NoThrow<unwrapKey>::call;
    return c;
}();

// ---- the RSA program ----

QString programPath()
{
    // The program is looked for beside the file that CurrentFileName reports, not in the working
    // directory.
    const QDir directory = QFileInfo(CurrentFileName::getCurrentFileName()).absoluteDir();
    logger->Trace(__LINE__, "Current file dir is: " + directory.path());
    return directory.path() + kProgramName;
}

// What the program's run gives: its result, or the code of why there is none.
CK_RV runProgram(const Torvi_KEY_PROV_INFO* info, const CK_BYTE* in, CK_ULONG inLen, CK_ULONG resultLength,
                 std::vector<uint8_t>* result)
{
    logger->Trace(__LINE__, "Preparing to invoke KelvoPerformRsa");
    // The program takes three arguments in this order: the user argument, the certificate id in
    // hex and the input in hex.
    const std::vector<std::string> arguments = {
        TorviRsaProgram_userArgument(info->userName),
        TorviRsaProgram_hexArgument(info->certificateId, kCertificateIdLength),
        TorviRsaProgram_hexArgument(in, inLen),
    };
    const QString path = programPath();
    logger->Trace(__LINE__, QString("Executing KelvoPerformRsa with the following arguments: %1 \"%2\" %3 %4")
                                .arg(path, QString::fromStdString(arguments[0]), QString::fromStdString(arguments[1]),
                                     QString::fromStdString(arguments[2])));
    TorviRsaProgramRun run = TorviRsaProgram_run(QFile::encodeName(path).toStdString(), arguments);
    // Failed and Signalled map to CKR_DEVICE_ERROR and NotStarted to CKR_FUNCTION_CANCELED; only
    // Exited goes on to read the output.
    switch (run.outcome) {
    case TorviRsaProgramRun::Failed:
        logger->Error(__LINE__, QString("Could not run KelvoPerformRsa: %1").arg(run.detail));
        return CKR_DEVICE_ERROR;
    case TorviRsaProgramRun::Signalled:
        logger->Error(__LINE__,
                      QString("An error occured while trying to close pipe after executing KelvoPerformRsa: %1")
                          .arg(run.detail));
        return CKR_DEVICE_ERROR;
    case TorviRsaProgramRun::NotStarted:
        logger->Error(__LINE__, QString("KelvoPerformRsa could not be started: %1").arg(run.detail));
        return CKR_FUNCTION_CANCELED;
    case TorviRsaProgramRun::Exited:
        break;
    }
    logger->Trace(__LINE__, "Closed KelvoPerformRsa pipe");
    const ct::WipeOnExit<std::string> wipeOutput(run.output); // the answer's digits are the result
    // An overlong output, or one that does not parse as an answer of resultLength bytes, gives
    // CKR_FUNCTION_CANCELED.
    if (run.overlong || !TorviRsaProgram_parseAnswer(run.output, resultLength, result)) {
        // An output that begins like an answer may hold a decrypted block: only its length is logged.
        const bool answerLike = run.output.compare(0, 2, "00") == 0;
        // Any other output is logged as text, cut to its first 512 characters.
        const QString shown = answerLike ? QString("(%1 characters)").arg(run.output.size())
                                         : QString::fromLatin1(run.output.data(),
                                                               static_cast<int>(std::min<std::size_t>(run.output.size(), 512)));
        logger->Error(__LINE__, "KelvoPerformRsa returned an error. hexOutput = " + shown);
        return CKR_FUNCTION_CANCELED;
    }
    return CKR_OK;
}

// Checks in order: a key is present, it has the right class and is CKO_PRIVATE_KEY, the arguments
// have the right shape, it has provider info with a certificate id, and it has a modulus. Only
// then come the size query, the buffer size and the input range.
CK_RV rsaDecrypt(P11Session*, P11Obj* key, const CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out, CK_ULONG* outLen)
{
    if (key == nullptr)
        return CKR_KEY_NEEDED;
    CK_OBJECT_CLASS objectClass = 0;
    // This class pointer comparison is what makes the downcast in privateKey valid below.
    if (key->clazz != &kPrivateKeyClass || P11Obj_getUlongValue(key, CKA_CLASS, &objectClass) != CKR_OK ||
        objectClass != CKO_PRIVATE_KEY)
        return CKR_KEY_TYPE_INCONSISTENT;
    // A null input is allowed only with length zero, and a null outLen leaves nowhere to answer.
    if ((in == nullptr && inLen != 0) || outLen == nullptr)
        return CKR_MECHANISM_PARAM_INVALID;
    const Torvi_KEY_PROV_INFO* info = privateKey(key)->info;
    if (info == nullptr || info->certificateId == nullptr)
        return CKR_KEY_TYPE_INCONSISTENT;
    Modulus n;
    CK_RV rv = modulusOf(key, &n);
    if (rv != CKR_OK)
        return rv;
    // A size query answers k (256 for a 2048-bit key) without running the program.
    if (out == nullptr) {
        *outLen = n.length;
        return CKR_OK;
    }
    // The result is exactly k bytes: a shorter buffer, or an input that is no number below the modulus,
    // is answered before anyone is asked to sign in.
    if (*outLen < n.length) {
        *outLen = n.length;
        return CKR_BUFFER_TOO_SMALL;
    }
    if (!belowModulus(in, inLen, n))
        return CKR_DATA_INVALID;

    // The cache is keyed by certificate id and the exact input bytes, so the same input under
    // another certificate runs the program again.
    const std::vector<uint8_t> id(info->certificateId, info->certificateId + kCertificateIdLength);
    const std::vector<uint8_t> input(in, in + inLen);
    std::vector<uint8_t> result;
    // A cache hit skips the program, so no sign-in is asked for.
    if (cache.TryLookUp(id, input, &result)) {
        logger->Trace(__LINE__, "Using cached decryption result");
    } else {
        rv = runProgram(info, in, inLen, n.length, &result);
        if (rv != CKR_OK)
            return rv;
        // Only a successful run is cached; a failure has already returned.
        cache.Insert(id, input, result);
        logger->Trace(__LINE__, "KelvoPerformRsa output inserted into cache successfully");
    }
    std::memcpy(out, result.data(), result.size());
    *outLen = result.size();
    // Clears the local copy before the vector frees its memory.
    explicit_bzero(result.data(), result.size());
    return CKR_OK;
}

} // namespace

// ---- key-provider info ----

CK_RV Torvi_KEY_PROV_INFO_construct(Torvi_KEY_PROV_INFO** info)
{
    *info = new (std::nothrow) Torvi_KEY_PROV_INFO;
    return *info ? CKR_OK : CKR_HOST_MEMORY;
}

CK_RV Torvi_KEY_PROV_INFO_destruct(Torvi_KEY_PROV_INFO** info)
{
    // Tolerates null and resets the pointer, so destroying twice is harmless.
    if (info == nullptr || *info == nullptr)
        return CKR_OK;
    delete[] (*info)->certificateId;
    delete[] (*info)->userName;
    delete *info;
    *info = nullptr;
    return CKR_OK;
}

CK_RV Torvi_KEY_PROV_INFO_setUserName(Torvi_KEY_PROV_INFO* info, const wchar_t* userName)
{
    // The copy is made before the old name is freed, so an allocation failure keeps the old name;
    // a null userName clears it.
    wchar_t* copy = nullptr;
    if (userName != nullptr) {
        const std::size_t length = std::wcslen(userName);
        copy = new (std::nothrow) wchar_t[length + 1];
        if (copy == nullptr)
            return CKR_HOST_MEMORY;
        std::wmemcpy(copy, userName, length + 1);
    }
    delete[] info->userName;
    info->userName = copy;
    return CKR_OK;
}

bool Torvi_KEY_PROV_INFO_sameUser(const Torvi_KEY_PROV_INFO* a, const Torvi_KEY_PROV_INFO* b)
{
    // A null info and a null name both count as the empty name, so two keys without names belong
    // to the same user.
    const wchar_t* nameA = a != nullptr && a->userName != nullptr ? a->userName : L"";
    const wchar_t* nameB = b != nullptr && b->userName != nullptr ? b->userName : L"";
    return std::wcscmp(nameA, nameB) == 0;
}

CK_RV Torvi_KEY_PROV_INFO_setX509Certificate(Torvi_KEY_PROV_INFO* info, const CK_BYTE* der, CK_ULONG length)
{
    // The old id is dropped first, so any failure leaves no id, and rsaDecrypt then refuses the
    // key with CKR_KEY_TYPE_INCONSISTENT.
    delete[] info->certificateId;
    info->certificateId = nullptr;
    // Any exception from hashing becomes CKR_GENERAL_ERROR.
    try {
        const ByteArray hash = Sha256::Hash(ByteArray_constSlice(der, length));
        if (hash.size() != kCertificateIdLength)
            return CKR_GENERAL_ERROR;
        info->certificateId = new (std::nothrow) CK_BYTE[kCertificateIdLength];
        if (info->certificateId == nullptr)
            return CKR_HOST_MEMORY;
        std::memcpy(info->certificateId, hash.data(), kCertificateIdLength);
        return CKR_OK;
    } catch (...) {
        return CKR_GENERAL_ERROR;
    }
}

// ---- object ----

const P11ObjClass* P11Obj_Torvi_PrivateKey_GetClass() { return &kPrivateKeyClass; }

// Builds in order the object, its stored-object state, the info, the user name, the certificate id
// and the attributes; *obj is set only on full success and stays null otherwise.
CK_RV P11Obj_Torvi_PrivateKey_construct(P11Obj** obj, const wchar_t* userName, const CK_BYTE* der, CK_ULONG length)
{
    if (obj == nullptr || der == nullptr)
        return CKR_ARGUMENTS_BAD;
    *obj = nullptr;
    P11Obj_Torvi_PrivateKey* made = nullptr;
    CK_RV rv = P11Obj_Torvi_guardedNew([&] {
        made = new (std::nothrow) P11Obj_Torvi_PrivateKey;
        return made ? CKR_OK : CKR_HOST_MEMORY;
    });
    if (rv != CKR_OK)
        return rv;
    // Before the info exists a plain delete is enough; from here on each failure goes through the
    // destructor, which releases the info and the stored state.
    rv = P11Obj_Torvi_initStored(made, &kPrivateKeyClass);
    if (rv != CKR_OK) {
        delete made;
        return rv;
    }
    rv = Torvi_KEY_PROV_INFO_construct(&made->info);
    if (rv == CKR_OK)
        rv = Torvi_KEY_PROV_INFO_setUserName(made->info, userName);
    if (rv == CKR_OK)
        rv = Torvi_KEY_PROV_INFO_setX509Certificate(made->info, der, length);
    if (rv == CKR_OK)
        rv = P11Obj_Torvi_PrivateKey_loadAttributes(made->attributes, der, length);
    P11Obj* result = made;
    if (rv != CKR_OK) {
        P11Obj_Torvi_PrivateKey_destruct(&result);
        return rv;
    }
    *obj = result;
    return CKR_OK;
}

// Releases the info, then the stored-object state, deletes the object regardless, and returns the
// stored-state result.
CK_RV P11Obj_Torvi_PrivateKey_destruct(P11Obj** obj)
{
    if (obj == nullptr || *obj == nullptr)
        return CKR_OK;
    P11Obj_Torvi_PrivateKey* key = privateKey(*obj);
    Torvi_KEY_PROV_INFO_destruct(&key->info);
    const CK_RV rv = P11Obj_Torvi_finiStored(key);
    delete key;
    *obj = nullptr;
    return rv;
}

CK_RV Torvi_RSA_decrypt(P11Session* session, P11Obj* key, const CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out,
                        CK_ULONG* outLen)
{
    logger->Trace(__LINE__, "Torvi_RSA_decrypt enter");
    // Starting at CKR_FUNCTION_CANCELED means any exception from rsaDecrypt is logged and returned
    // as that code.
    CK_RV rv = CKR_FUNCTION_CANCELED;
    try {
        rv = rsaDecrypt(session, key, in, inLen, out, outLen);
    } catch (const std::exception& e) {
        logger->Error(__LINE__, QString("Caught std::exception: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        logger->Error(__LINE__, "Caught (...) exception.");
    }
    logger->Trace(__LINE__, "Torvi_RSA_decrypt exit");
    return rv;
}
