// The software object class's mechanism table, assembled from its families' rows, and the dispatch of the
// operations through a table.
#include <vector>

#include "pkcs11/framework/P11ObjAttributes.h"
#include "pkcs11/framework/P11Session.h"
#include "pkcs11/framework/mechanisms/P11Mechanism.h"
#include "pkcs11/framework/mechanisms/P11MechanismFamilies.h"

namespace {

// What a key Init checks besides the row: the key's permission flag and, for an asymmetric key, its class.
struct KeyOperation {
    // The operation flag that keyInit matches against the flag it was called with.
    CK_FLAGS operation;
    // The boolean attribute that must be true on the key; 0 means the flag is not read at all.
    CK_ATTRIBUTE_TYPE permission;
    // The class an asymmetric key must have for this operation; a secret key is expected
    // otherwise.
    CK_OBJECT_CLASS asymmetricClass;
};

// Encrypt and verify take the public half of a pair, decrypt and sign the private half.
constexpr KeyOperation kKeyOperations[] = {
    {CKF_ENCRYPT, CKA_ENCRYPT, CKO_PUBLIC_KEY},
    {CKF_DECRYPT, CKA_DECRYPT, CKO_PRIVATE_KEY},
    {CKF_SIGN, CKA_SIGN, CKO_PRIVATE_KEY},
    // Signing and verifying with recovery give what signing and verifying give with the same mechanisms, so
    // they ask the same flags.
    {CKF_SIGN_RECOVER, CKA_SIGN, CKO_PRIVATE_KEY},
    {CKF_VERIFY, CKA_VERIFY, CKO_PUBLIC_KEY},
    {CKF_VERIFY_RECOVER, CKA_VERIFY, CKO_PUBLIC_KEY},
};

// Key types whose keys come as public and private objects; every other type is treated as a secret
// key.
bool isAsymmetric(CK_KEY_TYPE type)
{
    return type == CKK_RSA || type == CKK_DSA || type == CKK_EC || type == CKK_DH || type == CKK_X9_42_DH ||
           type == CKK_KEA;
}

// Checks the key against the row's key-type mask and the class the operation expects, then its
// permission flag. Attribute read failures are returned as they come.
CK_RV checkKey(const P11Mechanism& row, P11Obj* key, const KeyOperation& operation)
{
    CK_OBJECT_CLASS keyClass = 0;
    CK_KEY_TYPE keyType = 0;
    // The type is read only after the class was read.
    CK_RV rv = P11Obj_getUlongValue(key, CKA_CLASS, &keyClass);
    if (rv == CKR_OK)
        rv = P11Obj_getUlongValue(key, CKA_KEY_TYPE, &keyType);
    if (rv != CKR_OK)
        return rv;
    // A row without key types takes a secret key of any type.
    const bool anySecret = row.keyTypes == 0;
    // For example, an RSA row and a CKK_RSA key expect CKO_PUBLIC_KEY for encrypt. A row with key
    // types and a CKK_AES key expects CKO_SECRET_KEY, as does any row without key types.
    const CK_OBJECT_CLASS expectedClass =
        !anySecret && isAsymmetric(keyType) ? operation.asymmetricClass : CKO_SECRET_KEY;
    // The key's type bit must be in the row's mask, unless the row has no types. The class must
    // match in every case.
    if ((!anySecret && (row.keyTypes & P11_keyTypeBit(keyType)) == 0) || keyClass != expectedClass)
        return CKR_KEY_TYPE_INCONSISTENT;
    // Callers pass 0 when the key's own flag is not to be read, as transport and derivation do.
    if (operation.permission == 0)
        return CKR_OK;
    CK_BBOOL permitted = CK_FALSE;
    rv = P11Obj_getBoolValue(key, operation.permission, &permitted);
    if (rv != CKR_OK)
        return rv;
    // A flag that is present but false refuses the key rather than failing the read.
    return permitted ? CKR_OK : CKR_KEY_FUNCTION_NOT_PERMITTED;
}

// The row of the mechanism for the operation: CKR_MECHANISM_INVALID without one, CKR_FUNCTION_NOT_SUPPORTED
// while its family has not built the step.
template <typename Step>
CK_RV rowFor(P11MechanismRows table, CK_MECHANISM_TYPE mechanism, CK_FLAGS operation, Step P11MechanismSteps::*step,
             const P11Mechanism** row)
{
    *row = P11Mechanism_find(table, mechanism);
    // A mechanism that is listed but not for this operation is as invalid as an unlisted one; the
    // row is still stored in *row.
    if (*row == nullptr || ((*row)->operations & operation) == 0)
        return CKR_MECHANISM_INVALID;
    // A row without a steps table, or a null slot for this step, is known but not built.
    if ((*row)->steps == nullptr || (*row)->steps->*step == nullptr)
        return CKR_FUNCTION_NOT_SUPPORTED;
    return CKR_OK;
}

// Installs the row's operation data in the session and lets the init step fill them; the mechanism is
// recorded once it has. Data that the step could not fill are discarded.
template <typename Fill>
CK_RV installData(const P11Mechanism& row, P11Session* session, CK_MECHANISM* mechanism, Fill fill)
{
    // The parameter is checked before the session gets any operation data, so a bad parameter
    // leaves the session untouched.
    CK_RV rv = row.checkParameter(mechanism);
    if (rv != CKR_OK)
        return rv;
    P11OperationData* data = nullptr;
    // Operation data of the row's kind are put on the session and handed back for the step to
    // fill.
    rv = P11OperationData_set(session, row.dataKind, &data);
    if (rv != CKR_OK)
        return rv;
    rv = fill(data);
    // runStep later finds the row through this field, so it is written only after the init step
    // succeeded.
    if (rv == CKR_OK)
        data->mechanism = row.mechanism;
    else
        P11Session_freeOperationData(session); // half-filled data may hold key material: gone at once
    return rv;
}

// `permission` false leaves the key's CKA_ flag for the operation unread (key transport checks its own).
template <typename Init>
CK_RV keyInit(P11MechanismRows table, CK_FLAGS operation, Init P11MechanismSteps::*init, P11Obj* key,
              P11Session* session, CK_MECHANISM* mechanism, bool permission = true)
{
    // Row lookup comes first, so an unknown mechanism is reported before anything about the key.
    const P11Mechanism* row = nullptr;
    CK_RV rv = rowFor(table, mechanism->mechanism, operation, init, &row);
    if (rv != CKR_OK)
        return rv;
    // An operation flag with no entry in kKeyOperations leaves the key unchecked and rv at CKR_OK.
    for (const KeyOperation& keyOperation : kKeyOperations)
        if (keyOperation.operation == operation)
            rv = checkKey(*row, key, {keyOperation.operation, permission ? keyOperation.permission : 0,
                                      keyOperation.asymmetricClass});
    if (rv != CKR_OK)
        return rv;
    return installData(*row, session, mechanism, [&](P11OperationData* data) {
        // The family's init step gets the row, key, session, mechanism and the freshly installed
        // data.
        return (row->steps->*init)(*row, key, session, mechanism, data);
    });
}

// A later step: the row of the mechanism that the session's operation data record, run only on data of
// the row's kind; `call` hands the step its arguments.
template <typename Step, typename Call>
CK_RV runStep(P11MechanismRows table, P11Session* session, CK_FLAGS operation, Step P11MechanismSteps::*step,
              Call call)
{
    // No operation data means no Init succeeded on this session.
    P11OperationData* data = session->operationData;
    if (data == nullptr)
        return CKR_MECHANISM_INVALID;
    const P11Mechanism* row = nullptr;
    // The row is looked up by the mechanism recorded at init, and it must support the operation of
    // the called step.
    const CK_RV rv = rowFor(table, data->mechanism, operation, step, &row);
    if (rv != CKR_OK)
        return rv;
    // The step reads the data as the row's kind, so data of another kind are turned away before
    // the call.
    if (data->clazz->kind != row->dataKind)
        return CKR_MECHANISM_INVALID;
    // `call` takes the step function and the data and supplies the remaining arguments itself.
    return call(row->steps->*step, data);
}

// Key making and transport: the row, its parameter, then the family's one call.
template <typename Call, typename... Args>
CK_RV runOnce(P11MechanismRows table, CK_MECHANISM* mechanism, CK_FLAGS operation, Call P11MechanismSteps::*call,
              Args... args)
{
    // These operations install no operation data; the row is checked, then its parameter, then the
    // family's step runs once.
    const P11Mechanism* row = nullptr;
    CK_RV rv = rowFor(table, mechanism->mechanism, operation, call, &row);
    if (rv == CKR_OK)
        rv = row->checkParameter(mechanism);
    // The arguments are passed on to the step behind the row, in the order given.
    return rv != CKR_OK ? rv : (row->steps->*call)(*row, args...);
}

// The families of the software object class.
const P11MechanismRows kSoftwareFamilies[] = {
    P11DigestMechanisms(),
    P11RsaMechanisms(),
    P11CipherMechanisms(),
    P11MacMechanisms(),
    P11DsaMechanisms(),
    P11KeyGenerationMechanisms(),
    P11DerivationMechanisms(),
};

} // namespace

