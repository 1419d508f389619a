#pragma once
// The mechanism implementation table: one row per mechanism that the software object class knows, with what
// the framework needs to run it (the operations it serves, its parameter check, the key types it takes, the
// operation-data kind that carries its state between the steps) and the steps of its family. Each family has
// one file in this folder that holds its rows and steps; the table is their rows together (P11Mechanisms.cpp).
//
// Dispatch (P11Mechanism_* below): a mechanism without a row, or whose row does not serve the operation, is
// CKR_MECHANISM_INVALID; a row whose family has not built that operation's steps yet is
// CKR_FUNCTION_NOT_SUPPORTED. An Init then checks the parameter, installs operation data of the row's kind
// in the session and lets the family's init step fill them; the mechanism is recorded once that succeeds. The
// later steps find the row again from the recorded mechanism and run only on operation data of the row's
// kind, which a step reads through P11OperationData_as.
//
// The steps run under the session lock that the session's operation functions hold (P11SessionOps.cpp), and
// for a key under the key's lock that P11Obj_* takes around the class.
#include <cstddef>
#include <cstdint>

#include "pkcs11/framework/P11OperationData.h"
#include "pkcs11/framework/P11Types.h"

struct P11Mechanism;

// The steps of one family; a member left null is an operation that the family has not built yet.
struct P11MechanismSteps {
    // Digesting (a session operation, no key).
    CK_RV (*digestInit)(const P11Mechanism& row, P11OperationData* data);
    CK_RV (*digestUpdate)(P11OperationData* data, const CK_BYTE* in, CK_ULONG inLen);
    CK_RV (*digestKey)(P11OperationData* data, P11Obj* key);
    CK_RV (*digest)(P11OperationData* data, const CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out, CK_ULONG* outLen);
    CK_RV (*digestFinal)(P11OperationData* data, CK_BYTE* out, CK_ULONG* outLen);

    // Key operations, in the order and with the arguments of the object class's slots (P11Obj.h), each
    // handed the session's operation data. An init step fills the data that the dispatcher installed.
    CK_RV (*encryptInit)(const P11Mechanism& row, P11Obj* key, P11Session* session, CK_MECHANISM* mechanism,
                         P11OperationData* data);
    CK_RV (*encrypt)(P11Obj* key, P11Session* session, P11OperationData* data, CK_BYTE* in, CK_ULONG inLen,
                     CK_BYTE* out, CK_ULONG* outLen);
    CK_RV (*encryptUpdate)(P11Obj* key, P11Session* session, P11OperationData* data, CK_BYTE* in,
                           CK_ULONG inLen, CK_BYTE* out, CK_ULONG* outLen);
    CK_RV (*encryptFinal)(P11Obj* key, P11Session* session, P11OperationData* data, CK_BYTE* out,
                          CK_ULONG* outLen);
    CK_RV (*decryptInit)(const P11Mechanism& row, P11Obj* key, P11Session* session, CK_MECHANISM* mechanism,
                         P11OperationData* data);
    CK_RV (*decrypt)(P11Obj* key, P11Session* session, P11OperationData* data, CK_BYTE* in, CK_ULONG inLen,
                     CK_BYTE* out, CK_ULONG* outLen);
    CK_RV (*decryptUpdate)(P11Obj* key, P11Session* session, P11OperationData* data, CK_BYTE* in,
                           CK_ULONG inLen, CK_BYTE* out, CK_ULONG* outLen);
    CK_RV (*decryptFinal)(P11Obj* key, P11Session* session, P11OperationData* data, CK_BYTE* out,
                          CK_ULONG* outLen);
    CK_RV (*signInit)(const P11Mechanism& row, P11Obj* key, P11Session* session, CK_MECHANISM* mechanism,
                      P11OperationData* data);
    CK_RV (*sign)(P11Obj* key, P11Session* session, P11OperationData* data, CK_BYTE* in, CK_ULONG inLen,
                  CK_BYTE* out, CK_ULONG* outLen);
    CK_RV (*signUpdate)(P11Obj* key, P11Session* session, P11OperationData* data, CK_BYTE* in, CK_ULONG inLen);
    CK_RV (*signFinal)(P11Obj* key, P11Session* session, P11OperationData* data, CK_BYTE* out, CK_ULONG* outLen);
    CK_RV (*signRecoverInit)(const P11Mechanism& row, P11Obj* key, P11Session* session, CK_MECHANISM* mechanism,
                             P11OperationData* data);
    CK_RV (*signRecover)(P11Obj* key, P11Session* session, P11OperationData* data, CK_BYTE* in, CK_ULONG inLen,
                         CK_BYTE* out, CK_ULONG* outLen);
    CK_RV (*verifyInit)(const P11Mechanism& row, P11Obj* key, P11Session* session, CK_MECHANISM* mechanism,
                        P11OperationData* data);
    CK_RV (*verify)(P11Obj* key, P11Session* session, P11OperationData* data, CK_BYTE* in, CK_ULONG inLen,
                    CK_BYTE* signature, CK_ULONG signatureLen);
    CK_RV (*verifyUpdate)(P11Obj* key, P11Session* session, P11OperationData* data, CK_BYTE* in, CK_ULONG inLen);
    CK_RV (*verifyFinal)(P11Obj* key, P11Session* session, P11OperationData* data, CK_BYTE* signature,
                         CK_ULONG signatureLen);
    CK_RV (*verifyRecoverInit)(const P11Mechanism& row, P11Obj* key, P11Session* session,
                               CK_MECHANISM* mechanism, P11OperationData* data);
    CK_RV (*verifyRecover)(P11Obj* key, P11Session* session, P11OperationData* data, CK_BYTE* signature,
                           CK_ULONG signatureLen, CK_BYTE* out, CK_ULONG* outLen);

