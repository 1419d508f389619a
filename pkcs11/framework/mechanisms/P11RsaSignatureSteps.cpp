// RSA signing and verification of the software object class: PKCS#1 v1.5 over the data or over a running
// hash's DigestInfo, raw (X.509), ISO/IEC 9796-1, PSS over a given hash or a running one, and the vendor's
// 9796-2 DIN check over RIPEMD-160 (its signing is not provided); signing and verification with message
// recovery for 9796-1 and raw RSA. The signing that the server-held key does too, with its parameters and
// encodings, is the shared one of P11RsaSharedSteps.h. Verification compares whole blocks in constant time;
// a signature not below the modulus does not verify.
#include <algorithm>
#include <cstring>
#include <vector>

#include "crypto/constant_time.h"
#include "pkcs11/framework/P11RsaPadding.h"
#include "pkcs11/framework/P11RsaRaw.h"
#include "pkcs11/framework/mechanisms/P11RsaSharedSteps.h"
#include "pkcs11/framework/mechanisms/P11RsaSteps.h"

namespace {

using Block = std::vector<CK_BYTE>;

struct Modulus {
    CK_ULONG k = 0;    // bytes
    CK_ULONG bits = 0;
};

CK_RV modulusOf(P11Obj* key, Modulus* modulus) { return RSA_modulusLength(key, &modulus->k, &modulus->bits); }

// The software keys sign with every hash the token knows.
CK_RV init(const P11Mechanism& row, P11Obj*, P11Session*, CK_MECHANISM* mechanism, P11OperationData* data)
{
    return P11Rsa_signInit(row, mechanism, P11RsaHashes_all, data);
}

// The data length of the mechanisms that take the data as they are; 9796-1 takes half the modulus.
CK_RV checkDataLength(P11OperationData* data, CK_ULONG inLen, CK_ULONG k, bool signing)
{
    if (data->mechanism == CKM_RSA_9796)
        return inLen > k / 2 ? CKR_DATA_LEN_RANGE : CKR_OK;
    return P11Rsa_checkDataLength(data, inLen, k, signing);
}

// ---- signing ----

// ISO/IEC 9796-1 and the DIN mechanism here, the others through the shared signing.
CK_RV sign(P11Obj* key, P11Session* session, P11OperationData* data, CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out,
           CK_ULONG* outLen)
{
    const CK_MECHANISM_TYPE mechanism = data->mechanism;
    if (mechanism != CKM_RSA_9796 && mechanism != CKM_TORVI_DIN_RIPEMD160_RSA)
        return P11Rsa_sign(RSA_decrypt, key, session, data, in, inLen, out, outLen);
    Modulus modulus;
    CK_RV rv = modulusOf(key, &modulus);
    if (rv == CKR_OK)
        rv = checkDataLength(data, inLen, modulus.k, true);
    if (rv != CKR_OK || !P11Mechanism_roomFor(out, outLen, modulus.k, &rv))
        return rv; // a running hash keeps running
    if (mechanism == CKM_RSA_9796) {
        rv = RSA_sign9796(session, key, in, inLen, out, outLen);
        if (rv == CKR_OK)
            *outLen = modulus.k;
        return rv;
    }
    unsigned hashId = 0;
    Block digest;
    rv = P11Rsa_hashFinish(data, in, inLen, &hashId, &digest);
    return rv != CKR_OK ? rv : RSA_sign9796_din(session, key, digest.data(), digest.size(), out, outLen);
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
    Block expected;
    ct::WipeOnExit<Block> wipe(expected);
    CK_RV rv = P11Rsa_pkcs1SignatureBlock(in, inLen, k, &expected);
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
    rv = P11Rsa_hashFinish(data, in, inLen, &hashId, &digest);
    if (rv != CKR_OK)
        return rv;
    if (data->mechanism == CKM_TORVI_DIN_RIPEMD160_RSA)
        return RSA_verify9796_din(session, key, digest.data(), digest.size(), signature, signatureLen);
    if (auto* pss = P11OperationData_as<P11OperationData_RSA_PSS>(data))
        return verifyPss(session, key, pss, digest, signature, modulus);
    Block info;
    rv = P11Rsa_digestInfo(hashId, digest, &info);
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
    steps.signUpdate = P11Rsa_hashUpdate;
    steps.signFinal = P11Rsa_signFinalStep<sign>;
    steps.signRecoverInit = init;
    steps.signRecover = sign;
    steps.verifyInit = init;
    steps.verify = verify;
    steps.verifyUpdate = P11Rsa_hashUpdate;
    steps.verifyFinal = verifyFinal;
    steps.verifyRecoverInit = init;
    steps.verifyRecover = verifyRecover;
}