// Any nonzero parameter length is refused; the parameter pointer itself is not looked at.
CK_RV P11Mechanism_noParameter(const CK_MECHANISM* mechanism)
{
    return mechanism->ulParameterLen > 0 ? CKR_MECHANISM_PARAM_INVALID : CKR_OK;
}

// Accepts any parameter and leaves every check to the family's steps.
CK_RV P11Mechanism_anyParameter(const CK_MECHANISM*) { return CKR_OK; }

P11MechanismRows P11Mechanisms_software()
{
    // Built once, on the first call, from the families in the order of kSoftwareFamilies; later
    // calls reuse it.
    static const std::vector<P11Mechanism> table = [] {
        std::vector<P11Mechanism> rows;
        for (const P11MechanismRows& family : kSoftwareFamilies)
            rows.insert(rows.end(), family.rows, family.rows + family.count);
        return rows;
    }();
    // The view points into the static vector, so it stays valid for the rest of the program.
    return {table.data(), table.size()};
}

// A linear search that returns the first row with the mechanism, or nullptr when none has it.
const P11Mechanism* P11Mechanism_find(P11MechanismRows table, CK_MECHANISM_TYPE mechanism)
{
    // An empty table (count 0) always gives nullptr.
    for (std::size_t i = 0; i < table.count; ++i)
        if (table.rows[i].mechanism == mechanism)
            return &table.rows[i];
    return nullptr;
}

