// RSA signing and verification of the software object class: PKCS#1 v1.5 over the data or over a running
// hash's DigestInfo, raw (X.509), ISO/IEC 9796-1, PSS over a given hash or a running one, and the vendor's
// 9796-2 DIN check over RIPEMD-160 (its signing is not provided); signing and
// verification with message recovery for 9796-1 and raw RSA. Verification compares whole blocks in constant
// time; a signature not below the modulus does not verify.
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "crypto/constant_time.h"
#include "crypto/hashes/HashMechanism.h"
#include "pkcs11/framework/P11DigestInfo.h"
#include "pkcs11/framework/P11RsaPadding.h"
#include "pkcs11/framework/P11RsaRaw.h"
#include "pkcs11/framework/mechanisms/P11RsaSteps.h"

namespace {

constexpr CK_ULONG kPkcs1Overhead = 11;

using Block = std::vector<CK_BYTE>;

struct Modulus {
    CK_ULONG k = 0;    // bytes
    CK_ULONG bits = 0;
};

CK_RV modulusOf(P11Obj* key, Modulus* modulus) { return RSA_modulusLength(key, &modulus->k, &modulus->bits); }

// Feeds the hash; it takes 32-bit lengths, so longer input goes in pieces.
CK_RV feed(unsigned hashId, hash_context* hash, const CK_BYTE* in, CK_ULONG inLen)
{
    constexpr CK_ULONG kPiece = std::numeric_limits<uint32_t>::max();
    while (inLen > 0) {
        const CK_ULONG piece = std::min(inLen, kPiece);
        if (do_hash(hashId, hash, in, static_cast<uint32_t>(piece)) != 0)
            return CKR_GENERAL_ERROR;
        in += piece;
        inLen -= piece;
    }
    return CKR_OK;
}

// The digest of everything the running hash was fed and the last data, and the hash's id; the hash is spent.
// CKR_MECHANISM_INVALID for a mechanism without a running hash.
CK_RV finishHash(P11OperationData* data, const CK_BYTE* in, CK_ULONG inLen, unsigned* hashId, Block* digest)
{
    hash_context* hash = P11OperationData_runningHash(data, hashId);
    if (hash == nullptr)
        return CKR_MECHANISM_INVALID;
    const CK_RV rv = feed(*hashId, hash, in, inLen);
    if (rv != CKR_OK)
        return rv;
    digest->resize(hash_digestLength(*hashId));
    return stop_hash(*hashId, hash, 0, nullptr, 0, digest->data()) == 0 ? CKR_OK : CKR_GENERAL_ERROR;
}

// ---- initialisation ----

CK_RV pssInit(const P11Mechanism& row, const CK_MECHANISM* mechanism, P11OperationData_RSA_PSS* pss)
{
    const auto* params = static_cast<const CK_RSA_PKCS_PSS_PARAMS*>(mechanism->pParameter);
    if (params == nullptr)
        return CKR_MECHANISM_PARAM_INVALID;
    const unsigned hashId = P11Hash_ofMechanism(params->hashAlg);
    const unsigned mgfHashId = P11Hash_ofMgf(params->mgf);
    // A hashed variant hashes with its own hash; the plain one takes any the token knows.
    if (hashId == 0 || mgfHashId == 0 || (row.hashId != 0 && hashId != row.hashId))
        return CKR_MECHANISM_PARAM_INVALID;
    pss->hashId = hashId;
    pss->mgfHashId = mgfHashId;
    pss->saltLength = params->sLen;
    if (row.hashId != 0 && start_hash(hashId, &pss->hash) != 0)
        return CKR_GENERAL_ERROR;
    return CKR_OK;
}

CK_RV init(const P11Mechanism& row, P11Obj*, P11Session*, CK_MECHANISM* mechanism, P11OperationData* data)
{
    if (auto* hashed = P11OperationData_as<P11OperationData_hashmech>(data)) {
        hashed->hashId = row.hashId;
        return start_hash(row.hashId, &hashed->hash) == 0 ? CKR_OK : CKR_GENERAL_ERROR;
    }
    if (auto* pss = P11OperationData_as<P11OperationData_RSA_PSS>(data))
        return pssInit(row, mechanism, pss);
    return CKR_OK;
}

// ---- signing ----

// The length of the data that the mechanisms without a hash of their own take: for PKCS#1 room for the
// padding, for 9796-1 half the modulus, for raw RSA the modulus. A PSS signature is made of a whole hash;
// a verification of a shorter one is left to fail on the signature.
CK_RV checkDataLength(P11OperationData* data, CK_ULONG inLen, CK_ULONG k, bool signing)
{
    switch (data->mechanism) {
    case CKM_RSA_PKCS:
        return k < kPkcs1Overhead || inLen > k - kPkcs1Overhead ? CKR_DATA_LEN_RANGE : CKR_OK;
    case CKM_RSA_9796:
        return inLen > k / 2 ? CKR_DATA_LEN_RANGE : CKR_OK;
    case CKM_RSA_X_509:
        return inLen > k ? CKR_DATA_LEN_RANGE : CKR_OK;
    case CKM_RSA_PKCS_PSS: {
        const CK_ULONG hashLength = hash_digestLength(P11OperationData_as<P11OperationData_RSA_PSS>(data)->hashId);
        return (signing ? inLen != hashLength : inLen > hashLength) ? CKR_DATA_LEN_RANGE : CKR_OK;
    }
    }
    return CKR_OK;
}

// The private operation of the block into k bytes of output.
CK_RV privateBlock(P11Session* session, P11Obj* key, const Block& block, CK_BYTE* out, CK_ULONG* outLen)
{
    *outLen = block.size();
    return RSA_decrypt(session, key, block.data(), block.size(), out, outLen);
}

// 00 01 FF .. FF 00 data over k bytes.
CK_RV pkcs1Block(const CK_BYTE* in, CK_ULONG inLen, CK_ULONG k, Block* block)
{
    if (k < kPkcs1Overhead || inLen > k - kPkcs1Overhead)
        return CKR_DATA_LEN_RANGE;
    return pkcs11_pad_pkcs1_block(1, block->data(), k, in, inLen, nullptr) == 0 ? CKR_OK
                                                                                       : CKR_FUNCTION_FAILED;
}

// The DigestInfo of a finished hash.
CK_RV digestInfo(unsigned hashId, const Block& digest, Block* info)
{
    CK_ULONG length = 0;
    const CK_BYTE* prefix = P11DigestInfo_prefix(hashId, &length);
    if (prefix == nullptr)
        return CKR_GENERAL_ERROR;
    info->assign(prefix, prefix + length);
    info->insert(info->end(), digest.begin(), digest.end());
    return CKR_OK;
}

// EMSA-PSS of the hash into k bytes: emBits is one less than the modulus's bits, so a modulus of 8 m + 1
// bits gets an encoded block of k - 1 bytes behind a zero byte.
CK_RV pssBlock(P11Session* session, const P11OperationData_RSA_PSS* pss, const Block& hash, const Modulus& modulus,
               Block* block)
{
    const CK_ULONG emBits = modulus.bits - 1;
    CK_ULONG emLength = (emBits + 7) / 8;
    return EMSA_PSS_ENCODE(hash.data(), hash.size(), block->data() + (modulus.k - emLength), &emLength,
                           emBits, pss->hashId, pss->mgfHashId, pss->saltLength, session);
}

CK_RV sign(P11Obj* key, P11Session* session, P11OperationData* data, CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out,
           CK_ULONG* outLen)
{
    Modulus modulus;
    CK_RV rv = modulusOf(key, &modulus);
    if (rv != CKR_OK)
        return rv;
    const CK_ULONG k = modulus.k;
    // Length rules that hold before a size query.
    rv = checkDataLength(data, inLen, k, true);
    if (rv != CKR_OK)
        return rv;
    if (!P11Mechanism_roomFor(out, outLen, k, &rv))
        return rv; // a running hash keeps running

    Block block(k);
    ct::WipeOnExit<Block> wipe(block); // a signature's input may be secret
    switch (data->mechanism) {
    case CKM_RSA_PKCS:
        rv = pkcs1Block(in, inLen, k, &block);
        return rv != CKR_OK ? rv : privateBlock(session, key, block, out, outLen);
    case CKM_RSA_9796:
        rv = RSA_sign9796(session, key, in, inLen, out, outLen);
        if (rv == CKR_OK)
            *outLen = k;
        return rv;
    case CKM_RSA_X_509:
        std::copy(in, in + inLen, block.end() - static_cast<std::ptrdiff_t>(inLen));
        return privateBlock(session, key, block, out, outLen);
    case CKM_RSA_PKCS_PSS: {
        const Block hash(in, in + inLen);
        rv = pssBlock(session, P11OperationData_as<P11OperationData_RSA_PSS>(data), hash, modulus, &block);
        return rv != CKR_OK ? rv : privateBlock(session, key, block, out, outLen);
    }
    }
    // The hashed mechanisms.
    unsigned hashId = 0;
    Block digest;
    rv = finishHash(data, in, inLen, &hashId, &digest);
    if (rv != CKR_OK)
        return rv;
    if (data->mechanism == CKM_TORVI_DIN_RIPEMD160_RSA)
        return RSA_sign9796_din(session, key, digest.data(), digest.size(), out, outLen);
    if (auto* pss = P11OperationData_as<P11OperationData_RSA_PSS>(data))
        rv = pssBlock(session, pss, digest, modulus, &block);
    else {
        Block info;
        rv = digestInfo(hashId, digest, &info);
        if (rv == CKR_OK)
            rv = pkcs1Block(info.data(), info.size(), k, &block);
    }
    return rv != CKR_OK ? rv : privateBlock(session, key, block, out, outLen);
}

CK_RV signUpdate(P11Obj*, P11Session*, P11OperationData* data, CK_BYTE* in, CK_ULONG inLen)
{
    unsigned hashId = 0;
    hash_context* hash = P11OperationData_runningHash(data, &hashId);
    return hash == nullptr ? CKR_MECHANISM_INVALID : feed(hashId, hash, in, inLen);
}

CK_RV signFinal(P11Obj* key, P11Session* session, P11OperationData* data, CK_BYTE* out, CK_ULONG* outLen)
{
    unsigned hashId = 0;
    if (P11OperationData_runningHash(data, &hashId) == nullptr)
        return CKR_MECHANISM_INVALID;
    return sign(key, session, data, nullptr, 0, out, outLen);
}

// ---- verification ----

// The public operation of the signature into k bytes; a signature not below the modulus does not verify.
CK_RV publicBlock(P11Session* session, P11Obj* key, const CK_BYTE* signature, CK_ULONG k, Block* block)
{
    block->assign(k, 0);
    CK_ULONG length = k;
    const CK_RV rv = RSA_encrypt(session, key, signature, k, block->data(), &length);
    return rv == CKR_DATA_INVALID ? CKR_SIGNATURE_INVALID : rv;
}

CK_RV sameBlock(const Block& recovered, const Block& expected)
{
    return recovered.size() == expected.size() && ct::bytesEqual(recovered.data(), expected.data(), expected.size())
               ? CKR_OK
               : CKR_SIGNATURE_INVALID;
}

CK_RV verifyPkcs1(P11Session* session, P11Obj* key, const CK_BYTE* in, CK_ULONG inLen, const CK_BYTE* signature,
                  CK_ULONG k)
{
    Block expected(k);
    ct::WipeOnExit<Block> wipe(expected);
    CK_RV rv = pkcs1Block(in, inLen, k, &expected);
    Block recovered;
    if (rv == CKR_OK)
        rv = publicBlock(session, key, signature, k, &recovered);
    return rv != CKR_OK ? rv : sameBlock(recovered, expected);
}

CK_RV verifyPss(P11Session* session, P11Obj* key, const P11OperationData_RSA_PSS* pss, const Block& hash,
                const CK_BYTE* signature, const Modulus& modulus)
{
    Block recovered;
    const CK_RV rv = publicBlock(session, key, signature, modulus.k, &recovered);
    if (rv != CKR_OK)
        return rv;
    const CK_ULONG emBits = modulus.bits - 1;
    const CK_ULONG emLength = (emBits + 7) / 8;
    if (emLength < modulus.k && recovered[0] != 0)
        return CKR_SIGNATURE_INVALID;
    return EMSA_PSS_VERIFY(hash.data(), hash.size(), recovered.data() + (modulus.k - emLength), emLength, emBits,
                           pss->hashId, pss->mgfHashId, pss->saltLength);
}

CK_RV verify(P11Obj* key, P11Session* session, P11OperationData* data, CK_BYTE* in, CK_ULONG inLen,
             CK_BYTE* signature, CK_ULONG signatureLen)
{
    Modulus modulus;
    CK_RV rv = modulusOf(key, &modulus);
    if (rv != CKR_OK)
        return rv;
    const CK_ULONG k = modulus.k;
    // The mechanisms over the data check its length before the signature's.
    rv = checkDataLength(data, inLen, k, false);
    if (rv != CKR_OK)
        return rv;
    if (signatureLen != k)
        return CKR_SIGNATURE_LEN_RANGE;

    switch (data->mechanism) {
    case CKM_RSA_PKCS:
        return verifyPkcs1(session, key, in, inLen, signature, k);
    case CKM_RSA_9796:
        return RSA_verify9796(session, key, in, inLen, signature, signatureLen);
    case CKM_RSA_X_509: {
        // The whole block is compared: the data stand right-aligned behind zero bytes.
        Block expected(k, 0);
        std::copy(in, in + inLen, expected.end() - static_cast<std::ptrdiff_t>(inLen));
        Block recovered;
        rv = publicBlock(session, key, signature, k, &recovered);
        return rv != CKR_OK ? rv : sameBlock(recovered, expected);
    }
    case CKM_RSA_PKCS_PSS:
        return verifyPss(session, key, P11OperationData_as<P11OperationData_RSA_PSS>(data), Block(in, in + inLen),
                         signature, modulus);
    }
    unsigned hashId = 0;
    Block digest;
    rv = finishHash(data, in, inLen, &hashId, &digest);
    if (rv != CKR_OK)
        return rv;
    if (data->mechanism == CKM_TORVI_DIN_RIPEMD160_RSA)
        return RSA_verify9796_din(session, key, digest.data(), digest.size(), signature, signatureLen);
    if (auto* pss = P11OperationData_as<P11OperationData_RSA_PSS>(data))
        return verifyPss(session, key, pss, digest, signature, modulus);
    Block info;
    rv = digestInfo(hashId, digest, &info);
    return rv != CKR_OK ? rv : verifyPkcs1(session, key, info.data(), info.size(), signature, k);
}

CK_RV verifyFinal(P11Obj* key, P11Session* session, P11OperationData* data, CK_BYTE* signature,
                  CK_ULONG signatureLen)
{
    unsigned hashId = 0;
    if (P11OperationData_runningHash(data, &hashId) == nullptr)
        return CKR_MECHANISM_INVALID;
    return verify(key, session, data, nullptr, 0, signature, signatureLen);
}

CK_RV verifyRecover(P11Obj* key, P11Session* session, P11OperationData* data, CK_BYTE* signature,
                    CK_ULONG signatureLen, CK_BYTE* out, CK_ULONG* outLen)
{
    Modulus modulus;
    CK_RV rv = modulusOf(key, &modulus);
    if (rv != CKR_OK)
        return rv;
    const CK_ULONG k = modulus.k;
    if (data->mechanism == CKM_RSA_9796) {
        if (out == nullptr) {
            *outLen = k / 2;
            return CKR_OK;
        }
        if (signatureLen != k)
            return CKR_SIGNATURE_LEN_RANGE;
        return RSA_verifyRecover9796(session, key, signature, signatureLen, out, outLen);
    }
    if (data->mechanism != CKM_RSA_X_509)
        return CKR_MECHANISM_INVALID;
    if (signatureLen > k)
        return CKR_SIGNATURE_LEN_RANGE;
    if (!P11Mechanism_roomFor(out, outLen, k, &rv))
        return rv;
    // A shorter signature is a smaller number: it stands right-aligned in the k-byte block.
    Block padded(k, 0);
    std::copy(signature, signature + signatureLen, padded.end() - static_cast<std::ptrdiff_t>(signatureLen));
    Block recovered;
    rv = publicBlock(session, key, padded.data(), k, &recovered);
    if (rv != CKR_OK)
        return rv;
    std::memcpy(out, recovered.data(), k);
    *outLen = k;
    return CKR_OK;
}

} // namespace

void P11RsaSignatureSteps(P11MechanismSteps& steps)
{
    steps.signInit = init;
    steps.sign = sign;
    steps.signUpdate = signUpdate;
    steps.signFinal = signFinal;
    steps.signRecoverInit = init;
    steps.signRecover = sign;
    steps.verifyInit = init;
    steps.verify = verify;
    steps.verifyUpdate = signUpdate;
    steps.verifyFinal = verifyFinal;
    steps.verifyRecoverInit = init;
    steps.verifyRecover = verifyRecover;
}
