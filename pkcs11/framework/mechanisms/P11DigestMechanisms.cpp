// The digest mechanisms (PKCS#11 v2.20 section 11.10), over the crypto library's hashes: their rows in the
// software object class's table and the steps that the session's digest operations run, under the session
// lock that those hold.
#include <algorithm>
#include <limits>

#include "pkcs11/framework/P11Mutex.h"
#include "pkcs11/framework/P11Obj.h"
#include "pkcs11/framework/P11Session.h"
#include "pkcs11/framework/mechanisms/P11MechanismFamilies.h"

namespace {

// Views the session's operation data as hash state. Every row in this table declares hashmech
// data, so the steps below use the result without a null check.
P11OperationData_hashmech* hashOf(P11OperationData* data)
{
    return P11OperationData_as<P11OperationData_hashmech>(data);
}

// The hash takes 32-bit lengths; longer input goes in pieces.
CK_RV feed(P11OperationData_hashmech* digest, const CK_BYTE* data, CK_ULONG length)
{
    // Each do_hash call takes at most 2^32−1 bytes. For example, 5,000,000,000 bytes go in as
    // 4,294,967,295 and then 705,032,705.
    constexpr CK_ULONG kPiece = std::numeric_limits<uint32_t>::max();
    // A do-while, so a zero-length update still makes one do_hash call, with length 0.
    do {
        const CK_ULONG piece = std::min(length, kPiece);
        if (do_hash(digest->hashId, &digest->hash, data, static_cast<uint32_t>(piece)) != 0)
            return CKR_GENERAL_ERROR;
        // Keeps a null pointer null instead of doing arithmetic on it.
        data = data ? data + piece : data;
        length -= piece;
    } while (length > 0);
    return CKR_OK;
}

// The length protocol: no output or a short one leaves the hash running.
CK_RV finish(P11OperationData_hashmech* digest, CK_BYTE* out, CK_ULONG* outLen)
{
    const CK_ULONG digestLength = hash_digestLength(digest->hashId);
    // With no buffer, it reports the digest length and returns without touching the hash, so the
    // operation stays active for the real call.
    if (out == nullptr) {
        *outLen = digestLength;
        return CKR_OK;
    }
    // With a short buffer, it reports the length needed (for SHA-256, 32) and leaves the hash
    // running for a retry.
    if (*outLen < digestLength) {
        *outLen = digestLength;
        return CKR_BUFFER_TOO_SMALL;
    }
    // This is the only place the hash is ended. After it, the digest is in out and *outLen holds
    // its length.
    if (stop_hash(digest->hashId, &digest->hash, 0, nullptr, 0, out) != 0)
        return CKR_GENERAL_ERROR;
    *outLen = digestLength;
    return CKR_OK;
}

// Records the row's hash id in the operation data, so the later update, key and final steps run
// the same hash, then starts it.
CK_RV digestInit(const P11Mechanism& row, P11OperationData* data)
{
    P11OperationData_hashmech* digest = hashOf(data);
    digest->hashId = row.hashId;
    return start_hash(row.hashId, &digest->hash) != 0 ? CKR_GENERAL_ERROR : CKR_OK;
}

CK_RV digestUpdate(P11OperationData* data, const CK_BYTE* in, CK_ULONG inLen)
{
    return feed(hashOf(data), in, inLen);
}

CK_RV digestKey(P11OperationData* data, P11Obj* key)
{
    // The value is read and fed under the key's attribute lock. The guard releases it on every
    // return path.
    P11LockGuard lock(P11Obj_lockAttributes, key);
    if (lock.rv != CKR_OK)
        return lock.rv;
    CK_ATTRIBUTE* value = nullptr;
    const CK_RV rv = P11Obj_peekAttribute(key, CKA_VALUE, &value);
    // A missing CKA_VALUE (type invalid) is not an error here. value then stays null, and the step
    // answers CKR_KEY_INDIGESTIBLE.
    if (rv != CKR_OK && rv != CKR_ATTRIBUTE_TYPE_INVALID)
        return rv;
    // A key without a value of its own (a public or server-held key) cannot be digested.
    return value ? feed(hashOf(data), static_cast<CK_BYTE*>(value->pValue), value->ulValueLen)
                 : CKR_KEY_INDIGESTIBLE;
}

CK_RV digest(P11OperationData* data, const CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out, CK_ULONG* outLen)
{
    P11OperationData_hashmech* digest = hashOf(data);
    // The buffer is checked before feeding. A length query or short buffer goes straight to finish
    // without hashing the input, so the caller's retry with a large enough buffer hashes it
    // exactly once.
    if (out == nullptr || *outLen < hash_digestLength(digest->hashId))
        return finish(digest, out, outLen);
    const CK_RV rv = feed(digest, in, inLen);
    return rv != CKR_OK ? rv : finish(digest, out, outLen);
}

CK_RV digestFinal(P11OperationData* data, CK_BYTE* out, CK_ULONG* outLen)
{
    return finish(hashOf(data), out, outLen);
}

// Only the five digest slots are set; the value-initialised rest stay empty for these rows.
const P11MechanismSteps kDigestSteps = [] {
    P11MechanismSteps s{};
    s.digestInit = digestInit;
    s.digestUpdate = digestUpdate;
    s.digestKey = digestKey;
    s.digest = digest;
    s.digestFinal = digestFinal;
    return s;
}();

// Each row holds the mechanism, CKF_DIGEST, no accepted parameter, hash operation data carrying
// the library's hash id, and the shared steps.
#define DIGEST_ROW(mechanism, hashId)                                                                     \
    {mechanism, CKF_DIGEST, P11Mechanism_noParameter, 0, P11OperationDataKind::hashmech, hashId, &kDigestSteps}

const P11Mechanism kDigests[] = {
    DIGEST_ROW(CKM_MD2, HASH_MD2),
    DIGEST_ROW(CKM_MD5, HASH_MD5),
    DIGEST_ROW(CKM_SHA_1, HASH_SHA1),
    DIGEST_ROW(CKM_RIPEMD160, HASH_RIPEMD160),
    DIGEST_ROW(CKM_SHA256, HASH_SHA256),
    DIGEST_ROW(CKM_SHA224, HASH_SHA224),
    DIGEST_ROW(CKM_SHA384, HASH_SHA384),
    DIGEST_ROW(CKM_SHA512, HASH_SHA512),
};
#undef DIGEST_ROW

} // namespace

