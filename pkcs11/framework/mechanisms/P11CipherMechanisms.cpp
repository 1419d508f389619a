// The symmetric cipher mechanisms of the software object class: DES, Triple DES, AES and RC2 in ECB, CBC and
// CBC with PKCS#5 padding through the streaming cipher layer (myconv.h), and RC4. The steps run under the
// session's lock and the key's lock (P11Mechanism.h); lengths follow PKCS#11's output protocol.
#include <algorithm>
#include <cstring>

#include "crypto/constant_time.h"
#include "pkcs11/framework/P11Obj.h"
#include "pkcs11/framework/P11ObjAttributes.h"
#include "pkcs11/framework/mechanisms/P11KeyTransport.h"
#include "pkcs11/framework/mechanisms/P11MechanismFamilies.h"
#include "pkcs11/framework/mechanisms/P11SecretKeys.h"

namespace {

// Every cipher row allows all four uses: encrypt, decrypt, wrap and unwrap.
constexpr CK_FLAGS kCipher = CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP;
// The Triple DES rows accept both the two-key and the three-key DES key types.
constexpr P11KeyTypes kDes3 = P11_keyTypeBit(CKK_DES2) | P11_keyTypeBit(CKK_DES3);
// Each parameter check expects an exact length: an 8-byte IV for the DES and Triple DES CBC rows,
// 16 bytes for AES CBC, and the RC2 parameter structures for RC2.
constexpr auto kIv8 = P11Mechanism_parameterOfLength<8>;
constexpr auto kIv16 = P11Mechanism_parameterOfLength<16>;
constexpr auto kRc2 = P11Mechanism_parameterOfLength<sizeof(CK_RC2_PARAMS)>;
constexpr auto kRc2Cbc = P11Mechanism_parameterOfLength<sizeof(CK_RC2_CBC_PARAMS)>;
// Every block-cipher row keeps its state in the streaming-layer operation data; only the RC4 row
// uses its own kind.
constexpr P11OperationDataKind kBlock = P11OperationDataKind::myconvmech;

// How a block-cipher mechanism runs: its mode of operation and whether it pads.
enum class Chaining { ecb, cbc };
// One row of the block-mode table, looked up by mechanism type when an operation starts.
struct BlockMechanism {
    CK_MECHANISM_TYPE mechanism;
    Chaining chaining;
    bool padded;
};

// RC4 is not listed because it runs through rc4Init and runRc4. Looking it up here gives null.
constexpr BlockMechanism kBlockMechanisms[] = {
    {CKM_RC2_ECB, Chaining::ecb, false},  {CKM_RC2_CBC, Chaining::cbc, false},
    {CKM_RC2_CBC_PAD, Chaining::cbc, true}, {CKM_DES_ECB, Chaining::ecb, false},
    {CKM_DES_CBC, Chaining::cbc, false},  {CKM_DES_CBC_PAD, Chaining::cbc, true},
    {CKM_DES3_ECB, Chaining::ecb, false}, {CKM_DES3_CBC, Chaining::cbc, false},
    {CKM_DES3_CBC_PAD, Chaining::cbc, true}, {CKM_AES_ECB, Chaining::ecb, false},
    {CKM_AES_CBC, Chaining::cbc, false},  {CKM_AES_CBC_PAD, Chaining::cbc, true},
};

// Linear search over twelve rows. A mechanism not in the table gives null, which blockInit turns
// into CKR_GENERAL_ERROR.
const BlockMechanism* blockMechanism(CK_MECHANISM_TYPE mechanism)
{
    for (const BlockMechanism& m : kBlockMechanisms)
        if (m.mechanism == mechanism)
            return &m;
    return nullptr;
}

// memcpy that takes an empty copy from or to a null buffer.
void copyOut(CK_BYTE* destination, const CK_BYTE* source, std::size_t n)
{
    // Calling memcpy with a null pointer is undefined in C and C++ even when n is zero, so an
    // empty copy is skipped.
    if (n != 0)
        std::memcpy(destination, source, n);
}

P11OperationData_myconvmech* blockOf(P11OperationData* data)
{
    return P11OperationData_as<P11OperationData_myconvmech>(data);
}

// Reads the key type and CKA_VALUE, picks the algorithm from both, then takes mode and padding
// from the table row and starts the streaming context. For example, a CKK_AES key of 24 bytes with
// CKM_AES_CBC_PAD gives CONV_AES_192, CBC encrypt or decrypt, and PKCS7 padding.
CK_RV blockInit(P11Obj* key, CK_MECHANISM* mechanism, P11OperationData* data, bool encrypt)
{
    P11OperationData_myconvmech* block = blockOf(data);
    const BlockMechanism* how = blockMechanism(mechanism->mechanism);
    CK_KEY_TYPE keyType = 0;
    CK_RV rv = P11Obj_getUlongValue(key, CKA_KEY_TYPE, &keyType);
    const CK_BYTE* value = nullptr;
    CK_ULONG valueLength = 0;
    if (rv == CKR_OK)
        rv = P11SecretKey_value(key, &value, &valueLength);
    if (rv != CKR_OK)
        return rv;
    // Gives -1 for a length the key type does not allow, such as an 8-byte AES key; that ends the
    // init with CKR_GENERAL_ERROR.
    const int alg = P11SecretKey_cipherAlgorithm(keyType, valueLength);
    if (alg < 0 || how == nullptr)
        return CKR_GENERAL_ERROR;

    // The parameter's length was checked against the row: an IV, or RC2's effective bits with an IV.
    const CK_BYTE* iv = nullptr;
    CK_ULONG effectiveBits = 0;
    // For RC2 ECB the whole parameter is the effective-bits count. For RC2 CBC the parameter is a
    // structure holding both the bit count and the IV.
    if (alg == MYCONV_RC2) {
        if (how->chaining == Chaining::ecb) {
            effectiveBits = *static_cast<const CK_RC2_PARAMS*>(mechanism->pParameter);
        } else {
            const auto* params = static_cast<const CK_RC2_CBC_PARAMS*>(mechanism->pParameter);
            effectiveBits = params->ulEffectiveBits;
            iv = params->iv;
        }
    } else if (how->chaining == Chaining::cbc) {
        iv = static_cast<const CK_BYTE*>(mechanism->pParameter);
    }
    // A CBC row whose parameter pointer is null is refused here, before the streaming layer would
    // read the IV.
    if (how->chaining == Chaining::cbc && iv == nullptr)
        return CKR_MECHANISM_PARAM_INVALID;
    // The limit on RC2 effective bits is 1024. Larger counts fail the init.
    if (alg == MYCONV_RC2 && effectiveBits > 1024)
        return CKR_GENERAL_ERROR;

    block->alg = alg;
    if (how->chaining == Chaining::ecb)
        block->mode = encrypt ? CONV_ECB_ENCRYPT : CONV_ECB_DECRYPT;
    else
        block->mode = encrypt ? CONV_CBC_ENCRYPT : CONV_CBC_DECRYPT;
    // Only the CBC_PAD rows pad; ECB and plain CBC rows need whole blocks.
    block->paddingCode = how->padded ? CONV_PAD_PKCS7 : CONV_PAD_NONE;
    // Non-RC2 ciphers pass an effective-bits count of 0, and ECB passes a null IV.
    const int status = myconv_start_mode(alg, block->mode, &block->conv, block->paddingCode, value,
                                         static_cast<int>(valueLength), static_cast<int>(effectiveBits), iv);
    return status == MAP_OK ? CKR_OK : CKR_GENERAL_ERROR;
}

// The RC4 key must be 1 to 256 bytes; a nonzero status from rc4_makekey becomes CKR_GENERAL_ERROR.
CK_RV rc4Init(P11Obj* key, P11OperationData* data)
{
    auto* rc4 = P11OperationData_as<P11OperationData_RC4>(data);
    const CK_BYTE* value = nullptr;
    CK_ULONG valueLength = 0;
    const CK_RV rv = P11SecretKey_value(key, &value, &valueLength);
    if (rv != CKR_OK)
        return rv;
    if (valueLength == 0 || valueLength > 256)
        return CKR_GENERAL_ERROR;
    return rc4_makekey(value, static_cast<int>(valueLength), &rc4->rc4) == 0 ? CKR_OK : CKR_GENERAL_ERROR;
}

// Dispatch on the mechanism: RC4 builds its own key schedule, and every other row goes through the
// block table.
CK_RV init(P11Obj* key, CK_MECHANISM* mechanism, P11OperationData* data, bool encrypt)
{
    if (mechanism->mechanism == CKM_RC4)
        return rc4Init(key, data);
    return blockInit(key, mechanism, data, encrypt);
}

CK_RV encryptInit(const P11Mechanism&, P11Obj* key, P11Session*, CK_MECHANISM* mechanism, P11OperationData* data)
{
    return init(key, mechanism, data, true);
}

CK_RV decryptInit(const P11Mechanism&, P11Obj* key, P11Session*, CK_MECHANISM* mechanism, P11OperationData* data)
{
    return init(key, mechanism, data, false);
}

// A library status of the streaming layer as the answer of a step; `invalid` is the answer for data that
// cannot be finished.
CK_RV answerOf(int status, CK_RV invalid)
{
    // MAP_ALLOCATION means the output room was too small and is answered as CKR_BUFFER_TOO_SMALL,
    // so the caller can retry with a larger buffer.
    if (status == MAP_OK)
        return CKR_OK;
    if (status == MAP_ALLOCATION)
        return CKR_BUFFER_TOO_SMALL;
    // An invalid parameter becomes the caller's `invalid` code, such as CKR_ENCRYPTED_DATA_INVALID
    // for bad padding; any other status becomes CKR_GENERAL_ERROR.
    return status == MAP_INVALID_PARAMETER ? invalid : CKR_GENERAL_ERROR;
}

// RC4 output is exactly as long as the input. When P11Mechanism_roomFor refuses the output, its
// answer left in rv is returned and nothing is encrypted.
CK_RV runRc4(P11OperationData* data, const CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out, CK_ULONG* outLen)
{
    CK_RV rv = CKR_OK;
    if (!P11Mechanism_roomFor(out, outLen, inLen, &rv))
        return rv;
    rc4_encrypt(&P11OperationData_as<P11OperationData_RC4>(data)->rc4, in, out, inLen);
    *outLen = inLen;
    return CKR_OK;
}

CK_ULONG blockLength(const P11OperationData_myconvmech* block)
{
    return myconv_block_length(block->alg, &block->conv);
}

CK_RV encrypt(P11Obj*, P11Session*, P11OperationData* data, CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out,
              CK_ULONG* outLen)
{
    // One-part encryption. The output size is worked out before the streaming layer runs, so a
    // size query or a short buffer is answered without touching the state.
    if (data->mechanism == CKM_RC4)
        return runRc4(data, in, inLen, out, outLen);
    P11OperationData_myconvmech* block = blockOf(data);
    const CK_ULONG B = blockLength(block);
    const bool padded = block->paddingCode != CONV_PAD_NONE;
    if (!padded && inLen % B != 0)
        return CKR_DATA_LEN_RANGE;
    // Padding always adds 1 to B bytes. With B = 16, 20 input bytes need 32, and 32 input bytes
    // need 48 (a whole block of padding).
    const CK_ULONG needed = padded ? (inLen / B + 1) * B : inLen;
    // If the rounding up overflowed CK_ULONG, the result would be smaller than the input, so that
    // case is refused.
    if (needed < inLen)
        return CKR_DATA_LEN_RANGE;
    CK_RV rv = CKR_OK;
    if (!P11Mechanism_roomFor(out, outLen, needed, &rv))
        return rv;
    // length goes in as the room in out and comes back as the number of bytes written.
    std::size_t length = *outLen;
    rv = answerOf(myconv_stop_mode(block->alg, block->mode, &block->conv, block->paddingCode, in, inLen, out,
                                   &length),
                  CKR_GENERAL_ERROR);
    *outLen = length;
    return rv;
}

// The work of a one-part decryption; `saved` is the streaming state before it, put back when the caller's
// buffer turns out too small.
CK_RV decryptWhole(P11OperationData_myconvmech* block, const myconv_context& saved, CK_BYTE* finalBlock,
                   const CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out, CK_ULONG* outLen)
{
    // updateLength starts as the caller's room and holds what the update step wrote.
    std::size_t updateLength = *outLen;
    int status = myconv_do_mode(block->alg, block->mode, &block->conv, block->paddingCode, in, inLen, out,
                                &updateLength);
    // The state is reset to the copy taken before the call, and the caller is told the update
    // output plus one block, enough for whatever the final step could add.
    if (status == MAP_ALLOCATION) {
        block->conv = saved;
        *outLen = updateLength + blockLength(block);
        return CKR_BUFFER_TOO_SMALL;
    }
    if (status != MAP_OK)
        return answerOf(status, CKR_ENCRYPTED_DATA_INVALID);
    // The final step writes into a local buffer, not into out. That way the total can be checked
    // against the caller's room before anything is committed.
    std::size_t finalLength = kMyconvPending;
    status = myconv_stop_mode(block->alg, block->mode, &block->conv, block->paddingCode, nullptr, 0, finalBlock,
                              &finalLength);
    if (status != MAP_OK)
        return answerOf(status, CKR_ENCRYPTED_DATA_INVALID);
    const CK_ULONG total = updateLength + finalLength;
    // A total larger than the room also puts the saved state back, so a repeated call starts over
    // from the same ciphertext.
    if (total > *outLen) {
        block->conv = saved;
        *outLen = total;
        return CKR_BUFFER_TOO_SMALL;
    }
    copyOut(out + updateLength, finalBlock, finalLength);
    *outLen = total;
    return CKR_OK;
}

// A one-part decryption works on a copy of the streaming state, so that a buffer too small for the result
// leaves the operation as it was and the call can be repeated.
CK_RV decrypt(P11Obj*, P11Session*, P11OperationData* data, CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out,
              CK_ULONG* outLen)
{
    if (data->mechanism == CKM_RC4)
        return runRc4(data, in, inLen, out, outLen);
    P11OperationData_myconvmech* block = blockOf(data);
    const CK_ULONG B = blockLength(block);
    const bool padded = block->paddingCode != CONV_PAD_NONE;
    // Ciphertext must always be whole blocks, padded or not.
    if (inLen % B != 0)
        return CKR_DATA_LEN_RANGE;
    // An empty padded ciphertext cannot hold the padding block.
    if (padded && inLen == 0)
        return CKR_ENCRYPTED_DATA_INVALID;
    CK_RV rv = CKR_OK;
    // Both bounds of the plaintext are passed. PKCS padding removes 1 to B bytes, so 32 bytes of
    // AES ciphertext give 16 to 31 bytes of plaintext.
    if (!P11Mechanism_roomFor(out, outLen, padded ? inLen - B : inLen, padded ? inLen - 1 : inLen, &rv))
        return rv;

    // The copy of the state and the local final block may hold key-dependent or plain data, so
    // both are wiped whatever the result.
    myconv_context saved = block->conv;
    CK_BYTE finalBlock[kMyconvPending];
    const CK_RV result = decryptWhole(block, saved, finalBlock, in, inLen, out, outLen);
    ct::wipe(&saved, sizeof saved);
    ct::wipe(finalBlock, sizeof finalBlock);
    return result;
}

// Shared by encrypt and decrypt update. A null output buffer is passed with zero room, and the
// length the streaming layer reports is handed back either way.
CK_RV update(P11OperationData* data, CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out, CK_ULONG* outLen)
{
    if (data->mechanism == CKM_RC4)
        return runRc4(data, in, inLen, out, outLen);
    P11OperationData_myconvmech* block = blockOf(data);
    std::size_t length = out != nullptr ? *outLen : 0;
    const CK_RV rv = answerOf(
        myconv_do_mode(block->alg, block->mode, &block->conv, block->paddingCode, in, inLen, out, &length),
        CKR_GENERAL_ERROR);
    *outLen = length;
    return rv;
}

CK_RV encryptUpdate(P11Obj*, P11Session*, P11OperationData* data, CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out,
                    CK_ULONG* outLen)
{
    return update(data, in, inLen, out, outLen);
}

CK_RV decryptUpdate(P11Obj*, P11Session*, P11OperationData* data, CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out,
                    CK_ULONG* outLen)
{
    return update(data, in, inLen, out, outLen);
}

// Without padding a multi-part run must have given whole blocks; what waits at the final call is refused.
bool partialBlockPending(const P11OperationData_myconvmech* block)
{
    // pendingCount counts input bytes held back short of a full block.
    return block->paddingCode == CONV_PAD_NONE && block->conv.pendingCount != 0;
}

CK_RV encryptFinal(P11Obj*, P11Session*, P11OperationData* data, CK_BYTE* out, CK_ULONG* outLen)
{
    // RC4 keeps no pending bytes, so its final step never has output.
    if (data->mechanism == CKM_RC4) {
        *outLen = 0;
        return CKR_OK;
    }
    P11OperationData_myconvmech* block = blockOf(data);
    if (partialBlockPending(block))
        return CKR_DATA_LEN_RANGE;
    // With a null out there is no room, so the streaming layer answers with the length it needs.
    std::size_t length = out != nullptr ? *outLen : 0;
    const CK_RV rv = answerOf(
        myconv_stop_mode(block->alg, block->mode, &block->conv, block->paddingCode, nullptr, 0, out, &length),
        CKR_GENERAL_ERROR);
    *outLen = length;
    return rv;
}

CK_RV decryptFinal(P11Obj*, P11Session*, P11OperationData* data, CK_BYTE* out, CK_ULONG* outLen)
{
    if (data->mechanism == CKM_RC4) {
        *outLen = 0;
        return CKR_OK;
    }
    P11OperationData_myconvmech* block = blockOf(data);
    // The final block is computed once and cached in the operation data. A call repeated after
    // CKR_BUFFER_TOO_SMALL then copies the same bytes without finishing the stream again.
    if (!block->finalComputed) {
        if (partialBlockPending(block))
            return CKR_ENCRYPTED_DATA_LEN_RANGE;
        std::size_t length = sizeof block->finalBlock;
        const int status = myconv_stop_mode(block->alg, block->mode, &block->conv, block->paddingCode, nullptr, 0,
                                            block->finalBlock, &length);
        if (status != MAP_OK)
            return answerOf(status, CKR_ENCRYPTED_DATA_INVALID);
        block->finalLength = length;
        block->finalComputed = true;
    }
    CK_RV rv = CKR_OK;
    // The room check happens after the cached result exists, so a size query returns the exact
    // final length.
    if (!P11Mechanism_roomFor(out, outLen, block->finalLength, &rv))
        return rv;
    copyOut(out, block->finalBlock, block->finalLength);
    *outLen = block->finalLength;
    return CKR_OK;
}

// Only the cipher steps are filled in; the rest stay null from value initialisation. Wrapping and
// unwrapping go through the shared key-transport steps.
const P11MechanismSteps kSteps = [] {
    P11MechanismSteps steps{};
    steps.encryptInit = encryptInit;
    steps.encrypt = encrypt;
    steps.encryptUpdate = encryptUpdate;
    steps.encryptFinal = encryptFinal;
    steps.decryptInit = decryptInit;
    steps.decrypt = decrypt;
    steps.decryptUpdate = decryptUpdate;
    steps.decryptFinal = decryptFinal;
    steps.wrapKey = P11KeyTransport_wrapKey;
    steps.unwrapKey = P11KeyTransport_unwrapKey;
    return steps;
}();

#define CIPHER_ROW(mechanism, check, keyTypes, kind) {mechanism, kCipher, check, keyTypes, kind, 0, &kSteps}

// Each row ties a mechanism to its parameter check, its allowed key types and its operation data
// kind. RC4 takes no parameter.
const P11Mechanism kRows[] = {
    CIPHER_ROW(CKM_RC2_ECB, kRc2, P11_keyTypeBit(CKK_RC2), kBlock),
    CIPHER_ROW(CKM_RC2_CBC, kRc2Cbc, P11_keyTypeBit(CKK_RC2), kBlock),
    CIPHER_ROW(CKM_RC2_CBC_PAD, kRc2Cbc, P11_keyTypeBit(CKK_RC2), kBlock),
    CIPHER_ROW(CKM_RC4, P11Mechanism_noParameter, P11_keyTypeBit(CKK_RC4), P11OperationDataKind::RC4),
    CIPHER_ROW(CKM_DES_ECB, P11Mechanism_noParameter, P11_keyTypeBit(CKK_DES), kBlock),
    CIPHER_ROW(CKM_DES_CBC, kIv8, P11_keyTypeBit(CKK_DES), kBlock),
    CIPHER_ROW(CKM_DES_CBC_PAD, kIv8, P11_keyTypeBit(CKK_DES), kBlock),
    CIPHER_ROW(CKM_DES3_ECB, P11Mechanism_noParameter, kDes3, kBlock),
    CIPHER_ROW(CKM_DES3_CBC, kIv8, kDes3, kBlock),
    CIPHER_ROW(CKM_DES3_CBC_PAD, kIv8, kDes3, kBlock),
    CIPHER_ROW(CKM_AES_ECB, P11Mechanism_noParameter, P11_keyTypeBit(CKK_AES), kBlock),
    CIPHER_ROW(CKM_AES_CBC, kIv16, P11_keyTypeBit(CKK_AES), kBlock),
    CIPHER_ROW(CKM_AES_CBC_PAD, kIv16, P11_keyTypeBit(CKK_AES), kBlock),
};
#undef CIPHER_ROW

} // namespace

