// The key derivation mechanisms of the software object class: XOR with data, the SSL 3.0 master secret and
// key block, and the PKCS#3 and X9.42 Diffie-Hellman agreements (plain, hybrid and MQV) with the X9.42
// key-derivation functions. The new key exists before a step runs and holds the checked template; the
// derivation flow completes and adds it afterwards (CKM_SSL3_KEY_AND_MAC_DERIVE makes and adds its own keys).
//
// The other party's public values must lie in (1, p - 1); anything else is refused before any exponentiation.
#include <cstring>
#include <new>
#include <vector>

#include "cpp_modules/SecureByteArray.h"
#include "crypto/constant_time.h"
#include "crypto/hashes/HashMechanism.h"
#include "pkcs11/framework/P11Dig.h"
#include "pkcs11/framework/P11KeyDerivationFunctions.h"
#include "pkcs11/framework/P11Obj.h"
#include "pkcs11/framework/P11ObjAttributes.h"
#include "pkcs11/framework/P11ObjFlows.h"
#include "pkcs11/framework/P11Obj_SW.h"
#include "pkcs11/framework/P11RsaPadding.h"
#include "pkcs11/framework/P11Session.h"
#include "pkcs11/framework/P11Token.h"
#include "pkcs11/framework/mechanisms/P11MechanismFamilies.h"