// Hands the table and its count of 8 rows to the software object class.
P11MechanismRows P11DigestMechanisms() { return {kDigests, std::size(kDigests)}; }

// Each _do entry forwards the session call to the generic P11Mechanism dispatch over the software
// mechanism table.
CK_RV P11Session_digestInit_do(P11Session* session, CK_MECHANISM* mechanism)
{
    return P11Mechanism_digestInit(P11Mechanisms_software(), session, mechanism);
}

CK_RV P11Session_digestUpdate_do(P11Session* session, CK_BYTE* in, CK_ULONG inLen)
{
    return P11Mechanism_digestUpdate(P11Mechanisms_software(), session, in, inLen);
}

CK_RV P11Session_digestKey_do(P11Session* session, P11Obj* key)
{
    return P11Mechanism_digestKey(P11Mechanisms_software(), session, key);
}

CK_RV P11Session_digest_do(P11Session* session, CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out, CK_ULONG* outLen)
{
    return P11Mechanism_digest(P11Mechanisms_software(), session, in, inLen, out, outLen);
}

CK_RV P11Session_digestFinal_do(P11Session* session, CK_BYTE* out, CK_ULONG* outLen)
{
    return P11Mechanism_digestFinal(P11Mechanisms_software(), session, out, outLen);
}