// Digesting uses no key, so no key check runs before the data are installed.
CK_RV P11Mechanism_digestInit(P11MechanismRows table, P11Session* session, CK_MECHANISM* mechanism)
{
    const P11Mechanism* row = nullptr;
    const CK_RV rv = rowFor(table, mechanism->mechanism, CKF_DIGEST, &P11MechanismSteps::digestInit, &row);
    if (rv != CKR_OK)
        return rv;
    return installData(*row, session, mechanism,
                       [&](P11OperationData* data) { return row->steps->digestInit(*row, data); });
}

// Expects `table` and `session` to be in scope. The lambda's parameter is named `data` so that the
// arguments given to the macro can refer to the session's operation data.
#define P11_STEP(operation, step, ...)                                                                    \
    runStep(table, session, operation, &P11MechanismSteps::step,                                         \
            [&](auto run, P11OperationData* data) { return run(__VA_ARGS__); })

CK_RV P11Mechanism_digestUpdate(P11MechanismRows table, P11Session* session, CK_BYTE* in, CK_ULONG inLen)
{
    // Feeds input to the digest that digestInit started, through the family's digestUpdate step.
    return P11_STEP(CKF_DIGEST, digestUpdate, data, in, inLen);
}

CK_RV P11Mechanism_digestKey(P11MechanismRows table, P11Session* session, P11Obj* key)
{
    // Hands the key to the running digest through the family's digestKey step.
    return P11_STEP(CKF_DIGEST, digestKey, data, key);
}

CK_RV P11Mechanism_digest(P11MechanismRows table, P11Session* session, CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out,
                          CK_ULONG* outLen)
{
    // The one-part digest step; the output buffer rules are left to the family's step.
    return P11_STEP(CKF_DIGEST, digest, data, in, inLen, out, outLen);
}

