// RSA encryption and decryption of the software object class: PKCS#1 v1.5 (block type 2), raw (X.509) and
// OAEP with SHA-1, one part only. Every refusal of a decrypted block, whatever went wrong in it, is the one
// answer CKR_ENCRYPTED_DATA_INVALID.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crypto/constant_time.h"
#include "crypto/generator/csprgbg.h"
#include "pkcs11/framework/P11RsaPadding.h"
#include "pkcs11/framework/P11RsaRaw.h"
#include "pkcs11/framework/P11Session.h"
#include "pkcs11/framework/P11Token.h"
#include "pkcs11/framework/mechanisms/P11RsaSteps.h"

namespace {

constexpr CK_ULONG kPkcs1Overhead = 11; // 00 02, eight filler bytes at least, 00
constexpr CK_ULONG kOaepOverhead = 42;  // 00, two SHA-1 lengths, 01

using Block = std::vector<CK_BYTE>;

// The OAEP parameter: SHA-1 with MGF1-SHA1, and a label given as data or none at all.
CK_RV checkOaep(const CK_MECHANISM* mechanism)
{
    const auto* params = static_cast<const CK_RSA_PKCS_OAEP_PARAMS*>(mechanism->pParameter);
    if (params == nullptr || params->hashAlg != CKM_SHA_1 || params->mgf != CKG_MGF1_SHA1)
        return CKR_MECHANISM_PARAM_INVALID;
    if (params->source == CKZ_DATA_SPECIFIED)
        return params->pSourceData == nullptr && params->ulSourceDataLen > 0 ? CKR_MECHANISM_PARAM_INVALID : CKR_OK;
    return params->source == 0 && params->pSourceData == nullptr && params->ulSourceDataLen == 0
               ? CKR_OK
               : CKR_MECHANISM_PARAM_INVALID;
}

CK_RV init(const P11Mechanism&, P11Obj*, P11Session*, CK_MECHANISM* mechanism, P11OperationData* data)
{
    if (mechanism->mechanism != CKM_RSA_PKCS_OAEP)
        return CKR_OK;
    const CK_RV rv = checkOaep(mechanism);
    if (rv != CKR_OK)
        return rv;
    auto* oaep = P11OperationData_as<P11OperationData_RSA_OAEP>(data);
    const auto* params = static_cast<const CK_RSA_PKCS_OAEP_PARAMS*>(mechanism->pParameter);
    if (params->ulSourceDataLen > 0) {
        oaep->label = static_cast<CK_BYTE*>(std::malloc(params->ulSourceDataLen));
        if (oaep->label == nullptr)
            return CKR_HOST_MEMORY;
        std::memcpy(oaep->label, params->pSourceData, params->ulSourceDataLen);
        oaep->labelLength = params->ulSourceDataLen;
    }
    return CKR_OK;
}

CK_RV oaepEncrypt(P11Obj* key, P11Session* session, const P11OperationData_RSA_OAEP* oaep, const CK_BYTE* in,
                  CK_ULONG inLen, CK_BYTE* out, CK_ULONG k)
{
    Block block(k);
    ct::WipeOnExit<Block> wipe(block); // key-sized secrets
    block.data()[0] = 0;
    csprgbg_state generator;
    CK_RV rv = P11Token_seedRNG(session->token, &generator);
    if (rv != CKR_OK)
        return rv;
    const int encoded = OAEP_ENCODE_SHA1_SHA1(in, inLen, oaep->label, oaep->labelLength, block.data() + 1, k - 1,
                                              &generator);
    if (csprgbg_exit(&generator) != 0)
        return CKR_GENERAL_ERROR;
    if (encoded != 0)
        return CKR_FUNCTION_FAILED;
    CK_ULONG length = k;
    return RSA_encrypt(session, key, block.data(), k, out, &length);
}

CK_RV encrypt(P11Obj* key, P11Session* session, P11OperationData* data, CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out,
              CK_ULONG* outLen)
{
    CK_ULONG k = 0;
    CK_RV rv = RSA_modulusLength(key, &k);
    if (rv != CKR_OK)
        return rv;
    const CK_ULONG overhead = data->mechanism == CKM_RSA_PKCS        ? kPkcs1Overhead
                              : data->mechanism == CKM_RSA_PKCS_OAEP ? kOaepOverhead
                                                                     : 0;
    if (k < overhead || inLen > k - overhead)
        return CKR_DATA_LEN_RANGE;
    if (data->mechanism == CKM_RSA_X_509 && (rv = RSA_checkBelowModulus(key, in, inLen, CKR_DATA_INVALID)) != CKR_OK)
        return rv;
    if (!P11Mechanism_roomFor(out, outLen, k, &rv))
        return rv;
    *outLen = k;
    switch (data->mechanism) {
    case CKM_RSA_PKCS: {
        Block block(k);
        ct::WipeOnExit<Block> wipe(block);
        if (pkcs11_pad_pkcs1_block(2, block.data(), k, in, inLen, session) != 0)
            return CKR_FUNCTION_FAILED;
        return RSA_encrypt(session, key, block.data(), k, out, outLen);
    }
    case CKM_RSA_X_509:
        return RSA_encrypt(session, key, in, inLen, out, outLen);
    case CKM_RSA_PKCS_OAEP:
        return oaepEncrypt(key, session, P11OperationData_as<P11OperationData_RSA_OAEP>(data), in, inLen, out, k);
    }
    return CKR_MECHANISM_INVALID;
}

// The message of a decrypted block through a decoder of the library's form (0, or -1 for every refusal;
// a null output asks for the length). `valid` is all ones when the block passed the caller's own checks.
template <typename Decode>
CK_RV copyMessage(uint32_t valid, Decode decode, CK_BYTE* out, CK_ULONG* outLen)
{
    CK_ULONG length = 0;
    const uint32_t decoded = ct::isZeroMask(static_cast<uint32_t>(decode(nullptr, &length)));
    if ((valid & decoded) == 0)
        return CKR_ENCRYPTED_DATA_INVALID;
    if (length > *outLen) {
        *outLen = length;
        return CKR_BUFFER_TOO_SMALL;
    }
    return decode(out, outLen) == 0 ? CKR_OK : CKR_ENCRYPTED_DATA_INVALID;
}

CK_RV decrypt(P11Obj* key, P11Session* session, P11OperationData* data, CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out,
              CK_ULONG* outLen)
{
    CK_ULONG k = 0;
    CK_RV rv = RSA_modulusLength(key, &k);
    if (rv != CKR_OK)
        return rv;
    if (inLen != k)
        return CKR_DATA_LEN_RANGE;
    rv = RSA_checkBelowModulus(key, in, inLen, CKR_ENCRYPTED_DATA_INVALID);
    if (rv != CKR_OK)
        return rv;
    const CK_ULONG overhead = data->mechanism == CKM_RSA_PKCS        ? kPkcs1Overhead
                              : data->mechanism == CKM_RSA_PKCS_OAEP ? kOaepOverhead
                                                                     : 0;
    if (k < overhead)
        return CKR_DATA_LEN_RANGE;
    const CK_ULONG reported = k - overhead;
    if (out == nullptr) {
        *outLen = reported;
        return CKR_OK;
    }
    if (data->mechanism == CKM_RSA_X_509 && !P11Mechanism_roomFor(out, outLen, k, &rv))
        return rv;

    Block block(k);
    ct::WipeOnExit<Block> wipe(block);
    CK_ULONG length = k;
    rv = RSA_decrypt(session, key, in, inLen, block.data(), &length);
    if (rv != CKR_OK)
        return rv;
    switch (data->mechanism) {
    case CKM_RSA_X_509:
        std::memcpy(out, block.data(), k);
        *outLen = k;
        return CKR_OK;
    case CKM_RSA_PKCS:
        return copyMessage(
            ~0u,
            [&](CK_BYTE* to, CK_ULONG* toLength) {
                return pkcs11_unpad_pkcs1_block(2, block.data(), k, to, toLength);
            },
            out, outLen);
    case CKM_RSA_PKCS_OAEP: {
        const auto* oaep = P11OperationData_as<P11OperationData_RSA_OAEP>(data);
        return copyMessage(
            ct::isZeroMask(block.data()[0]),
            [&](CK_BYTE* to, CK_ULONG* toLength) {
                return OAEP_DECODE_SHA1_SHA1(block.data() + 1, k - 1, oaep->label, oaep->labelLength, to,
                                             toLength);
            },
            out, outLen);
    }
    }
    return CKR_MECHANISM_INVALID;
}

// RSA encrypts and decrypts in one part only.
CK_RV noUpdate(P11Obj*, P11Session*, P11OperationData*, CK_BYTE*, CK_ULONG, CK_BYTE*, CK_ULONG*)
{
    return CKR_MECHANISM_INVALID;
}

CK_RV noFinal(P11Obj*, P11Session*, P11OperationData*, CK_BYTE*, CK_ULONG*) { return CKR_MECHANISM_INVALID; }

} // namespace

void P11RsaCipherSteps(P11MechanismSteps& steps)
{
    steps.encryptInit = init;
    steps.encrypt = encrypt;
    steps.encryptUpdate = noUpdate;
    steps.encryptFinal = noFinal;
    steps.decryptInit = init;
    steps.decrypt = decrypt;
    steps.decryptUpdate = noUpdate;
    steps.decryptFinal = noFinal;
}