    // Key making and key transport: no operation data, one call each.
    CK_RV (*generateKey)(const P11Mechanism& row, P11Obj* key, P11Session* session, CK_MECHANISM* mechanism);
    CK_RV (*generateKeyPair)(const P11Mechanism& row, P11Obj* privateKey, P11Obj* publicKey, P11Session* session,
                             CK_MECHANISM* mechanism);
    CK_RV (*deriveKey)(const P11Mechanism& row, P11Obj* base, P11Session* session, CK_MECHANISM* mechanism,
                       P11Obj* newKey);
    CK_RV (*wrapKey)(const P11Mechanism& row, P11Obj* wrappingKey, P11Session* session, CK_MECHANISM* mechanism,
                     P11Obj* key, CK_BYTE* out, CK_ULONG* outLen);
    CK_RV (*unwrapKey)(const P11Mechanism& row, P11Obj* unwrappingKey, P11Session* session,
                       CK_MECHANISM* mechanism, CK_BYTE* wrapped, CK_ULONG wrappedLen, P11Obj* newKey);
};

// The key types a row takes, one bit per CKK_ value below 64 (P11_keyTypeBit); 0 for mechanisms without a key.
using P11KeyTypes = std::uint64_t;
constexpr P11KeyTypes P11_keyTypeBit(CK_KEY_TYPE type)
{
    return type < 64 ? P11KeyTypes{1} << type : 0;
}

// What a generation mechanism makes, for the template policy (P11TemplatePolicy.h): the object's kind and key
// type; for a key pair the private key's kind, and the public key's in publicKind.
struct P11MechanismMakes {
    CK_ULONG kind;
    CK_ULONG publicKind;
    CK_KEY_TYPE keyType;
};

struct P11Mechanism {
    CK_MECHANISM_TYPE mechanism;
    CK_FLAGS operations;                            // the CKF_ operation flags of the operations it serves
    CK_RV (*checkParameter)(const CK_MECHANISM* m); // CKR_MECHANISM_PARAM_INVALID for a parameter it refuses
    P11KeyTypes keyTypes;
    P11OperationDataKind dataKind;                  // for the operations that keep state between steps
    unsigned hashId;                                // the crypto library's hash, for the families that hash
    const P11MechanismSteps* steps;                 // the family's steps; null while none is built
    P11MechanismMakes makes{};                      // for the generation mechanisms
};

// A family's rows, or a whole table.
struct P11MechanismRows {
    const P11Mechanism* rows;
    std::size_t count;
};

