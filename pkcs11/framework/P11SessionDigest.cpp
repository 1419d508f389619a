// The session's digest operations (PKCS#11 v2.20 section 11.10), over the crypto library's hashes. They run
// under the session lock that the session's digest functions hold.
#include <algorithm>
#include <cstring>
#include <limits>

#include "pkcs11/framework/P11Obj.h"
#include "pkcs11/framework/P11OperationData.h"
#include "pkcs11/framework/P11Session.h"

namespace {

// Pairs a PKCS#11 digest mechanism with the crypto library's hash identifier.
struct DigestMechanism {
    CK_MECHANISM_TYPE mechanism;
    unsigned hashId;
};

// Searched linearly; a mechanism missing from this table is refused at init and is not treated as
// a running digest.
const DigestMechanism kDigestMechanisms[] = {
    {CKM_MD2, HASH_MD2},       {CKM_MD5, HASH_MD5},       {CKM_SHA_1, HASH_SHA1},
    {CKM_RIPEMD160, HASH_RIPEMD160}, {CKM_SHA256, HASH_SHA256}, {CKM_SHA224, HASH_SHA224},
    {CKM_SHA384, HASH_SHA384}, {CKM_SHA512, HASH_SHA512},
};

const DigestMechanism* findDigestMechanism(CK_MECHANISM_TYPE mechanism)
{
    for (const DigestMechanism& row : kDigestMechanisms)
        if (row.mechanism == mechanism)
            return &row;
    return nullptr;
}

// The session's running digest, or null when its operation data carry none of the digest mechanisms.
P11OperationData_hashmech* runningDigest(P11Session* session)
{
    P11OperationData* data = session->operationData;
    // The class-name check is what makes the static_cast below valid; the table check also rejects
    // hash operation data left by a non-digest mechanism.
    if (data == nullptr || std::strcmp(data->clazz->name, "P11OperationData_hashmech") != 0 ||
        findDigestMechanism(data->mechanism) == nullptr)
        return nullptr;
    return static_cast<P11OperationData_hashmech*>(data);
}

// The hash takes 32-bit lengths; longer input goes in pieces.
CK_RV feed(P11OperationData_hashmech* digest, const CK_BYTE* data, CK_ULONG length)
{
    // With a 64-bit CK_ULONG, 2^32 + 5 bytes go in as 2^32 − 1 and then 6. The do-while still
    // makes one zero-length call for empty input, and a null pointer is never advanced.
    constexpr CK_ULONG kPiece = std::numeric_limits<uint32_t>::max();
    do {
        const CK_ULONG piece = std::min(length, kPiece);
        if (do_hash(digest->hashId, &digest->hash, data, static_cast<uint32_t>(piece)) != 0)
            return CKR_GENERAL_ERROR;
        data = data ? data + piece : data;
        length -= piece;
    } while (length > 0);
    return CKR_OK;
}

// The length protocol: no output or a short one leaves the hash running.
CK_RV finish(P11OperationData_hashmech* digest, CK_BYTE* out, CK_ULONG* outLen)
{
    // The digest length comes from the hash id. For a 32-byte digest and *outLen of 20, 32 is
    // written back with CKR_BUFFER_TOO_SMALL, and the hash stays running so the caller can retry.
    const CK_ULONG digestLength = hash_digestLength(digest->hashId);
    if (out == nullptr) {
        *outLen = digestLength;
        return CKR_OK;
    }
    if (*outLen < digestLength) {
        *outLen = digestLength;
        return CKR_BUFFER_TOO_SMALL;
    }
    if (stop_hash(digest->hashId, &digest->hash, 0, nullptr, 0, out) != 0)
        return CKR_GENERAL_ERROR;
    *outLen = digestLength;
    return CKR_OK;
}

} // namespace

CK_RV P11Session_digestInit_do(P11Session* session, CK_MECHANISM* mechanism)
{
    const DigestMechanism* row = findDigestMechanism(mechanism->mechanism);
    if (row == nullptr)
        return CKR_MECHANISM_INVALID;
    // None of these digests takes a parameter.
    if (mechanism->ulParameterLen > 0)
        return CKR_MECHANISM_PARAM_INVALID;
    P11OperationData_hashmech* digest = nullptr;
    const CK_RV rv = P11OperationData_hashmech_set(session, &digest);
    if (rv != CKR_OK)
        return rv;
    digest->hashId = row->hashId;
    if (start_hash(row->hashId, &digest->hash) != 0)
        return CKR_GENERAL_ERROR;
    // The mechanism is recorded only after start_hash succeeds.
    digest->mechanism = row->mechanism;
    return CKR_OK;
}

CK_RV P11Session_digestUpdate_do(P11Session* session, CK_BYTE* in, CK_ULONG inLen)
{
    P11OperationData_hashmech* digest = runningDigest(session);
    return digest ? feed(digest, in, inLen) : CKR_MECHANISM_INVALID;
}

CK_RV P11Session_digestKey_do(P11Session* session, P11Obj* key)
{
    P11OperationData_hashmech* digest = runningDigest(session);
    if (digest == nullptr)
        return CKR_MECHANISM_INVALID;
    P11Mutex cookie = nullptr;
    // The attributes stay locked while the value is read and hashed, so the value cannot change in
    // between.
    CK_RV rv = P11Obj_lockAttributes(key, &cookie);
    if (rv != CKR_OK)
        return rv;
    CK_ATTRIBUTE* value = nullptr;
    rv = P11Obj_peekAttribute(key, CKA_VALUE, &value);
    // A missing CKA_VALUE is treated like an absent one; other errors are returned as they are,
    // and the attributes are unlocked in every case.
    if (rv == CKR_OK || rv == CKR_ATTRIBUTE_TYPE_INVALID)
        // A key without a value of its own (a public or server-held key) cannot be digested.
        rv = value ? feed(digest, static_cast<CK_BYTE*>(value->pValue), value->ulValueLen) : CKR_KEY_INDIGESTIBLE;
    P11Obj_unlockAttributes(key, &cookie);
    return rv;
}

CK_RV P11Session_digest_do(P11Session* session, CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out, CK_ULONG* outLen)
{
    P11OperationData_hashmech* digest = runningDigest(session);
    if (digest == nullptr)
        return CKR_MECHANISM_INVALID;
    // A length query or short buffer is answered before any input is hashed, so a retry with a
    // large enough buffer does not hash the data twice.
    if (out == nullptr || *outLen < hash_digestLength(digest->hashId))
        return finish(digest, out, outLen);
    const CK_RV rv = feed(digest, in, inLen);
    return rv != CKR_OK ? rv : finish(digest, out, outLen);
}

CK_RV P11Session_digestFinal_do(P11Session* session, CK_BYTE* out, CK_ULONG* outLen)
{
    P11OperationData_hashmech* digest = runningDigest(session);
    return digest ? finish(digest, out, outLen) : CKR_MECHANISM_INVALID;
}
