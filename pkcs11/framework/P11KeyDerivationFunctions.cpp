/*
 * Implements SSL 3.0 key expansion and the X9.42 key-derivation functions on the library's
 * incremental hashes. hashPieces hashes a list of byte ranges in one pass and wipes the hash state
 * afterwards. Both derivations call it once per output block and cut the last block short. For the
 * ASN.1 variant, counterOffset walks OtherInfo's DER to find the 4-byte counter, which each block
 * overwrites in a private copy. The blocks are wiped, and so is the output when any hash fails.
 */
#include "pkcs11/framework/P11KeyDerivationFunctions.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "crypto/constant_time.h"
#include "crypto/hashes/HashMechanism.h"
#include "pkcs11/framework/P11Der.h"
#include "pkcs11/framework/P11RsaPadding.h"

namespace {

constexpr CK_ULONG kMd5Length = 16;
constexpr CK_ULONG kSha1Length = 20;

// do_hash takes a 32-bit length, so a longer piece fails with MAP_INVALID_PARAMETER instead of
// being truncated.
bool fits32(CK_ULONG length) { return length <= 0xFFFFFFFFu; }

// Feeds each piece to a running hash.
int hashPieces(unsigned id, std::initializer_list<std::pair<const CK_BYTE*, CK_ULONG>> pieces, CK_BYTE* out)
{
    hash_context ctx;
    int status = start_hash(id, &ctx);
    // After the first failure the remaining pieces are skipped and that status is kept. The
    // context is wiped whether or not hashing succeeded.
    for (const auto& [bytes, length] : pieces)
        if (status == 0)
            status = fits32(length) ? do_hash(id, &ctx, bytes, static_cast<uint32_t>(length)) : MAP_INVALID_PARAMETER;
    if (status == 0)
        status = stop_hash(id, &ctx, 0, nullptr, 0, out);
    ct::wipe(&ctx, sizeof ctx);
    return status;
}

// The DER element at in: its tag must be `tag`; its content's offset and length; false when it runs past end.
bool element(const CK_BYTE* in, CK_ULONG length, CK_BYTE tag, CK_ULONG* contentOffset, CK_ULONG* contentLength)
{
    CK_ULONG consumed = 0;
    // The length bytes are read after the tag. The content must end within the given length, so
    // callers can index inside the buffer.
    if (length < 2 || in[0] != tag || ber2length(in + 1, length - 1, contentLength, &consumed) != 0)
        return false;
    *contentOffset = 1 + consumed;
    return *contentLength <= length - *contentOffset;
}

// The offset of the 4-byte counter inside OtherInfo, when it has the shape RFC 2631 gives it.
bool counterOffset(const CK_BYTE* info, CK_ULONG length, CK_ULONG* offset)
{
    CK_ULONG outer = 0, outerLength = 0, keyInfo = 0, keyInfoLength = 0, oid = 0, oidLength = 0, counter = 0,
             counterLength = 0;
    // The outer SEQUENCE must span all of OtherInfo exactly, with no trailing bytes.
    if (info == nullptr || !element(info, length, 0x30, &outer, &outerLength) || outer + outerLength != length)
        return false;
    const CK_BYTE* specific = info + outer;
    if (!element(specific, outerLength, 0x30, &keyInfo, &keyInfoLength))
        return false;
    const CK_BYTE* algorithm = specific + keyInfo;
    // keyInfo's first member must be a non-empty OBJECT IDENTIFIER. Its second must be a 4-byte
    // OCTET STRING that ends keyInfo.
    if (!element(algorithm, keyInfoLength, 0x06, &oid, &oidLength) || oidLength == 0)
        return false;
    const CK_ULONG afterOid = oid + oidLength;
    if (!element(algorithm + afterOid, keyInfoLength - afterOid, 0x04, &counter, &counterLength) ||
        counterLength != 4 || afterOid + counter + counterLength != keyInfoLength)
        return false;
    // The other members (party information, public information) are whole elements that fill the rest.
    for (CK_ULONG at = keyInfo + keyInfoLength; at < outerLength;) {
        CK_ULONG content = 0, contentLength = 0;
        // Each remaining element's own first byte is passed as its expected tag, so any tag is
        // accepted. Only its length must keep it inside the outer SEQUENCE.
        if (!element(specific + at, outerLength - at, specific[at], &content, &contentLength))
            return false;
        at += content + contentLength;
    }
    *offset = outer + keyInfo + afterOid + counter;
    return true;
}

} // namespace