// Parameter checks shared by the families: none at all, any, or exactly the length of the parameter's
// structure.
CK_RV P11Mechanism_noParameter(const CK_MECHANISM* mechanism);
CK_RV P11Mechanism_anyParameter(const CK_MECHANISM* mechanism);
template <CK_ULONG Length>
CK_RV P11Mechanism_parameterOfLength(const CK_MECHANISM* mechanism)
{
    return mechanism->ulParameterLen == Length ? CKR_OK : CKR_MECHANISM_PARAM_INVALID;
}

// The output protocol of a step, asked before any work: a null buffer learns the length, a short one is
// refused with it. True when the caller's buffer takes `needed` bytes and the work may run; otherwise *rv is
// the answer and *outLen the length `reported`.
inline bool P11Mechanism_roomFor(CK_BYTE* out, CK_ULONG* outLen, CK_ULONG needed, CK_ULONG reported, CK_RV* rv)
{
    if (out != nullptr && *outLen >= needed)
        return true;
    *rv = out == nullptr ? CKR_OK : CKR_BUFFER_TOO_SMALL;
    *outLen = reported;
    return false;
}
inline bool P11Mechanism_roomFor(CK_BYTE* out, CK_ULONG* outLen, CK_ULONG length, CK_RV* rv)
{
    return P11Mechanism_roomFor(out, outLen, length, length, rv);
}

// The software object class's table, and the row of a mechanism in it (null when it has none).
P11MechanismRows P11Mechanisms_software();
const P11Mechanism* P11Mechanism_find(P11MechanismRows table, CK_MECHANISM_TYPE mechanism);

// Digesting through a table, for the session's digest operations.
CK_RV P11Mechanism_digestInit(P11MechanismRows table, P11Session* session, CK_MECHANISM* mechanism);
CK_RV P11Mechanism_digestUpdate(P11MechanismRows table, P11Session* session, CK_BYTE* in, CK_ULONG inLen);
CK_RV P11Mechanism_digestKey(P11MechanismRows table, P11Session* session, P11Obj* key);
CK_RV P11Mechanism_digest(P11MechanismRows table, P11Session* session, CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out,
                          CK_ULONG* outLen);
CK_RV P11Mechanism_digestFinal(P11MechanismRows table, P11Session* session, CK_BYTE* out, CK_ULONG* outLen);

// The key operations through a table, with the arguments of the object class's slots (P11Obj.h); a class
// fills its slots with these over its own table. A key Init checks the key against the row before the
// parameter: a key type the row does not take, or an asymmetric key of the wrong class for the operation,
// is CKR_KEY_TYPE_INCONSISTENT; a key whose CKA_ flag for the operation is not true is
// CKR_KEY_FUNCTION_NOT_PERMITTED.
CK_RV P11Mechanism_encryptInit(P11MechanismRows table, P11Obj* key, P11Session* session, CK_MECHANISM* mechanism);
CK_RV P11Mechanism_encrypt(P11MechanismRows table, P11Obj* key, P11Session* session, CK_BYTE* in, CK_ULONG inLen,
                           CK_BYTE* out, CK_ULONG* outLen);
CK_RV P11Mechanism_encryptUpdate(P11MechanismRows table, P11Obj* key, P11Session* session, CK_BYTE* in,
                                 CK_ULONG inLen, CK_BYTE* out, CK_ULONG* outLen);
CK_RV P11Mechanism_encryptFinal(P11MechanismRows table, P11Obj* key, P11Session* session, CK_BYTE* out,
                                CK_ULONG* outLen);
CK_RV P11Mechanism_decryptInit(P11MechanismRows table, P11Obj* key, P11Session* session, CK_MECHANISM* mechanism);
CK_RV P11Mechanism_decrypt(P11MechanismRows table, P11Obj* key, P11Session* session, CK_BYTE* in, CK_ULONG inLen,
                           CK_BYTE* out, CK_ULONG* outLen);
CK_RV P11Mechanism_decryptUpdate(P11MechanismRows table, P11Obj* key, P11Session* session, CK_BYTE* in,
                                 CK_ULONG inLen, CK_BYTE* out, CK_ULONG* outLen);
