// DSA and ECDSA signing and verification of the software object class. DSA signs a 20-byte input (CKM_DSA)
// or a running SHA-1 (CKM_DSA_SHA1) with the framework's DSA (P11Dsa.h). ECDSA has no software
// implementation: its Init succeeds (and CKM_ECDSA_SHA1 hashes its parts), but signing and verifying answer
// CKR_MECHANISM_INVALID.
#include <algorithm>
#include <limits>

#include "crypto/hashes/HashMechanism.h"
#include "pkcs11/framework/P11Dsa.h"
#include "pkcs11/framework/mechanisms/P11MechanismFamilies.h"

namespace {

// Every row offers both signing and verifying.
constexpr CK_FLAGS kSignVerify = CKF_SIGN | CKF_VERIFY;
// The length of CKM_DSA's input and of a SHA-1 digest, so both paths give DSA_Sign and DSA_Check
// exactly 20 bytes.
constexpr CK_ULONG kDsaInput = 20;

bool isDsa(CK_MECHANISM_TYPE m) { return m == CKM_DSA || m == CKM_DSA_SHA1; }

// The simple rows (CKM_DSA, CKM_ECDSA) carry no hash data, so they succeed at once. The SHA-1 rows
// record their hash id and start it.
CK_RV init(const P11Mechanism& row, P11Obj*, P11Session*, CK_MECHANISM*, P11OperationData* data)
{
    auto* hashed = P11OperationData_as<P11OperationData_hashmech>(data);
    if (hashed == nullptr)
        return CKR_OK;
    hashed->hashId = row.hashId;
    return start_hash(row.hashId, &hashed->hash) == 0 ? CKR_OK : CKR_GENERAL_ERROR;
}

CK_RV update(P11Obj*, P11Session*, P11OperationData* data, CK_BYTE* in, CK_ULONG inLen)
{
    auto* hashed = P11OperationData_as<P11OperationData_hashmech>(data);
    // Only the hashing rows are multi-part. An update on CKM_DSA or CKM_ECDSA answers
    // CKR_MECHANISM_INVALID.
    if (hashed == nullptr)
        return CKR_MECHANISM_INVALID;
    constexpr CK_ULONG kPiece = std::numeric_limits<uint32_t>::max();
    // Feeds at most 2^32−1 bytes per do_hash call. A zero length makes no call, which signFinal
    // and verifyFinal rely on when they pass no input.
    for (CK_ULONG done = 0; done < inLen;) {
        const auto piece = static_cast<uint32_t>(std::min(inLen - done, kPiece));
        if (do_hash(hashed->hashId, &hashed->hash, in + done, piece) != 0)
            return CKR_GENERAL_ERROR;
        done += piece;
    }
    return CKR_OK;
}

// The 20 bytes that DSA signs: the input itself, or SHA-1 of everything fed and the input.
CK_RV dsaInput(P11OperationData* data, CK_BYTE* in, CK_ULONG inLen, CK_BYTE* hash)
{
    auto* hashed = P11OperationData_as<P11OperationData_hashmech>(data);
    // For CKM_DSA the caller has already required inLen to be 20, so copying 20 bytes takes the
    // whole input.
    if (hashed == nullptr) {
        std::copy(in, in + kDsaInput, hash);
        return CKR_OK;
    }
    // Feeds the last part and ends SHA-1. The hash state is finished after this, so it runs only
    // after every check that could ask the caller to retry.
    const CK_RV rv = update(nullptr, nullptr, data, in, inLen);
    if (rv != CKR_OK)
        return rv;
    return stop_hash(hashed->hashId, &hashed->hash, 0, nullptr, 0, hash) == 0 ? CKR_OK : CKR_GENERAL_ERROR;
}

CK_RV sign(P11Obj* key, P11Session* session, P11OperationData* data, CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out,
           CK_ULONG* outLen)
{
    // ECDSA rows reach this point and are refused here.
    if (!isDsa(data->mechanism))
        return CKR_MECHANISM_INVALID;
    if (data->mechanism == CKM_DSA && inLen != kDsaInput)
        return CKR_DATA_LEN_RANGE;
    CK_RV rv = CKR_OK;
    // The signature room is checked before dsaInput ends the hash. A length query or short buffer
    // for CKM_DSA_SHA1 therefore leaves the running hash intact for the retry.
    if (!P11Mechanism_roomFor(out, outLen, kP11DsaSignatureLength, &rv))
        return rv;
    CK_BYTE hash[kDsaInput];
    rv = dsaInput(data, in, inLen, hash);
    return rv != CKR_OK ? rv : DSA_Sign(session, key, hash, kDsaInput, out, outLen);
}

CK_RV signFinal(P11Obj* key, P11Session* session, P11OperationData* data, CK_BYTE* out, CK_ULONG* outLen)
{
    // Only CKM_DSA_SHA1 has a final step. It signs the hash of all updates by giving sign an empty
    // last part.
    if (data->mechanism != CKM_DSA_SHA1)
        return CKR_MECHANISM_INVALID;
    return sign(key, session, data, nullptr, 0, out, outLen);
}

CK_RV verify(P11Obj* key, P11Session* session, P11OperationData* data, CK_BYTE* in, CK_ULONG inLen,
             CK_BYTE* signature, CK_ULONG signatureLen)
{
    if (!isDsa(data->mechanism))
        return CKR_MECHANISM_INVALID;
    if (data->mechanism == CKM_DSA && inLen != kDsaInput)
        return CKR_DATA_LEN_RANGE;
    // The signature length is checked before the hash is ended, for the same reason as in sign.
    if (signatureLen != kP11DsaSignatureLength)
        return CKR_SIGNATURE_LEN_RANGE;
    CK_BYTE hash[kDsaInput];
    const CK_RV rv = dsaInput(data, in, inLen, hash);
    return rv != CKR_OK ? rv : DSA_Check(session, key, hash, kDsaInput, signature, signatureLen);
}

CK_RV verifyFinal(P11Obj* key, P11Session* session, P11OperationData* data, CK_BYTE* signature,
                  CK_ULONG signatureLen)
{
    // The same as signFinal, for verification.
    if (data->mechanism != CKM_DSA_SHA1)
        return CKR_MECHANISM_INVALID;
    return verify(key, session, data, nullptr, 0, signature, signatureLen);
}

// Signing and verifying share init and update; all other slots stay empty.
const P11MechanismSteps kSteps = [] {
    P11MechanismSteps steps{};
    steps.signInit = init;
    steps.sign = sign;
    steps.signUpdate = update;
    steps.signFinal = signFinal;
    steps.verifyInit = init;
    steps.verify = verify;
    steps.verifyUpdate = update;
    steps.verifyFinal = verifyFinal;
    return steps;
}();

using Kind = P11OperationDataKind;
constexpr auto kNone = P11Mechanism_noParameter;

// CKM_DSA and CKM_ECDSA use simple operation data with no hash, and the _SHA1 rows use hashmech
// data with SHA-1. The fourth field names DSA or EC keys through P11_keyTypeBit.
const P11Mechanism kRows[] = {
    {CKM_DSA, kSignVerify, kNone, P11_keyTypeBit(CKK_DSA), Kind::simple, 0, &kSteps},
    {CKM_DSA_SHA1, kSignVerify, kNone, P11_keyTypeBit(CKK_DSA), Kind::hashmech, HASH_SHA1, &kSteps},
    {CKM_ECDSA, kSignVerify, kNone, P11_keyTypeBit(CKK_EC), Kind::simple, 0, &kSteps},
    {CKM_ECDSA_SHA1, kSignVerify, kNone, P11_keyTypeBit(CKK_EC), Kind::hashmech, HASH_SHA1, &kSteps},
};

} // namespace

// Hands the four rows to the software object class.
P11MechanismRows P11DsaMechanisms() { return {kRows, std::size(kRows)}; }
