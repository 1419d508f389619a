// The MAC mechanisms of the software object class: HMAC with eight hashes, the SSL 3.0 MACs, and the CBC-MACs
// of RC2, DES, Triple DES and AES through the streaming cipher layer (data padded with zero bytes to a whole
// block). Each has a full-length form and a _GENERAL form whose parameter gives the MAC length: 1 up to the
// hash's digest or the cipher's block (0 and longer lengths are refused). Verification compares in constant
// time. The steps run under the session's and the key's locks.
#include <algorithm>
#include <cstring>
#include <limits>

#include "crypto/constant_time.h"
#include "crypto/hashes/HashMechanism.h"
#include "pkcs11/framework/P11ObjAttributes.h"
#include "pkcs11/framework/mechanisms/P11MechanismFamilies.h"
#include "pkcs11/framework/mechanisms/P11SecretKeys.h"

namespace {

// Every row serves signing and verifying only.
constexpr CK_FLAGS kMac = CKF_SIGN | CKF_VERIFY;
// Parameter checks by exact structure size: the MAC length alone, RC2's effective bits, or both
// for RC2's general form.
constexpr auto kGeneral = P11Mechanism_parameterOfLength<sizeof(CK_MAC_GENERAL_PARAMS)>;
constexpr auto kRc2 = P11Mechanism_parameterOfLength<sizeof(CK_RC2_PARAMS)>;
constexpr auto kRc2General = P11Mechanism_parameterOfLength<sizeof(CK_RC2_MAC_GENERAL_PARAMS)>;
// HMAC and the SSL 3.0 MACs take generic secret keys; the Triple DES MACs take two-key and
// three-key DES.
constexpr P11KeyTypes kGeneric = P11_keyTypeBit(CKK_GENERIC_SECRET);
constexpr P11KeyTypes kDes3 = P11_keyTypeBit(CKK_DES2) | P11_keyTypeBit(CKK_DES3);
// The largest output any row produces is SHA-512's 64-byte digest, and cipher blocks are at most
// 16 bytes.
constexpr CK_ULONG kMaxMac = 64;

bool isSsl3(CK_MECHANISM_TYPE mechanism) { return mechanism == CKM_SSL3_MD5_MAC || mechanism == CKM_SSL3_SHA1_MAC; }

// The _GENERAL forms and the SSL 3.0 MACs carry a MAC length; CKM_RC2_MAC_GENERAL within its RC2 parameter.
bool hasLengthParameter(CK_MECHANISM_TYPE m)
{
    // CKM_RC2_MAC_GENERAL is left out because its length sits in a different structure, which
    // macLengthOf reads separately.
    switch (m) {
    case CKM_MD2_HMAC_GENERAL:
    case CKM_MD5_HMAC_GENERAL:
    case CKM_SHA_1_HMAC_GENERAL:
    case CKM_RIPEMD160_HMAC_GENERAL:
    case CKM_SHA256_HMAC_GENERAL:
    case CKM_SHA224_HMAC_GENERAL:
    case CKM_SHA384_HMAC_GENERAL:
    case CKM_SHA512_HMAC_GENERAL:
    case CKM_SSL3_MD5_MAC:
    case CKM_SSL3_SHA1_MAC:
    case CKM_DES_MAC_GENERAL:
    case CKM_DES3_MAC_GENERAL:
    case CKM_AES_MAC_GENERAL:
        return true;
    }
    return false;
}

// The MAC length: the parameter's for the forms that have one (1 up to `full`), else `fallback`.
CK_RV macLengthOf(const CK_MECHANISM* mechanism, CK_ULONG full, CK_ULONG fallback, CK_ULONG* length)
{
    // The casts rely on the row's parameter length check, which the dispatcher runs before init.
    // For example, CKM_SHA256_HMAC_GENERAL with 12 gives 12, while 0 or 33 gives
    // CKR_MECHANISM_PARAM_INVALID.
    if (mechanism->mechanism == CKM_RC2_MAC_GENERAL)
        *length = static_cast<const CK_RC2_MAC_GENERAL_PARAMS*>(mechanism->pParameter)->ulMacLength;
    else if (hasLengthParameter(mechanism->mechanism))
        *length = *static_cast<const CK_MAC_GENERAL_PARAMS*>(mechanism->pParameter);
    else
        *length = fallback;
    return *length >= 1 && *length <= full ? CKR_OK : CKR_MECHANISM_PARAM_INVALID;
}

// SSL 3.0's pads: 48 bytes for MD5, 40 for SHA-1.
CK_ULONG ssl3PadLength(unsigned hashId) { return hashId == HASH_MD5 ? 48 : 40; }

// pad is sized for the longer MD5 pad; only 40 bytes of it are hashed for SHA-1.
CK_RV hashPad(unsigned hashId, hash_context* hash, CK_BYTE byte)
{
    CK_BYTE pad[48];
    std::memset(pad, byte, sizeof pad);
    return do_hash(hashId, hash, pad, static_cast<uint32_t>(ssl3PadLength(hashId))) == 0 ? CKR_OK
                                                                                          : CKR_GENERAL_ERROR;
}

// The length is later cast to uint32_t for the hash and cipher calls, so longer keys are refused
// here instead of being truncated.
CK_RV keyOf(P11Obj* key, const CK_BYTE** value, CK_ULONG* length)
{
    const CK_RV rv = P11SecretKey_value(key, value, length);
    if (rv == CKR_OK && *length > std::numeric_limits<uint32_t>::max())
        return CKR_KEY_SIZE_RANGE;
    return rv;
}

CK_RV hmacInit(const P11Mechanism& row, P11Obj* key, CK_MECHANISM* mechanism, P11OperationData_hmacmech* mac)
{
    // HMAC's cap and default length are both the hash's digest length, for example 32 for SHA-256.
    const CK_ULONG digestLength = hash_digestLength(row.hashId);
    CK_RV rv = macLengthOf(mechanism, digestLength, digestLength, &mac->macLength);
    const CK_BYTE* value = nullptr;
    CK_ULONG length = 0;
    if (rv == CKR_OK)
        rv = keyOf(key, &value, &length);
    if (rv != CKR_OK)
        return rv;
    mac->hashId = row.hashId;
    // HMAC keeps its keyed state inside the HMAC context. SSL 3.0 instead runs a plain hash that
    // first absorbs the key and pad1.
    if (!isSsl3(mechanism->mechanism))
        return start_hmac(row.hashId, &mac->hash, value, static_cast<uint32_t>(length)) == 0 ? CKR_OK
                                                                                              : CKR_GENERAL_ERROR;
    // inner = hash(key, pad1, data); the outer hash follows at the end.
    if (start_hash(row.hashId, &mac->hash) != 0 ||
        do_hash(row.hashId, &mac->hash, value, static_cast<uint32_t>(length)) != 0)
        return CKR_GENERAL_ERROR;
    // 0x36 is SSL 3.0's pad1 byte; pad2 (0x5c) follows in finish.
    return hashPad(row.hashId, &mac->hash, 0x36);
}

CK_RV cbcMacInit(P11Obj* key, CK_MECHANISM* mechanism, P11OperationData_mymacmech* mac)
{
    CK_KEY_TYPE keyType = 0;
    CK_RV rv = P11Obj_getUlongValue(key, CKA_KEY_TYPE, &keyType);
    const CK_BYTE* value = nullptr;
    CK_ULONG length = 0;
    if (rv == CKR_OK)
        rv = keyOf(key, &value, &length);
    if (rv != CKR_OK)
        return rv;
    // The cipher is chosen from the key type and value length, and a combination it does not know
    // is CKR_GENERAL_ERROR.
    const int alg = P11SecretKey_cipherAlgorithm(keyType, length);
    if (alg < 0)
        return CKR_GENERAL_ERROR;
    CK_ULONG effectiveBits = 0;
    // RC2's effective key bits come from either parameter form; other ciphers pass 0.
    if (mechanism->mechanism == CKM_RC2_MAC)
        effectiveBits = *static_cast<const CK_RC2_PARAMS*>(mechanism->pParameter);
    else if (mechanism->mechanism == CKM_RC2_MAC_GENERAL)
        effectiveBits = static_cast<const CK_RC2_MAC_GENERAL_PARAMS*>(mechanism->pParameter)->ulEffectiveBits;
    if (effectiveBits > 1024)
        return CKR_GENERAL_ERROR;
    const bool aes = keyType == CKK_AES;
    // The block length is the cap: 16 for AES and 8 otherwise. Forms without a length parameter
    // get half a block, so CKM_AES_MAC gives 8 bytes and CKM_DES_MAC 4, while CKM_DES_MAC_GENERAL
    // accepts 1 to 8.
    rv = macLengthOf(mechanism, aes ? 16 : 8, aes ? 8 : 4, &mac->macLength);
    if (rv != CKR_OK)
        return rv;
    mac->alg = alg;
    // mac->alg is stored before starting because update and finish pass it back to the cipher
    // layer.
    return myconv_start_mode(alg, CONV_CBC_MAC, &mac->conv, CONV_PAD_ZEROS, value, static_cast<int>(length),
                             static_cast<int>(effectiveBits), nullptr) == MAP_OK
               ? CKR_OK
               : CKR_GENERAL_ERROR;
}

// The operation data's kind, installed from the row, selects the family: the HMAC and SSL 3.0 rows
// use hmacmech, and the CBC-MACs use mymacmech.
CK_RV init(const P11Mechanism& row, P11Obj* key, P11Session*, CK_MECHANISM* mechanism, P11OperationData* data)
{
    if (auto* mac = P11OperationData_as<P11OperationData_hmacmech>(data))
        return hmacInit(row, key, mechanism, mac);
    return cbcMacInit(key, mechanism, P11OperationData_as<P11OperationData_mymacmech>(data));
}

CK_RV update(P11Obj*, P11Session*, P11OperationData* data, CK_BYTE* in, CK_ULONG inLen)
{
    if (auto* mac = P11OperationData_as<P11OperationData_hmacmech>(data)) {
        // The hash calls take 32-bit lengths, so longer input is fed in pieces: 2^32 + 5 bytes go
        // as 4294967295 bytes and then 6.
        constexpr CK_ULONG kPiece = std::numeric_limits<uint32_t>::max();
        // SSL 3.0 data joins the plain inner hash, while HMAC data goes through the HMAC state.
        const bool ssl3 = isSsl3(data->mechanism);
        for (CK_ULONG done = 0; done < inLen;) {
            const auto piece = static_cast<uint32_t>(std::min(inLen - done, kPiece));
            const int status = ssl3 ? do_hash(mac->hashId, &mac->hash, in + done, piece)
                                    : do_hmac(mac->hashId, &mac->hash, in + done, piece);
            if (status != 0)
                return CKR_GENERAL_ERROR;
            done += piece;
        }
        return CKR_OK;
    }
    auto* mac = P11OperationData_as<P11OperationData_mymacmech>(data);
    // No output buffer is given because the CBC-MAC value only comes out when the mode is stopped.
    std::size_t none = 0;
    return myconv_do_mode(mac->alg, CONV_CBC_MAC, &mac->conv, CONV_PAD_ZEROS, in, inLen, nullptr, &none) == MAP_OK
               ? CKR_OK
               : CKR_GENERAL_ERROR;
}

// The whole MAC (the digest length or one block) over what was fed and the last data; the state is spent.
CK_RV finish(P11Obj* key, P11Session* session, P11OperationData* data, CK_BYTE* in, CK_ULONG inLen,
             CK_BYTE* full)
{
    // The last data is fed first, so a one-shot sign or verify is an update followed by the
    // finish.
    CK_RV rv = update(key, session, data, in, inLen);
    if (rv != CKR_OK)
        return rv;
    if (auto* mac = P11OperationData_as<P11OperationData_hmacmech>(data)) {
        const CK_BYTE* value = nullptr;
        CK_ULONG length = 0;
        // The key is read again because both HMAC's and SSL 3.0's outer steps need it.
        rv = keyOf(key, &value, &length);
        if (rv != CKR_OK)
            return rv;
        const unsigned id = mac->hashId;
        if (!isSsl3(data->mechanism))
            return stop_hmac(id, &mac->hash, nullptr, 0, value, static_cast<uint32_t>(length), full) == 0
                       ? CKR_OK
                       : CKR_GENERAL_ERROR;
        // outer = hash(key, pad2, inner).
        CK_BYTE inner[kMaxMac];
        // Ends the inner hash, then restarts the same context for the outer hash over the key,
        // pad2 and the inner digest.
        if (stop_hash(id, &mac->hash, 0, nullptr, 0, inner) != 0 || start_hash(id, &mac->hash) != 0 ||
            do_hash(id, &mac->hash, value, static_cast<uint32_t>(length)) != 0 ||
            hashPad(id, &mac->hash, 0x5c) != CKR_OK || do_hash(id, &mac->hash, inner, hash_digestLength(id)) != 0 ||
            stop_hash(id, &mac->hash, 0, nullptr, 0, full) != 0)
            rv = CKR_GENERAL_ERROR;
        // The inner digest is wiped whether or not the chain succeeded.
        ct::wipe(inner, sizeof inner);
        return rv;
    }
    auto* mac = P11OperationData_as<P11OperationData_mymacmech>(data);
    // The capacity of full, handed to the stop call for the final block.
    std::size_t length = kMaxMac;
    return myconv_stop_mode(mac->alg, CONV_CBC_MAC, &mac->conv, CONV_PAD_ZEROS, nullptr, 0, full, &length) ==
                       MAP_OK
               ? CKR_OK
               : CKR_GENERAL_ERROR;
}

// Reads the MAC length that init stored, from whichever data kind the row uses.
CK_ULONG macLength(P11OperationData* data)
{
    if (auto* mac = P11OperationData_as<P11OperationData_hmacmech>(data))
        return mac->macLength;
    return P11OperationData_as<P11OperationData_mymacmech>(data)->macLength;
}

CK_RV sign(P11Obj* key, P11Session* session, P11OperationData* data, CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out,
           CK_ULONG* outLen)
{
    const CK_ULONG length = macLength(data);
    CK_RV rv = CKR_OK;
    // The buffer is checked before finishing, so a length query or a short buffer leaves the MAC
    // state unspent for a retry.
    if (!P11Mechanism_roomFor(out, outLen, length, &rv))
        return rv; // the MAC keeps running
    CK_BYTE full[kMaxMac];
    rv = finish(key, session, data, in, inLen, full);
    if (rv == CKR_OK) {
        // Truncates to the chosen length: a 12-byte SHA-256 HMAC returns the first 12 of the 32
        // digest bytes.
        std::memcpy(out, full, length);
        *outLen = length;
    }
    // The whole untruncated MAC is wiped, including the part that was not returned.
    ct::wipe(full, sizeof full);
    return rv;
}

CK_RV signFinal(P11Obj* key, P11Session* session, P11OperationData* data, CK_BYTE* out, CK_ULONG* outLen)
{
    // Finishes the MAC with no further data.
    return sign(key, session, data, nullptr, 0, out, outLen);
}

CK_RV verify(P11Obj* key, P11Session* session, P11OperationData* data, CK_BYTE* in, CK_ULONG inLen,
             CK_BYTE* signature, CK_ULONG signatureLen)
{
    const CK_ULONG length = macLength(data);
    // A signature of any other length is refused before any state is finished.
    if (signatureLen != length)
        return CKR_SIGNATURE_LEN_RANGE;
    CK_BYTE full[kMaxMac];
    CK_RV rv = finish(key, session, data, in, inLen, full);
    if (rv == CKR_OK)
        rv = ct::bytesEqual(full, signature, length) ? CKR_OK : CKR_SIGNATURE_INVALID;
    ct::wipe(full, sizeof full);
    return rv;
}

CK_RV verifyFinal(P11Obj* key, P11Session* session, P11OperationData* data, CK_BYTE* signature,
                  CK_ULONG signatureLen)
{
    return verify(key, session, data, nullptr, 0, signature, signatureLen);
}

// One step set serves all rows, with init and update shared by sign and verify. The slots for
// other operations stay null.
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

// Each hash gets two rows: the full form with no parameter, and the _GENERAL form with a
// CK_MAC_GENERAL_PARAMS length, both on generic secret keys.
#define HMAC_ROWS(plain, general, hashId)                                                                 \
    {plain, kMac, P11Mechanism_noParameter, kGeneric, Kind::hmacmech, hashId, &kSteps},                   \
        {general, kMac, kGeneral, kGeneric, Kind::hmacmech, hashId, &kSteps}
// CBC-MAC rows use no hash, so hashId is 0.
#define CBC_MAC_ROW(mechanism, check, keyTypes) {mechanism, kMac, check, keyTypes, Kind::mymacmech, 0, &kSteps}

// The SSL 3.0 rows take the general length parameter, so their MAC length always comes from the
// caller.
const P11Mechanism kRows[] = {
    HMAC_ROWS(CKM_MD2_HMAC, CKM_MD2_HMAC_GENERAL, HASH_MD2),
    HMAC_ROWS(CKM_MD5_HMAC, CKM_MD5_HMAC_GENERAL, HASH_MD5),
    HMAC_ROWS(CKM_SHA_1_HMAC, CKM_SHA_1_HMAC_GENERAL, HASH_SHA1),
    HMAC_ROWS(CKM_RIPEMD160_HMAC, CKM_RIPEMD160_HMAC_GENERAL, HASH_RIPEMD160),
    HMAC_ROWS(CKM_SHA256_HMAC, CKM_SHA256_HMAC_GENERAL, HASH_SHA256),
    HMAC_ROWS(CKM_SHA224_HMAC, CKM_SHA224_HMAC_GENERAL, HASH_SHA224),
    HMAC_ROWS(CKM_SHA384_HMAC, CKM_SHA384_HMAC_GENERAL, HASH_SHA384),
    HMAC_ROWS(CKM_SHA512_HMAC, CKM_SHA512_HMAC_GENERAL, HASH_SHA512),
    {CKM_SSL3_MD5_MAC, kMac, kGeneral, kGeneric, Kind::hmacmech, HASH_MD5, &kSteps},
    {CKM_SSL3_SHA1_MAC, kMac, kGeneral, kGeneric, Kind::hmacmech, HASH_SHA1, &kSteps},
    CBC_MAC_ROW(CKM_RC2_MAC, kRc2, P11_keyTypeBit(CKK_RC2)),
    CBC_MAC_ROW(CKM_RC2_MAC_GENERAL, kRc2General, P11_keyTypeBit(CKK_RC2)),
    CBC_MAC_ROW(CKM_DES_MAC, P11Mechanism_noParameter, P11_keyTypeBit(CKK_DES)),
    CBC_MAC_ROW(CKM_DES_MAC_GENERAL, kGeneral, P11_keyTypeBit(CKK_DES)),
    CBC_MAC_ROW(CKM_DES3_MAC, P11Mechanism_noParameter, kDes3),
    CBC_MAC_ROW(CKM_DES3_MAC_GENERAL, kGeneral, kDes3),
    CBC_MAC_ROW(CKM_AES_MAC, P11Mechanism_noParameter, P11_keyTypeBit(CKK_AES)),
    CBC_MAC_ROW(CKM_AES_MAC_GENERAL, kGeneral, P11_keyTypeBit(CKK_AES)),
};
#undef HMAC_ROWS
#undef CBC_MAC_ROW

} // namespace

// The family's rows, which the software table joins with the other families' rows.
P11MechanismRows P11MacMechanisms() { return {kRows, std::size(kRows)}; }