CK_RV P11Mechanism_decryptFinal(P11MechanismRows table, P11Obj* key, P11Session* session, CK_BYTE* out,
                                CK_ULONG* outLen);
CK_RV P11Mechanism_signInit(P11MechanismRows table, P11Obj* key, P11Session* session, CK_MECHANISM* mechanism);
CK_RV P11Mechanism_sign(P11MechanismRows table, P11Obj* key, P11Session* session, CK_BYTE* in, CK_ULONG inLen,
                        CK_BYTE* out, CK_ULONG* outLen);
CK_RV P11Mechanism_signUpdate(P11MechanismRows table, P11Obj* key, P11Session* session, CK_BYTE* in,
                              CK_ULONG inLen);
CK_RV P11Mechanism_signFinal(P11MechanismRows table, P11Obj* key, P11Session* session, CK_BYTE* out,
                             CK_ULONG* outLen);
CK_RV P11Mechanism_signRecoverInit(P11MechanismRows table, P11Obj* key, P11Session* session,
                                   CK_MECHANISM* mechanism);
CK_RV P11Mechanism_signRecover(P11MechanismRows table, P11Obj* key, P11Session* session, CK_BYTE* in,
                               CK_ULONG inLen, CK_BYTE* out, CK_ULONG* outLen);
CK_RV P11Mechanism_verifyInit(P11MechanismRows table, P11Obj* key, P11Session* session, CK_MECHANISM* mechanism);
CK_RV P11Mechanism_verify(P11MechanismRows table, P11Obj* key, P11Session* session, CK_BYTE* in, CK_ULONG inLen,
                          CK_BYTE* signature, CK_ULONG signatureLen);
CK_RV P11Mechanism_verifyUpdate(P11MechanismRows table, P11Obj* key, P11Session* session, CK_BYTE* in,
                                CK_ULONG inLen);
CK_RV P11Mechanism_verifyFinal(P11MechanismRows table, P11Obj* key, P11Session* session, CK_BYTE* signature,
                               CK_ULONG signatureLen);
CK_RV P11Mechanism_verifyRecoverInit(P11MechanismRows table, P11Obj* key, P11Session* session,
                                     CK_MECHANISM* mechanism);
CK_RV P11Mechanism_verifyRecover(P11MechanismRows table, P11Obj* key, P11Session* session, CK_BYTE* signature,
                                 CK_ULONG signatureLen, CK_BYTE* out, CK_ULONG* outLen);
// The encryption (CKF_ENCRYPT) or decryption (CKF_DECRYPT) Init of key transport: the checks of a key Init but
// the key's CKA_ENCRYPT or CKA_DECRYPT, which wrapping and unwrapping leave to CKA_WRAP and CKA_UNWRAP.
CK_RV P11Mechanism_transportInit(P11MechanismRows table, CK_FLAGS operation, P11Obj* key, P11Session* session,
                                 CK_MECHANISM* mechanism);
CK_RV P11Mechanism_generateKey(P11MechanismRows table, P11Obj* key, P11Session* session, CK_MECHANISM* mechanism);
CK_RV P11Mechanism_generateKeyPair(P11MechanismRows table, P11Obj* privateKey, P11Obj* publicKey,
                                   P11Session* session, CK_MECHANISM* mechanism);
// A derivation checks its base key as a key Init does (the agreements take a private key of their type, a row
// without key types a secret key of any type), then the parameter.
CK_RV P11Mechanism_deriveKey(P11MechanismRows table, P11Obj* base, P11Session* session, CK_MECHANISM* mechanism,
                             P11Obj* newKey);
CK_RV P11Mechanism_wrapKey(P11MechanismRows table, P11Obj* wrappingKey, P11Session* session,
                           CK_MECHANISM* mechanism, P11Obj* key, CK_BYTE* out, CK_ULONG* outLen);
CK_RV P11Mechanism_unwrapKey(P11MechanismRows table, P11Obj* unwrappingKey, P11Session* session,
                             CK_MECHANISM* mechanism, CK_BYTE* wrapped, CK_ULONG wrappedLen, P11Obj* newKey);