CK_RV P11Mechanism_digestFinal(P11MechanismRows table, P11Session* session, CK_BYTE* out, CK_ULONG* outLen)
{
    // Ends a multi-part digest through the family's digestFinal step.
    return P11_STEP(CKF_DIGEST, digestFinal, data, out, outLen);
}

// Defines P11Mechanism_<name>, which runs keyInit with the step of the same name. The key is fully
// checked, with its permission flag.
#define P11_KEY_INIT(name, operation)                                                                     \
    CK_RV P11Mechanism_##name(P11MechanismRows table, P11Obj* key, P11Session* session,                   \
                              CK_MECHANISM* mechanism)                                                    \
    {                                                                                                     \
        return keyInit(table, operation, &P11MechanismSteps::name, key, session, mechanism);              \
    }
// Defines a later step that takes input and writes output, passing key, session, data and both
// buffers in that order.
#define P11_KEY_DATA_STEP(name, operation)                                                                \
    CK_RV P11Mechanism_##name(P11MechanismRows table, P11Obj* key, P11Session* session, CK_BYTE* in,      \
                              CK_ULONG inLen, CK_BYTE* out, CK_ULONG* outLen)                             \
    {                                                                                                     \
        return P11_STEP(operation, name, key, session, data, in, inLen, out, outLen);                     \
    }
// Defines a later step that only writes output.
#define P11_KEY_FINAL_STEP(name, operation)                                                               \
    CK_RV P11Mechanism_##name(P11MechanismRows table, P11Obj* key, P11Session* session, CK_BYTE* out,     \
                              CK_ULONG* outLen)                                                           \
    {                                                                                                     \
        return P11_STEP(operation, name, key, session, data, out, outLen);                                \
    }
// Defines a later step that only takes input.
#define P11_KEY_INPUT_STEP(name, operation)                                                               \
    CK_RV P11Mechanism_##name(P11MechanismRows table, P11Obj* key, P11Session* session, CK_BYTE* in,      \
                              CK_ULONG inLen)                                                             \
    {                                                                                                     \
        return P11_STEP(operation, name, key, session, data, in, inLen);                                  \
    }

// Each operation's Init and its later steps use the same flag, so runStep finds the row that the
// Init used.
P11_KEY_INIT(encryptInit, CKF_ENCRYPT)
P11_KEY_DATA_STEP(encrypt, CKF_ENCRYPT)
P11_KEY_DATA_STEP(encryptUpdate, CKF_ENCRYPT)
P11_KEY_FINAL_STEP(encryptFinal, CKF_ENCRYPT)
P11_KEY_INIT(decryptInit, CKF_DECRYPT)
P11_KEY_DATA_STEP(decrypt, CKF_DECRYPT)
P11_KEY_DATA_STEP(decryptUpdate, CKF_DECRYPT)
P11_KEY_FINAL_STEP(decryptFinal, CKF_DECRYPT)
P11_KEY_INIT(signInit, CKF_SIGN)
P11_KEY_DATA_STEP(sign, CKF_SIGN)
P11_KEY_INPUT_STEP(signUpdate, CKF_SIGN)
P11_KEY_FINAL_STEP(signFinal, CKF_SIGN)
P11_KEY_INIT(signRecoverInit, CKF_SIGN_RECOVER)
P11_KEY_DATA_STEP(signRecover, CKF_SIGN_RECOVER)
P11_KEY_INIT(verifyInit, CKF_VERIFY)
P11_KEY_INPUT_STEP(verifyUpdate, CKF_VERIFY)
P11_KEY_INPUT_STEP(verifyFinal, CKF_VERIFY)
P11_KEY_INIT(verifyRecoverInit, CKF_VERIFY_RECOVER)
P11_KEY_DATA_STEP(verifyRecover, CKF_VERIFY_RECOVER)

CK_RV P11Mechanism_verify(P11MechanismRows table, P11Obj* key, P11Session* session, CK_BYTE* in, CK_ULONG inLen,
                          CK_BYTE* signature, CK_ULONG signatureLen)
{
    // Verification takes the signature as a second input and writes no output.
    return P11_STEP(CKF_VERIFY, verify, key, session, data, in, inLen, signature, signatureLen);
}