namespace {

using Kind = P11OperationDataKind;
using Bytes = std::vector<CK_BYTE>;

// Longest key that a derivation makes: far beyond any key type, short of lengths that exhaust memory.
constexpr CK_ULONG kMaxDerivedKeyLength = 1u << 16;

// Reads the length that the new key's template asks for and caps it at kMaxDerivedKeyLength, so a
// request for 70000 bytes is refused with CKR_TEMPLATE_INCONSISTENT while 65536 is accepted.
CK_RV keyLength(P11Obj* newKey, CK_ULONG* length)
{
    const CK_RV rv = P11Obj_getKeyValueLength(newKey, length);
    if (rv != CKR_OK)
        return rv;
    return *length <= kMaxDerivedKeyLength ? CKR_OK : CKR_TEMPLATE_INCONSISTENT;
}

// ---- XOR and SSL 3.0 -------------------------------------------------------------------------------------------

CK_RV xorBaseAndData(P11Obj* base, CK_MECHANISM* mechanism, P11Obj* newKey)
{
    const auto* data = static_cast<const CK_KEY_DERIVATION_STRING_DATA*>(mechanism->pParameter);
    // A null pData passes only with ulLen 0, and that then needs an empty base value to get past
    // the length check below.
    if (data == nullptr || (data->pData == nullptr && data->ulLen != 0))
        return CKR_MECHANISM_PARAM_INVALID;
    Bytes value;
    ct::WipeOnExit<Bytes> wipe(value);
    CK_RV rv = P11Obj_getBytes(base, CKA_VALUE, &value);
    if (rv != CKR_OK)
        return rv;
    // The data must be exactly as long as the base key, with no truncation or padding: a 16-byte
    // key with 24 bytes of data gets CKR_KEY_SIZE_RANGE.
    if (value.size() != data->ulLen)
        return CKR_KEY_SIZE_RANGE;
    for (CK_ULONG i = 0; i < data->ulLen; ++i)
        value[i] ^= data->pData[i];
    rv = P11Obj_setValue(newKey, CKA_VALUE, value.data(), value.size());
    CK_KEY_TYPE type = 0;
    // CKR_TEMPLATE_INCOMPLETE means the template named no key type, so only then is generic secret
    // filled in; a type that the template gave is kept.
    if (rv == CKR_OK && P11Obj_getUlongValue(newKey, CKA_KEY_TYPE, &type) == CKR_TEMPLATE_INCOMPLETE)
        rv = P11Obj_setUlongValue(newKey, CKA_KEY_TYPE, CKK_GENERIC_SECRET);
    return rv;
}

bool randomsPresent(const CK_SSL3_RANDOM_DATA& random)
{
    // A random of length zero may come with a null pointer; a nonzero length with a null pointer
    // fails the check.
    return (random.pClientRandom != nullptr || random.ulClientRandomLen == 0) &&
           (random.pServerRandom != nullptr || random.ulServerRandomLen == 0);
}

CK_RV sslMasterKey(P11Obj* base, CK_MECHANISM* mechanism, P11Obj* newKey)
{
    CK_ULONG value = 0;
    // The template may state CKK_GENERIC_SECRET and a length of 48 or leave either out and have it
    // filled in; any other stated value is refused before the parameter is even looked at.
    CK_RV rv = P11Obj_getUlongValue(newKey, CKA_KEY_TYPE, &value);
    if (rv == CKR_OK && value != CKK_GENERIC_SECRET)
        return CKR_TEMPLATE_INCONSISTENT;
    if (rv == CKR_TEMPLATE_INCOMPLETE)
        rv = P11Obj_setUlongValue(newKey, CKA_KEY_TYPE, CKK_GENERIC_SECRET);
    if (rv != CKR_OK)
        return rv;
    rv = P11Obj_getUlongValue(newKey, CKA_VALUE_LEN, &value);
    if (rv == CKR_OK && value != 48)
        return CKR_TEMPLATE_INCONSISTENT;
    if (rv == CKR_TEMPLATE_INCOMPLETE)
        rv = P11Obj_setUlongValue(newKey, CKA_VALUE_LEN, 48);
    if (rv != CKR_OK)
        return rv;
    const auto* params = static_cast<const CK_SSL3_MASTER_KEY_DERIVE_PARAMS*>(mechanism->pParameter);
    // The parameter length must equal the struct size exactly.
    if (params == nullptr || mechanism->ulParameterLen != sizeof *params || !randomsPresent(params->RandomInfo))
        return CKR_MECHANISM_PARAM_INVALID;
    Bytes preMaster, master(48);
    ct::WipeOnExit<Bytes> wipePre(preMaster), wipeMaster(master);
    rv = P11Obj_getBytes(base, CKA_VALUE, &preMaster);
    if (rv != CKR_OK)
        return rv;
    // The first two pre-master bytes are reported as the version below, so a shorter pre-master is
    // refused.
    if (preMaster.size() < 2)
        return CKR_KEY_SIZE_RANGE;
    const CK_SSL3_RANDOM_DATA& random = params->RandomInfo;
    // The client random goes first and the server random second here; the key block below takes
    // them in the opposite order.
    rv = SSL_PRF(preMaster.data(), preMaster.size(), random.pClientRandom, random.ulClientRandomLen,
                 random.pServerRandom, random.ulServerRandomLen, master.data(), master.size());
    if (rv != CKR_OK)
        return rv;
    // pVersion is optional; a pre-master that starts 03 00 reports major 3, minor 0.
    if (params->pVersion != nullptr) {
        params->pVersion->major = preMaster[0];
        params->pVersion->minor = preMaster[1];
    }
    return P11Obj_setValue(newKey, CKA_VALUE, master.data(), master.size());
}

// One key of the SSL 3.0 key block as a new object of the session: without a pattern a MAC secret of
// `macLength` bytes, else a key patterned on the derive call's template object; completed and added, or
// destroyed.
CK_RV makeKey(P11Session* session, P11Obj* pattern, CK_ULONG macLength, const CK_BYTE* share, CK_ULONG shareLength,
              std::initializer_list<CK_ATTRIBUTE_TYPE> uses, CK_OBJECT_HANDLE* handle)
{
    P11Obj* key = nullptr;
    CK_RV rv = P11Obj_SW_construct(&key);
    if (rv != CKR_OK)
        return rv;
    // The extra reference keeps the object alive through the steps below: on success the release
    // at the end drops just that reference and the session keeps the object; on failure both
    // releases run, matching the "destroyed" case above.
    P11Obj_retain(key);
    if (pattern == nullptr) {
        rv = P11Obj_setUlongValue(key, CKA_CLASS, CKO_SECRET_KEY);
        if (rv == CKR_OK)
            rv = P11Obj_setUlongValue(key, CKA_KEY_TYPE, CKK_GENERIC_SECRET);
        if (rv == CKR_OK)
            rv = P11Obj_setUlongValue(key, CKA_VALUE_LEN, macLength);
    } else {
        // With a pattern, the copied attributes decide the class and key type, so the caller's
        // template shapes the client and server keys.
        rv = P11Obj_SW_copy(pattern, key);
    }
    if (rv == CKR_OK)
        rv = P11Obj_setKeyValue(key, share, shareLength, CK_TRUE);
    // The use flags are set after the copy, so they are on whatever the pattern said.
    for (CK_ATTRIBUTE_TYPE use : uses)
        if (rv == CKR_OK)
            rv = P11Obj_setBoolValue(key, use, CK_TRUE);
    // The object is completed against the token before it is added; the handle is written only
    // once both steps succeed.
    if (rv == CKR_OK)
        rv = P11Obj_completeObject(key, session, session->token);
    if (rv == CKR_OK)
        rv = P11Obj_addObject(key, session);
    if (rv == CKR_OK)
        *handle = key->handle;
    else
        P11Obj_release(key);
    P11Obj_release(key);
    return rv;
}

CK_RV md5Of(std::initializer_list<std::pair<const CK_BYTE*, CK_ULONG>> pieces, CK_BYTE out[16])
{
    // Hashes the pieces in order into 16 bytes; after the first failing step the later ones are
    // skipped, and the context is wiped on every path.
    hash_context ctx;
    int status = start_hash(HASH_MD5, &ctx);
    for (const auto& [bytes, length] : pieces)
        if (status == 0)
            status = do_hash(HASH_MD5, &ctx, bytes, static_cast<uint32_t>(length));
    if (status == 0)
        status = stop_hash(HASH_MD5, &ctx, 0, nullptr, 0, out);
    ct::wipe(&ctx, sizeof ctx);
    return maperror2p11error(status);
}

// Rounds up: 12 bits give 1 + 1 = 2 bytes, 16 bits give 2, 0 gives 0.
CK_ULONG bytesOfBits(CK_ULONG bits) { return bits / 8 + (bits % 8 != 0); }

CK_RV sslKeyAndMac(P11Obj* base, P11Session* session, CK_MECHANISM* mechanism, P11Obj* pattern)
{
    const auto* params = static_cast<const CK_SSL3_KEY_MAT_PARAMS*>(mechanism->pParameter);
    if (params == nullptr || mechanism->ulParameterLen != sizeof *params || params->pReturnedKeyMaterial == nullptr ||
        !randomsPresent(params->RandomInfo))
        return CKR_MECHANISM_PARAM_INVALID;
    // With a 160-bit MAC, 128-bit key and 64-bit IV, m = 20, k = 16 and i = 8, and the block is 2
    // × (20 + 16 + 8) = 88 bytes: client MAC, server MAC, client key, server key, client IV,
    // server IV.
    const CK_ULONG m = bytesOfBits(params->ulMacSizeInBits), k = bytesOfBits(params->ulKeySizeInBits),
                   i = bytesOfBits(params->ulIVSizeInBits);
    if (m > kSslPrfMaxLength || k > kSslPrfMaxLength || i > kSslPrfMaxLength)
        return CKR_FUNCTION_FAILED;
    CK_SSL3_KEY_MAT_OUT* out = params->pReturnedKeyMaterial;
    // The IV buffers are needed only when an IV is asked for.
    if (i != 0 && (out->pIVClient == nullptr || out->pIVServer == nullptr))
        return CKR_MECHANISM_PARAM_INVALID;
    const CK_SSL3_RANDOM_DATA& random = params->RandomInfo;
    Bytes master, block(2 * (m + k + i));
    ct::WipeOnExit<Bytes> wipeMaster(master), wipeBlock(block);
    CK_RV rv = P11Obj_getBytes(base, CKA_VALUE, &master);
    if (rv == CKR_OK)
        rv = SSL_PRF(master.data(), master.size(), random.pServerRandom, random.ulServerRandomLen,
                     random.pClientRandom, random.ulClientRandomLen, block.data(), block.size());
    if (rv != CKR_OK)
        return rv;
    const CK_BYTE* at = block.data();
    // The MAC secrets come from the first 2m bytes as generic secrets of m bytes, made without the
    // template.
    rv = makeKey(session, nullptr, m, at, m, {CKA_DERIVE, CKA_SIGN, CKA_VERIFY}, &out->hClientMacSecret);
    if (rv == CKR_OK)
        rv = makeKey(session, nullptr, m, at + m, m, {CKA_DERIVE, CKA_SIGN, CKA_VERIFY}, &out->hServerMacSecret);
    if (rv != CKR_OK)
        return rv;
    // `at` now points at the client write key.
    at += 2 * m;
    const std::initializer_list<CK_ATTRIBUTE_TYPE> keyUses = {CKA_DERIVE, CKA_ENCRYPT, CKA_DECRYPT};
    // Outside export, the keys and IVs are taken straight from the block: client key at 2m, server
    // key at 2m + k, IVs at 2m + 2k and 2m + 2k + i.
    if (!params->bIsExport) {
        rv = makeKey(session, pattern, 0, at, k, keyUses, &out->hClientKey);
        if (rv == CKR_OK)
            rv = makeKey(session, pattern, 0, at + k, k, keyUses, &out->hServerKey);
        if (rv == CKR_OK && i != 0) {
            std::memcpy(out->pIVClient, at + 2 * k, i);
            std::memcpy(out->pIVServer, at + 2 * k + i, i);
        }
        return rv;
    }
    // In export, each write key is the MD5 of its k block bytes followed by the randoms in that
    // side's order, so both keys are 16 bytes whatever k is.
    const std::pair<const CK_BYTE*, CK_ULONG> client{random.pClientRandom, random.ulClientRandomLen},
        server{random.pServerRandom, random.ulServerRandomLen};
    CK_BYTE key[16];
    rv = md5Of({{at, k}, client, server}, key);
    if (rv == CKR_OK)
        rv = makeKey(session, pattern, 0, key, sizeof key, keyUses, &out->hClientKey);
    if (rv == CKR_OK)
        rv = md5Of({{at + k, k}, server, client}, key);
    if (rv == CKR_OK)
        rv = makeKey(session, pattern, 0, key, sizeof key, keyUses, &out->hServerKey);
    // The key buffer is wiped before the IVs are computed, on every path through the export
    // branch.
    ct::wipe(key, sizeof key);
    // Export IVs come from the randoms alone, client first for the client IV; an i above 16 still
    // copies only 16 bytes.
    if (rv == CKR_OK && i != 0) {
        CK_BYTE iv[16];
        rv = md5Of({client, server}, iv);
        if (rv == CKR_OK)
            std::memcpy(out->pIVClient, iv, std::min<CK_ULONG>(i, sizeof iv));
        if (rv == CKR_OK)
            rv = md5Of({server, client}, iv);
        if (rv == CKR_OK)
            std::memcpy(out->pIVServer, iv, std::min<CK_ULONG>(i, sizeof iv));
    }
    return rv;
}

// ---- Diffie-Hellman ----------------------------------------------------------------------------------------------

// A private Diffie-Hellman key's numbers; q only for X9.42 keys that have it.
struct DhKey {
    P11Dig p, q, g, x;
    // pLength is the fixed width, in bytes, that every shared value is written in.
    CK_ULONG pLength = 0; // bytes
    // A product of two numbers below p needs twice p's bit length, plus 64 bits of spare room: a
    // 2048-bit p gives 2 × 2048 + 64 = 4160.
    uint32_t room = 0;    // bits, for products

