/*
 * Implements the RSA steps that take the private-key operation as a function argument: sign init,
 * the OAEP parameter and its label, the running hash, the length rules, and building PKCS#1 and
 * PSS blocks. At init, P11Rsa_signInit or P11Rsa_cipherInit fills the operation data from the row
 * and the mechanism parameter. P11Rsa_hashUpdate feeds the running hash. P11Rsa_sign then finishes
 * the hash, wraps the digest in a block and runs the private operation into the caller's buffer.
 * P11Rsa_decrypt runs the private operation into a wiped block of k bytes and removes the padding,
 * answering every padding refusal with CKR_ENCRYPTED_DATA_INVALID.
 */
#include "pkcs11/framework/mechanisms/P11RsaSharedSteps.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "crypto/constant_time.h"
#include "crypto/hashes/HashMechanism.h"
#include "pkcs11/framework/P11DigestInfo.h"
#include "pkcs11/framework/P11RsaPadding.h"
#include "pkcs11/framework/P11RsaRaw.h"

namespace {

// For example, a 256-byte modulus leaves at most 245 bytes for the message.
constexpr CK_ULONG kPkcs1Overhead = 11; // 00, type, eight filler bytes at least, 00
// 2 × 20 bytes of SHA-1 plus the two single bytes; a 256-byte modulus leaves at most 214 bytes.
constexpr CK_ULONG kOaepOverhead = 42;  // 00, two SHA-1 lengths, 01

using Block = std::vector<CK_BYTE>;

// The parameter's hash and MGF hash must both be ones the key holder signs with, given by
// `hashes`. A row with a hash also needs the parameter's hash to be the row's own.
CK_RV pssInit(const P11Mechanism& row, const CK_MECHANISM* mechanism, P11RsaHashes hashes,
              P11OperationData_RSA_PSS* pss)
{
    const auto* params = static_cast<const CK_RSA_PKCS_PSS_PARAMS*>(mechanism->pParameter);
    if (params == nullptr)
        return CKR_MECHANISM_PARAM_INVALID;
    // A hash or MGF with no known id gives 0, which signsWith refuses.
    const unsigned hashId = P11Hash_ofMechanism(params->hashAlg);
    const unsigned mgfHashId = P11Hash_ofMgf(params->mgf);
    auto signsWith = [&](unsigned id) { return id != 0 && (hashes & P11RsaHashes_of(id)) != 0; };
    if (!signsWith(hashId) || !signsWith(mgfHashId) || (row.hashId != 0 && hashId != row.hashId))
        return CKR_MECHANISM_PARAM_INVALID;
    pss->hashId = hashId;
    pss->mgfHashId = mgfHashId;
    pss->saltLength = params->sLen;
    // Only rows that hash the message start a running hash; raw PSS is handed the digest itself.
    if (row.hashId != 0 && start_hash(hashId, &pss->hash) != 0)
        return CKR_GENERAL_ERROR;
    return CKR_OK;
}

// Feeds the hash; it takes 32-bit lengths, so longer data go in in pieces.
CK_RV feed(unsigned hashId, hash_context* hash, const CK_BYTE* in, CK_ULONG inLen)
{
    // With a 64-bit CK_ULONG, 2^32 bytes go in as 4294967295 bytes and then 1 byte.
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

// The private-key operation into the caller's buffer, which has room for k bytes.
CK_RV runPrivate(P11RsaPrivateOperation privateOperation, P11Session* session, P11Obj* key, const CK_BYTE* in,
                 CK_ULONG inLen, CK_ULONG k, CK_BYTE* out, CK_ULONG* outLen)
{
    *outLen = k;
    // The length is set to k before the call, telling the operation how much room it has.
    return privateOperation(session, key, in, inLen, out, outLen);
}

// EMSA-PSS of the hash, emBits being one less than the modulus's bits: a modulus of 8 m + 1 bits gets an
// encoding of m bytes, whose number is the same as with a zero byte in front.
CK_RV pssBlock(P11Session* session, const P11OperationData_RSA_PSS* pss, const CK_BYTE* hash, CK_ULONG hashLen,
               CK_ULONG modulusBits, Block* block)
{
    // For a 2048-bit modulus, emBits is 2047 and the encoding is 256 bytes.
    const CK_ULONG emBits = modulusBits - 1;
    CK_ULONG length = (emBits + 7) / 8;
    block->resize(length);
    return EMSA_PSS_ENCODE(hash, hashLen, block->data(), &length, emBits, pss->hashId, pss->mgfHashId,
                           pss->saltLength, session);
}

// The message of a decrypted block through a decoder of the padding functions' form (0, or -1 for every
// refusal; a null output asks for the length). `valid` is all ones when the block passed the caller's own
// checks; both are decided together, at the end.
template <typename Decode>
CK_RV copyMessage(uint32_t valid, Decode decode, CK_BYTE* out, CK_ULONG* outLen)
{
    CK_ULONG length = 0;
    // The first call only measures; its result becomes an all-ones mask on success and zero on
    // refusal, and it is combined with `valid` before any branch.
    const uint32_t decoded = ct::isZeroMask(static_cast<uint32_t>(decode(nullptr, &length)));
    if ((valid & decoded) == 0)
        return CKR_ENCRYPTED_DATA_INVALID;
    // After a size refusal, the length is reported back so the caller can retry with a big enough
    // buffer.
    if (length > *outLen) {
        *outLen = length;
        return CKR_BUFFER_TOO_SMALL;
    }
    // The second call writes the message; a refusal here is reported like any padding refusal.
    return decode(out, outLen) == 0 ? CKR_OK : CKR_ENCRYPTED_DATA_INVALID;
}

} // namespace

CK_RV P11Rsa_signInit(const P11Mechanism& row, const CK_MECHANISM* mechanism, P11RsaHashes hashes,
                      P11OperationData* data)
{
    // Hash mechanisms start their running hash with the row's hash id.
    if (auto* hashed = P11OperationData_as<P11OperationData_hashmech>(data)) {
        hashed->hashId = row.hashId;
        return start_hash(row.hashId, &hashed->hash) == 0 ? CKR_OK : CKR_GENERAL_ERROR;
    }
    // PSS data get their parameters checked and stored; simple data need nothing at init.
    if (auto* pss = P11OperationData_as<P11OperationData_RSA_PSS>(data))
        return pssInit(row, mechanism, hashes, pss);
    return CKR_OK;
}

CK_RV P11Rsa_oaepParameter(const CK_MECHANISM* mechanism, const CK_BYTE** label, CK_ULONG* labelLength)
{
    const auto* params = static_cast<const CK_RSA_PKCS_OAEP_PARAMS*>(mechanism->pParameter);
    // Only SHA-1 with MGF1-SHA1 is accepted, with a parameter of exactly the structure's size.
    if (params == nullptr || mechanism->ulParameterLen != sizeof *params || params->hashAlg != CKM_SHA_1 ||
        params->mgf != CKG_MGF1_SHA1)
        return CKR_MECHANISM_PARAM_INVALID;
    const bool data = params->pSourceData != nullptr;
    // A specified source needs label bytes unless its length is 0. A source of 0 must have neither
    // a pointer nor a length.
    const bool given = params->source == CKZ_DATA_SPECIFIED && (data || params->ulSourceDataLen == 0);
    const bool none = params->source == 0 && !data && params->ulSourceDataLen == 0;
    if (!given && !none)
        return CKR_MECHANISM_PARAM_INVALID;
    *label = static_cast<const CK_BYTE*>(params->pSourceData);
    *labelLength = params->ulSourceDataLen;
    return CKR_OK;
}

// Only OAEP data need init work; every other kind returns CKR_OK untouched.
CK_RV P11Rsa_cipherInit(const P11Mechanism&, P11Obj*, P11Session*, CK_MECHANISM* mechanism, P11OperationData* data)
{
    auto* oaep = P11OperationData_as<P11OperationData_RSA_OAEP>(data);
    if (oaep == nullptr)
        return CKR_OK;
    const CK_BYTE* label = nullptr;
    CK_ULONG labelLength = 0;
    const CK_RV rv = P11Rsa_oaepParameter(mechanism, &label, &labelLength);
    // An empty label stores nothing and leaves the data's label as they were installed.
    if (rv != CKR_OK || labelLength == 0)
        return rv;
    oaep->label = static_cast<CK_BYTE*>(std::malloc(labelLength)); // the operation data free it
    if (oaep->label == nullptr)
        return CKR_HOST_MEMORY;
    std::memcpy(oaep->label, label, labelLength);
    oaep->labelLength = labelLength;
    return CKR_OK;
}

CK_RV P11Rsa_hashUpdate(P11Obj*, P11Session*, P11OperationData* data, CK_BYTE* in, CK_ULONG inLen)
{
    unsigned hashId = 0;
    // Data that keep no running hash, such as raw mechanisms, give nullptr and are refused.
    hash_context* hash = P11OperationData_runningHash(data, &hashId);
    return hash == nullptr ? CKR_MECHANISM_INVALID : feed(hashId, hash, in, inLen);
}

// Feeds the last input into the running hash, then writes the full digest into `digest`, sized for
// the hash.
CK_RV P11Rsa_hashFinish(P11OperationData* data, const CK_BYTE* in, CK_ULONG inLen, unsigned* hashId, Block* digest)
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

CK_RV P11Rsa_checkDataLength(P11OperationData* data, CK_ULONG inLen, CK_ULONG k, bool signing)
{
    // Mechanisms not listed here, the hashing ones, accept input of any length.
    switch (data->mechanism) {
    case CKM_RSA_PKCS:
        return k < kPkcs1Overhead || inLen > k - kPkcs1Overhead ? CKR_DATA_LEN_RANGE : CKR_OK;
    case CKM_RSA_X_509:
        return inLen > k ? CKR_DATA_LEN_RANGE : CKR_OK;
    case CKM_RSA_PKCS_PSS: {
        const auto* pss = P11OperationData_as<P11OperationData_RSA_PSS>(data);
        const CK_ULONG hashLength = hash_digestLength(pss->hashId);
        // A PSS signature takes exactly one digest; verification accepts a digest that is at most
        // that length.
        return (signing ? inLen != hashLength : inLen > hashLength) ? CKR_DATA_LEN_RANGE : CKR_OK;
    }
    }
    return CKR_OK;
}

CK_ULONG P11Rsa_paddingLength(CK_MECHANISM_TYPE mechanism)
{
    // Raw RSA and every other mechanism have no padding overhead.
    return mechanism == CKM_RSA_PKCS ? kPkcs1Overhead : mechanism == CKM_RSA_PKCS_OAEP ? kOaepOverhead : 0;
}

CK_RV P11Rsa_pkcs1SignatureBlock(const CK_BYTE* in, CK_ULONG inLen, CK_ULONG k, Block* block)
{
    if (k < kPkcs1Overhead || inLen > k - kPkcs1Overhead)
        return CKR_DATA_LEN_RANGE;
    block->resize(k);
    // Block type 1 filler is fixed, so no random source is passed.
    return pkcs11_pad_pkcs1_block(1, block->data(), k, in, inLen, nullptr) == 0 ? CKR_OK : CKR_FUNCTION_FAILED;
}

// Builds the DigestInfo for PKCS#1 signatures: the hash's fixed prefix followed by the digest. A
// hash without a prefix is an error.
CK_RV P11Rsa_digestInfo(unsigned hashId, const Block& digest, Block* info)
{
    CK_ULONG length = 0;
    const CK_BYTE* prefix = P11DigestInfo_prefix(hashId, &length);
    if (prefix == nullptr)
        return CKR_GENERAL_ERROR;
    info->assign(prefix, prefix + length);
    info->insert(info->end(), digest.begin(), digest.end());
    return CKR_OK;
}

CK_RV P11Rsa_sign(P11RsaPrivateOperation privateOperation, P11Obj* key, P11Session* session,
                  P11OperationData* data, const CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out, CK_ULONG* outLen)
{
    CK_ULONG k = 0;
    CK_ULONG bits = 0;
    // `bits` is needed only for PSS, whose encoding length comes from the modulus bits.
    CK_RV rv = RSA_modulusLength(key, &k, &bits);
    if (rv != CKR_OK)
        return rv;
    // Length rules that hold before a size query.
    rv = P11Rsa_checkDataLength(data, inLen, k, true);
    if (rv != CKR_OK || !P11Mechanism_roomFor(out, outLen, k, &rv))
        return rv;

    Block block;
    ct::WipeOnExit<Block> wipe(block); // a signature's input may be secret
    auto* pss = P11OperationData_as<P11OperationData_RSA_PSS>(data);
    switch (data->mechanism) {
    case CKM_RSA_X_509:
        // Raw signing runs the private operation on the input as it is.
        return runPrivate(privateOperation, session, key, in, inLen, k, out, outLen);
    case CKM_RSA_PKCS:
        rv = P11Rsa_pkcs1SignatureBlock(in, inLen, k, &block);
        break;
    case CKM_RSA_PKCS_PSS:
        rv = pssBlock(session, pss, in, inLen, bits, &block);
        break;
    default: { // the mechanisms that hash
        unsigned hashId = 0;
        Block digest;
        rv = P11Rsa_hashFinish(data, in, inLen, &hashId, &digest);
        // Hashing PSS rows encode the digest with PSS; the other hashing rows wrap it in a
        // DigestInfo and pad it as block type 1.
        if (rv == CKR_OK && pss != nullptr) {
            rv = pssBlock(session, pss, digest.data(), digest.size(), bits, &block);
        } else if (rv == CKR_OK) {
            Block info;
            rv = P11Rsa_digestInfo(hashId, digest, &info);
            if (rv == CKR_OK)
                rv = P11Rsa_pkcs1SignatureBlock(info.data(), info.size(), k, &block);
        }
    }
    }
    // Every padded block goes through the private operation, with the caller's buffer as output.
    return rv != CKR_OK ? rv : runPrivate(privateOperation, session, key, block.data(), block.size(), k, out, outLen);
}

P11RsaDecryption P11RsaDecryption_of(P11OperationData* data)
{
    // Mechanisms other than OAEP carry no label.
    P11RsaDecryption decryption{data->mechanism, nullptr, 0};
    if (const auto* oaep = P11OperationData_as<P11OperationData_RSA_OAEP>(data)) {
        decryption.label = oaep->label;
        decryption.labelLength = oaep->labelLength;
    }
    return decryption;
}

CK_RV P11Rsa_decrypt(P11RsaPrivateOperation privateOperation, P11Obj* key, P11Session* session,
                     const P11RsaDecryption& decryption, const CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out,
                     CK_ULONG* outLen)
{
    const CK_MECHANISM_TYPE mechanism = decryption.mechanism;
    // Only the three RSA cipher mechanisms decrypt; anything else is a failure rather than an
    // invalid mechanism.
    if (mechanism != CKM_RSA_PKCS && mechanism != CKM_RSA_X_509 && mechanism != CKM_RSA_PKCS_OAEP)
        return CKR_FUNCTION_FAILED;
    CK_ULONG k = 0;
    CK_RV rv = RSA_modulusLength(key, &k);
    if (rv != CKR_OK)
        return rv;
    // The ciphertext must be exactly the modulus length, and then numerically below the modulus.
    if (inLen != k)
        return CKR_DATA_LEN_RANGE;
    rv = RSA_checkBelowModulus(key, in, inLen, CKR_ENCRYPTED_DATA_INVALID);
    if (rv != CKR_OK)
        return rv;
    const CK_ULONG overhead = P11Rsa_paddingLength(mechanism);
    if (k < overhead)
        return CKR_DATA_LEN_RANGE;
    // A size query gets the largest possible message: for k = 256, 245 with PKCS#1, 214 with OAEP
    // and 256 raw.
    if (out == nullptr) {
        *outLen = k - overhead;
        return CKR_OK;
    }
    // Only raw output needs room for k bytes in advance; for padded messages, copyMessage checks
    // the room once their length is known.
    if (mechanism == CKM_RSA_X_509 && !P11Mechanism_roomFor(out, outLen, k, &rv))
        return rv;

    Block block(k);
    ct::WipeOnExit<Block> wipe(block); // a decrypted block
    CK_ULONG length = k;
    rv = privateOperation(session, key, in, inLen, block.data(), &length);
    if (rv != CKR_OK)
        return rv == CKR_DATA_INVALID ? CKR_ENCRYPTED_DATA_INVALID : rv;
    switch (mechanism) {
    case CKM_RSA_X_509:
        // Raw decryption returns the whole block, leading zeros included.
        std::memcpy(out, block.data(), k);
        *outLen = k;
        return CKR_OK;
    case CKM_RSA_PKCS:
        return copyMessage(
            ~0u,
            [&](CK_BYTE* to, CK_ULONG* toLength) { return pkcs11_unpad_pkcs1_block(2, block.data(), k, to, toLength); },
            out, outLen);
    default: // OAEP decodes the block behind its first byte, which must be zero
        return copyMessage(
            ct::isZeroMask(block[0]),
            [&](CK_BYTE* to, CK_ULONG* toLength) {
                // The decoder sees k - 1 bytes; block[0] was already folded into `valid`.
                return OAEP_DECODE_SHA1_SHA1(block.data() + 1, k - 1, decryption.label, decryption.labelLength, to,
                                             toLength);
            },
            out, outLen);
    }
}