// Key transport borrows the encrypt and decrypt init steps but leaves the key's CKA_ENCRYPT or
// CKA_DECRYPT flag unread. Any other operation is CKR_MECHANISM_INVALID.
CK_RV P11Mechanism_transportInit(P11MechanismRows table, CK_FLAGS operation, P11Obj* key, P11Session* session,
                                  CK_MECHANISM* mechanism)
{
    if (operation == CKF_ENCRYPT)
        return keyInit(table, CKF_ENCRYPT, &P11MechanismSteps::encryptInit, key, session, mechanism, false);
    if (operation == CKF_DECRYPT)
        return keyInit(table, CKF_DECRYPT, &P11MechanismSteps::decryptInit, key, session, mechanism, false);
    return CKR_MECHANISM_INVALID;
}

// Every object that a generation made is marked as made on the token.
CK_RV P11Mechanism_generateKey(P11MechanismRows table, P11Obj* key, P11Session* session, CK_MECHANISM* mechanism)
{
    // The key is passed twice: as the step's key and again through the trailing arguments.
    // CKA_LOCAL is set only after the step succeeded.
    const CK_RV rv = runOnce(table, mechanism, CKF_GENERATE, &P11MechanismSteps::generateKey, key, session, mechanism);
    return rv != CKR_OK ? rv : P11Obj_setBoolValue(key, CKA_LOCAL, CK_TRUE);
}

CK_RV P11Mechanism_generateKeyPair(P11MechanismRows table, P11Obj* privateKey, P11Obj* publicKey,
                                   P11Session* session, CK_MECHANISM* mechanism)
{
    // CKA_LOCAL is set on the private key first; if that fails, the public key is left as the step
    // made it.
    CK_RV rv = runOnce(table, mechanism, CKF_GENERATE_KEY_PAIR, &P11MechanismSteps::generateKeyPair, privateKey,
                       publicKey, session, mechanism);
    if (rv == CKR_OK)
        rv = P11Obj_setBoolValue(privateKey, CKA_LOCAL, CK_TRUE);
    return rv != CKR_OK ? rv : P11Obj_setBoolValue(publicKey, CKA_LOCAL, CK_TRUE);
}

// The base key's class and type before the parameter: XOR and the SSL 3.0 derivations hand its value, or bytes of
// it, on, which from a private key would be the private value itself.
CK_RV P11Mechanism_deriveKey(P11MechanismRows table, P11Obj* base, P11Session* session, CK_MECHANISM* mechanism,
                             P11Obj* newKey)
{
    // The row is checked first, then the base key, then the parameter, and only then does the
    // derivation step run.
    const P11Mechanism* row = nullptr;
    CK_RV rv = rowFor(table, mechanism->mechanism, CKF_DERIVE, &P11MechanismSteps::deriveKey, &row);
    if (rv == CKR_OK)
        rv = checkKey(*row, base, {CKF_DERIVE, 0, CKO_PRIVATE_KEY});
    if (rv == CKR_OK)
        rv = row->checkParameter(mechanism);
    return rv != CKR_OK ? rv : row->steps->deriveKey(*row, base, session, mechanism, newKey);
}

CK_RV P11Mechanism_wrapKey(P11MechanismRows table, P11Obj* wrappingKey, P11Session* session,
                           CK_MECHANISM* mechanism, P11Obj* key, CK_BYTE* out, CK_ULONG* outLen)
{
    return runOnce(table, mechanism, CKF_WRAP, &P11MechanismSteps::wrapKey, wrappingKey, session, mechanism, key,
                   out, outLen);
}

CK_RV P11Mechanism_unwrapKey(P11MechanismRows table, P11Obj* unwrappingKey, P11Session* session,
                             CK_MECHANISM* mechanism, CK_BYTE* wrapped, CK_ULONG wrappedLen, P11Obj* newKey)
{
    return runOnce(table, mechanism, CKF_UNWRAP, &P11MechanismSteps::unwrapKey, unwrappingKey, session, mechanism,
                   wrapped, wrappedLen, newKey);
}