    // What x lies below: the X9.42 group order, or the prime of a PKCS#3 key. Its length, not x's, sets the
    // exponentiations' running time.
    const dig* bound() const { return q != nullptr && q.get()[0] != 0 ? q.get() : p.get(); }
};

// An X9.42 key's q is read when it has one, and must be there when `needQG`.
CK_RV readDhKey(P11Obj* key, bool x942, bool needQG, DhKey* k)
{
    // p and x are always read, g only when needQG, and q only for X9.42 keys; a missing q is
    // tolerated unless needQG.
    CK_RV rv = P11Obj_getAndAllocAttributeAsDig(key, CKA_PRIME, k->p.receive());
    if (rv == CKR_OK)
        rv = P11Obj_getAndAllocAttributeAsDig(key, CKA_VALUE, k->x.receive());
    if (rv == CKR_OK && needQG)
        rv = P11Obj_getAndAllocAttributeAsDig(key, CKA_BASE, k->g.receive());
    if (rv == CKR_OK && x942) {
        rv = P11Obj_getAndAllocAttributeAsDig(key, CKA_SUBPRIME, k->q.receive());
        if (rv == CKR_TEMPLATE_INCOMPLETE && !needQG)
            rv = CKR_OK;
    }
    if (rv != CKR_OK)
        return rv;
    // The exponentiations work in Montgomery arithmetic, which needs an odd prime.
    if (map_compare_dig(k->p, 3) < 0 || !map_testbit(k->p, 0))
        return CKR_KEY_TYPE_INCONSISTENT;
    // For a 1024-bit prime this is 128 bytes, and room is 2 × 1024 + 64 = 2112 bits.
    k->pLength = map_log256(k->p);
    k->room = 2 * static_cast<uint32_t>(map_topb(k->p) + 1) + 64;
    return CKR_OK;
}

// y := the peer's public value, refused unless 1 < y < p - 1.
CK_RV peerValue(const CK_BYTE* bytes, CK_ULONG length, const dig* p, dig* y)
{
    // Input longer than p's byte length is refused before it is parsed; the count includes any
    // leading zero bytes.
    if (bytes == nullptr || length == 0 || length > map_log256(p))
        return CKR_MECHANISM_PARAM_INVALID;
    P11Dig pMinusOne(static_cast<uint32_t>(map_topb(p) + 1) + 32);
    if (!pMinusOne)
        return CKR_HOST_MEMORY;
    // pMinusOne is given p's bit length plus 32 bits of room.
    map_add_int(p, -1, pMinusOne);
    if (P11Dig_read(y, bytes, length) != MAP_OK)
        return CKR_GENERAL_ERROR;
    // With p = 23, only y from 2 to 21 is accepted; 1, 22 and anything from 23 up are refused.
    return map_compare_dig(y, 1) > 0 && map_compare(y, pMinusOne) < 0 ? CKR_OK : CKR_MECHANISM_PARAM_INVALID;
}

// out += (y^x mod p) in exactly p's byte length, p being the key's prime and x the private value of `owner`
// (the key itself unless another is given). The shared secrets live in the wiping buffer, so that the room an
// append gives up is wiped too.
CK_RV sharedValue(const CK_BYTE* peer, CK_ULONG peerLength, const DhKey& key, SecureByteArray* out,
                  const DhKey* owner = nullptr)
{
    // The power is taken modulo `key`'s p, while the exponent and its bound come from `owner`; the
    // hybrid's second half relies on this to use the base key's prime with the second key's
    // private value.
    if (owner == nullptr)
        owner = &key;
    P11Dig y(key.room), z(key.room);
    if (!y || !z)
        return CKR_HOST_MEMORY;
    CK_RV rv = peerValue(peer, peerLength, key.p, y);
    if (rv != CKR_OK)
        return rv;
    map_status status = P11Dig_secretPower(y, owner->x, owner->bound(), key.p, z);
    const std::size_t at = out->size();
    // The buffer grows by pLength before the status is checked, so a failed power still leaves
    // that many bytes appended.
    out->resize(at + key.pLength);
    if (status == MAP_OK)
        status = P11Dig_write(z, out->data() + at, key.pLength);
    return maperror2p11error(status);
}

CK_RV dhPkcsDerive(P11Obj* base, CK_MECHANISM* mechanism, P11Obj* newKey)
{
    DhKey key;
    CK_RV rv = readDhKey(base, false, false, &key);
    SecureByteArray z;
    if (rv == CKR_OK)
        rv = sharedValue(static_cast<const CK_BYTE*>(mechanism->pParameter), mechanism->ulParameterLen, key, &z);
    return rv != CKR_OK ? rv : P11Obj_setKeyValue(newKey, z.data(), z.size(), CK_FALSE);
}

CK_RV applyKdf(CK_ULONG kdf, const SecureByteArray& zz, const CK_BYTE* otherInfo, CK_ULONG otherInfoLength,
               P11Obj* newKey)
{
    CK_ULONG length = 0;
    // The output length comes from the new key's template and is capped by keyLength; X942_KDF
    // then fills exactly that many bytes from ZZ and the other info.
    CK_RV rv = keyLength(newKey, &length);
    if (rv != CKR_OK)
        return rv;
    Bytes value(length);
    ct::WipeOnExit<Bytes> wipe(value);
    rv = X942_KDF(kdf, zz.data(), zz.size(), otherInfo, otherInfoLength, value.data(), length);
    return rv != CKR_OK ? rv : P11Obj_setValue(newKey, CKA_VALUE, value.data(), length);
}

bool kdfKnown(CK_ULONG kdf)
{
    // Only these three KDF values are accepted; any other value makes the parameter invalid.
    return kdf == CKD_NULL || kdf == CKD_SHA1_KDF_ASN1 || kdf == CKD_SHA1_KDF_CONCATENATE;
}

CK_RV x942Derive(P11Obj* base, CK_MECHANISM* mechanism, P11Obj* newKey)
{
    const auto* params = static_cast<const CK_X9_42_DH1_DERIVE_PARAMS*>(mechanism->pParameter);
    // The parameter must be exactly one DH1 struct with a known KDF before any key is read.
    if (params == nullptr || mechanism->ulParameterLen != sizeof *params || !kdfKnown(params->kdf))
        return CKR_MECHANISM_PARAM_INVALID;
    DhKey key;
    SecureByteArray zz;
    CK_RV rv = readDhKey(base, true, false, &key);
    if (rv == CKR_OK)
        rv = sharedValue(params->pPublicData, params->ulPublicDataLen, key, &zz);
    return rv != CKR_OK ? rv : applyKdf(params->kdf, zz, params->pOtherInfo, params->ulOtherInfoLen, newKey);
}

// The second private key of the hybrid and MQV agreements: an X9.42 private key named by handle, read under
// its attribute lock (unless it is the base key, whose lock the call holds).
CK_RV secondKey(P11Session* session, P11Obj* base, CK_OBJECT_HANDLE handle, bool needQG, DhKey* key)
{
    P11Obj* obj = nullptr;
    // The reference that this lookup hands back is dropped by the release at the end, whether or
    // not the checks pass.
    CK_RV rv = P11Token_objectHandleToPointer(session->token, handle, &obj);
    if (rv != CKR_OK)
        return rv;
    P11Mutex cookie = nullptr;
    const bool lock = obj != base;
    rv = lock ? P11Obj_lockAttributes(obj, &cookie) : CKR_OK;
    if (rv == CKR_OK) {
        CK_OBJECT_CLASS objectClass = 0;
        CK_KEY_TYPE keyType = 0;
        rv = P11Obj_getUlongValue(obj, CKA_CLASS, &objectClass);
        if (rv == CKR_OK)
            rv = P11Obj_getUlongValue(obj, CKA_KEY_TYPE, &keyType);
        // Only an X9.42 Diffie-Hellman private key is accepted, and its class and type are checked
        // under the lock before any number is read.
        if (rv == CKR_OK && (objectClass != CKO_PRIVATE_KEY || keyType != CKK_X9_42_DH))
            rv = CKR_KEY_TYPE_INCONSISTENT;
        if (rv == CKR_OK)
            rv = readDhKey(obj, true, needQG, key);
        if (lock)
            P11Obj_unlockAttributes(obj, &cookie);
    }
    P11Obj_release(obj);
    return rv;
}

const CK_X9_42_DH2_DERIVE_PARAMS* dh2Params(CK_MECHANISM* mechanism)
{
    const auto* params = static_cast<const CK_X9_42_DH2_DERIVE_PARAMS*>(mechanism->pParameter);
    // A null result stands for any parameter fault; the callers map it to
    // CKR_MECHANISM_PARAM_INVALID.
    if (params == nullptr || mechanism->ulParameterLen != sizeof *params || !kdfKnown(params->kdf))
        return nullptr;
    return params;
}

CK_RV x942HybridDerive(P11Obj* base, P11Session* session, CK_MECHANISM* mechanism, P11Obj* newKey)
{
    const CK_X9_42_DH2_DERIVE_PARAMS* params = dh2Params(mechanism);
    if (params == nullptr)
        return CKR_MECHANISM_PARAM_INVALID;
    DhKey first, second;
    CK_RV rv = readDhKey(base, true, false, &first);
    if (rv == CKR_OK)
        rv = secondKey(session, base, params->hPrivateData, false, &second);
    if (rv != CKR_OK)
        return rv;
    // Both halves under the base key's prime, in one buffer of their whole length.
    SecureByteArray zz;
    // ZZ is the first shared value followed by the second, each pLength bytes: for a 1024-bit
    // prime that is 2 × 128 = 256 bytes.
    zz.reserve(2 * first.pLength);
    rv = sharedValue(params->pPublicData, params->ulPublicDataLen, first, &zz);
    if (rv == CKR_OK)
        rv = sharedValue(params->pPublicData2, params->ulPublicDataLen2, first, &zz, &second);
    return rv != CKR_OK ? rv : applyKdf(params->kdf, zz, params->pOtherInfo, params->ulOtherInfoLen, newKey);
}

// MQV (X9.42): s = (r + Ra' x) mod q, Z = ((Yb^Rb' mod p) Rb mod p)^s mod p, with R' = (R mod 2^h) + 2^h and
// h = floor(bitlength(q) / 2).
CK_RV x942MqvDerive(P11Obj* base, P11Session* session, CK_MECHANISM* mechanism, P11Obj* newKey)
{
    const CK_X9_42_DH2_DERIVE_PARAMS* params = dh2Params(mechanism);
    if (params == nullptr)
        return CKR_MECHANISM_PARAM_INVALID;
    DhKey statics, ephemeral;
    // The static key must have g and q, because Ra and s are computed from them; for the ephemeral
    // key only its x is used.
    CK_RV rv = readDhKey(base, true, true, &statics);
    if (rv == CKR_OK)
        rv = secondKey(session, base, params->hPrivateData, false, &ephemeral);
    if (rv != CKR_OK)
        return rv;
    const DhKey& k = statics;
    // q must be above 1, which also rules out a key read without one.
    if (map_compare_dig(k.q, 1) <= 0)
        return CKR_KEY_TYPE_INCONSISTENT;
    // For a 160-bit q, h = 160 / 2 = 80, so W = 2^80 and R' keeps the low 80 bits of R with bit 80
    // set.
    const uint32_t h = static_cast<uint32_t>(map_topb(k.q) + 1) / 2;
    P11Dig yb(k.room), rb(k.room), ra(k.room), raBar(k.room), rbBar(k.room), w(k.room), s(k.room), t(k.room),
        u(k.room), z(k.room);
    if (!yb || !rb || !ra || !raBar || !rbBar || !w || !s || !t || !u || !z)
        return CKR_HOST_MEMORY;
    rv = peerValue(params->pPublicData, params->ulPublicDataLen, k.p, yb);
    if (rv == CKR_OK)
        rv = peerValue(params->pPublicData2, params->ulPublicDataLen2, k.p, rb);
    if (rv != CKR_OK)
        return rv;
    map_pow2(w, h);
    // R' = (R mod W) + W.
    auto bar = [&](const dig* r, dig* out) {
        // t serves only as scratch for the remainder here and is written again by the later steps.
        map_status st = map_fulldiv(r, w, nullptr, t);
        if (st == MAP_OK)
            map_add(t, w, out);
        return st;
    };
    // r, x and s are secret: the fixed-window exponentiation and the constant-time product.
    map_status status = P11Dig_secretPower(k.g, ephemeral.x, k.q, k.p, ra);
    if (status == MAP_OK)
        status = bar(ra, raBar);
    // t = Ra' · x mod q; then u = r mod q and s = t + u mod q.
    if (status == MAP_OK)
        status = map_mmul_consttime(raBar, k.x, k.q, t);
    if (status == MAP_OK)
        status = map_fulldiv(ephemeral.x, k.q, nullptr, u);
    if (status == MAP_OK)
        status = map_madd(t, u, s, k.q);
    if (status == MAP_OK)
        status = bar(rb, rbBar);
    // Rb' comes from a public value, so the plain exponentiation is used here: t = Yb^Rb' mod p,
    // then u = t · Rb mod p.
    if (status == MAP_OK)
        status = map_exp(yb, rbBar, k.p, t);
    if (status == MAP_OK)
        status = map_mmul(t, rb, u, k.p);
    // Z = u^s mod p, with s below q and q as the bound.
    if (status == MAP_OK)
        status = P11Dig_secretPower(u, s, k.q, k.p, z);
    if (status != MAP_OK)
        return maperror2p11error(status);
    // A shared value of 1 is refused rather than passed to the KDF.
    if (map_compare_dig(z, 1) == 0)
        return CKR_FUNCTION_FAILED;
    // Z is written in p's full byte length.
    SecureByteArray zz(k.pLength, 0);
    status = P11Dig_write(z, zz.data(), zz.size());
    if (status != MAP_OK)
        return maperror2p11error(status);
    return applyKdf(params->kdf, zz, params->pOtherInfo, params->ulOtherInfoLen, newKey);
}

// ---- dispatch ---------------------------------------------------------------------------------------------------

// The dispatcher has checked the base key's class and type; the class's slot asked its CKA_DERIVE first.
CK_RV deriveKey(const P11Mechanism& row, P11Obj* base, P11Session* session, CK_MECHANISM* mechanism, P11Obj* newKey)
try {
    // Every mechanism that succeeds has its new key's class set to secret key, including
    // CKM_SSL3_KEY_AND_MAC_DERIVE, whose template object stands as the pattern.
    CK_RV rv = CKR_MECHANISM_INVALID;
    switch (row.mechanism) {
    case CKM_XOR_BASE_AND_DATA:
        rv = xorBaseAndData(base, mechanism, newKey);
        break;
    case CKM_SSL3_MASTER_KEY_DERIVE:
        rv = sslMasterKey(base, mechanism, newKey);
        break;
    case CKM_SSL3_KEY_AND_MAC_DERIVE:
        rv = sslKeyAndMac(base, session, mechanism, newKey);
        break;
    case CKM_DH_PKCS_DERIVE:
        rv = dhPkcsDerive(base, mechanism, newKey);
        break;
    case CKM_X9_42_DH_DERIVE:
        rv = x942Derive(base, mechanism, newKey);
        break;
    case CKM_X9_42_DH_HYBRID_DERIVE:
        rv = x942HybridDerive(base, session, mechanism, newKey);
        break;
    case CKM_X9_42_MQV_DERIVE:
        rv = x942MqvDerive(base, session, mechanism, newKey);
        break;
    default:
        return CKR_MECHANISM_INVALID;
    }
    return rv != CKR_OK ? rv : P11Obj_setUlongValue(newKey, CKA_CLASS, CKO_SECRET_KEY);
} catch (const std::bad_alloc&) {
    return CKR_HOST_MEMORY;
}

const P11MechanismSteps kDerivationSteps = [] {
    // Only deriveKey is filled in; the other steps stay value-initialised.
    P11MechanismSteps steps{};
    steps.deriveKey = deriveKey;
    return steps;
}();

#define DERIVE_ROW(mechanism, check, keyTypes)                                                            \
    {mechanism, CKF_DERIVE, check, keyTypes, Kind::simple, 0, &kDerivationSteps}

const P11Mechanism kDerivation[] = {
    // The other party's public value, of any length.
    DERIVE_ROW(CKM_DH_PKCS_DERIVE, P11Mechanism_anyParameter, P11_keyTypeBit(CKK_DH)),
    DERIVE_ROW(CKM_X9_42_DH_DERIVE, P11Mechanism_parameterOfLength<sizeof(CK_X9_42_DH1_DERIVE_PARAMS)>,
               P11_keyTypeBit(CKK_X9_42_DH)),
    DERIVE_ROW(CKM_X9_42_DH_HYBRID_DERIVE, P11Mechanism_parameterOfLength<sizeof(CK_X9_42_DH2_DERIVE_PARAMS)>,
               P11_keyTypeBit(CKK_X9_42_DH)),
    DERIVE_ROW(CKM_X9_42_MQV_DERIVE, P11Mechanism_parameterOfLength<sizeof(CK_X9_42_DH2_DERIVE_PARAMS)>,
               P11_keyTypeBit(CKK_X9_42_DH)),
    // Any secret key.
    DERIVE_ROW(CKM_XOR_BASE_AND_DATA, P11Mechanism_parameterOfLength<sizeof(CK_KEY_DERIVATION_STRING_DATA)>, 0),
    DERIVE_ROW(CKM_SSL3_MASTER_KEY_DERIVE, P11Mechanism_parameterOfLength<sizeof(CK_SSL3_MASTER_KEY_DERIVE_PARAMS)>,
               P11_keyTypeBit(CKK_GENERIC_SECRET)),
    DERIVE_ROW(CKM_SSL3_KEY_AND_MAC_DERIVE, P11Mechanism_parameterOfLength<sizeof(CK_SSL3_KEY_MAT_PARAMS)>,
               P11_keyTypeBit(CKK_GENERIC_SECRET)),
};
#undef DERIVE_ROW

} // namespace

// Hands out the seven rows of kDerivation with their count.
P11MechanismRows P11DerivationMechanisms() { return {kDerivation, std::size(kDerivation)}; }