// The pointer returned points into the key's stored CKA_VALUE rather than a copy. A missing
// attribute or a null value gives CKR_GENERAL_ERROR.
CK_RV P11SecretKey_value(P11Obj* key, const CK_BYTE** value, CK_ULONG* length)
{
    CK_ATTRIBUTE* stored = nullptr;
    const CK_RV rv = P11Obj_peekAttribute(key, CKA_VALUE, &stored);
    if (rv != CKR_OK)
        return rv;
    if (stored == nullptr || stored->pValue == nullptr)
        return CKR_GENERAL_ERROR;
    *value = static_cast<const CK_BYTE*>(stored->pValue);
    *length = stored->ulValueLen;
    return CKR_OK;
}

// Maps key type and key length in bytes to a streaming-layer algorithm, or -1. For example, DES3
// with 16 bytes gives the two-key variant, and RC2 accepts 1 to 128 bytes.
int P11SecretKey_cipherAlgorithm(CK_KEY_TYPE keyType, CK_ULONG length)
{
    switch (keyType) {
    case CKK_DES:
        return length == 8 ? CONV_DES : -1;
    case CKK_DES2:
    case CKK_DES3:
        return length == 16 ? CONV_DES3_TWO_KEYS : (length == 24 ? CONV_DES3_THREE_KEYS : -1);
    case CKK_AES:
        return length == 16 ? CONV_AES_128_ALT : (length == 24 ? CONV_AES_192 : (length == 32 ? CONV_AES_256 : -1));
    case CKK_RC2:
        return length >= 1 && length <= 128 ? MYCONV_RC2 : -1;
    }
    return -1;
}

// Hands the mechanism table, with its row count, to whoever builds the full mechanism list.
P11MechanismRows P11CipherMechanisms() { return {kRows, std::size(kRows)}; }