CK_RV SSL_PRF(const CK_BYTE* secret, CK_ULONG secretLength, const CK_BYTE* random1, CK_ULONG random1Length,
              const CK_BYTE* random2, CK_ULONG random2Length, CK_BYTE* output, CK_ULONG outputLength)
{
    // 416 bytes is 26 MD5 blocks, which is as many as the 26-byte label buffer allows, because
    // block j uses j + 1 letters.
    if (outputLength > kSslPrfMaxLength)
        return CKR_FUNCTION_FAILED;
    CK_BYTE label[26], inner[kSha1Length], block[kMd5Length];
    int status = 0;
    for (CK_ULONG j = 0, done = 0; done < outputLength && status == 0; ++j, done += kMd5Length) {
        // The label is A for block 0, BB for block 1 and CCC for block 2.
        std::memset(label, static_cast<int>('A' + j), j + 1);
        status = hashPieces(HASH_SHA1,
                            {{label, j + 1}, {secret, secretLength}, {random1, random1Length}, {random2, random2Length}},
                            inner);
        if (status == 0)
            status = hashPieces(HASH_MD5, {{secret, secretLength}, {inner, kSha1Length}}, block);
        if (status == 0)
            std::memcpy(output + done, block, std::min(kMd5Length, outputLength - done));
    }
    ct::wipe(inner, sizeof inner);
    ct::wipe(block, sizeof block);
    if (status != 0)
        ct::wipe(output, outputLength);
    return maperror2p11error(status);
}

CK_RV X942_KDF(CK_ULONG kdf, const CK_BYTE* zz, CK_ULONG zzLength, const CK_BYTE* otherInfo,
               CK_ULONG otherInfoLength, CK_BYTE* output, CK_ULONG outputLength)
{
    // A null OtherInfo is accepted only when its length is zero.
    if (otherInfo == nullptr && otherInfoLength != 0)
        return CKR_MECHANISM_PARAM_INVALID;
    if (kdf == CKD_NULL) {
        // CKD_NULL copies the first outputLength bytes of ZZ.
        if (zzLength < outputLength)
            return CKR_TEMPLATE_INCONSISTENT;
        std::memcpy(output, zz, outputLength);
        return CKR_OK;
    }
    CK_ULONG offset = 0;
    // Only the two SHA-1 functions pass. For the ASN.1 one, OtherInfo must also parse, which gives
    // the counter's offset.
    if (kdf != CKD_SHA1_KDF_CONCATENATE &&
        (kdf != CKD_SHA1_KDF_ASN1 || !counterOffset(otherInfo, otherInfoLength, &offset)))
        return CKR_MECHANISM_PARAM_INVALID;
    // The counter is written into this private copy, so the caller's OtherInfo is never touched.
    std::vector<CK_BYTE> info(otherInfo, otherInfo + otherInfoLength);
    CK_BYTE counter[4], block[kSha1Length];
    int status = 0;
    for (CK_ULONG i = 1, done = 0; done < outputLength && status == 0; ++i, done += kSha1Length) {
        for (int b = 0; b < 4; ++b)
            counter[b] = static_cast<CK_BYTE>(i >> (24 - 8 * b));
        if (kdf == CKD_SHA1_KDF_ASN1) {
            std::memcpy(&info[offset], counter, 4);
            status = hashPieces(HASH_SHA1, {{zz, zzLength}, {info.data(), info.size()}}, block);
        } else {
            status = hashPieces(HASH_SHA1, {{zz, zzLength}, {counter, 4}, {info.data(), info.size()}}, block);
        }
        if (status == 0)
            std::memcpy(output + done, block, std::min(kSha1Length, outputLength - done));
    }
    ct::wipe(block, sizeof block);
    if (status != 0)
        ct::wipe(output, outputLength);
    return maperror2p11error(status);
}
