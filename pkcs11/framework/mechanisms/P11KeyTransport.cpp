// Key wrapping is the encryption of a key's material, unwrapping its decryption into a new key:
// - RSA (PKCS#1 v1.5, raw, OAEP): a secret key's value;
// - unpadded block modes: a secret key's value, zero-filled to whole blocks;
// - padded modes and RC4: a secret key's value, or the PKCS#8 private-key information of an RSA, DSA or
//   Diffie-Hellman private key.
// The encryption runs on operation data of its own: a cryptographic operation that the session has going
// keeps its state across a wrap or unwrap.
#include "pkcs11/framework/mechanisms/P11KeyTransport.h"

#include <vector>

#include "crypto/constant_time.h"
#include "pkcs11/framework/P11Der.h"
#include "pkcs11/framework/P11ObjAttributes.h"
#include "pkcs11/framework/P11Session.h"

namespace {

using Bytes = std::vector<CK_BYTE>;

// The three ways a wrap mechanism handles key material: RSA encrypts the value as it is, unpadded
// block modes need whole blocks, and padded modes and RC4 take any length and can also carry
// private keys.
enum class Group { asymmetric, unpadded, padded };

// Any mechanism not listed counts as unpadded, so a new padded or asymmetric mechanism must be
// added here. Otherwise its secret keys are zero-filled to blocks and its private keys are
// refused.
Group groupOf(CK_MECHANISM_TYPE mechanism)
{
    switch (mechanism) {
    case CKM_RSA_PKCS:
    case CKM_RSA_X_509:
    case CKM_RSA_PKCS_OAEP:
        return Group::asymmetric;
    case CKM_RC2_CBC_PAD:
    case CKM_RC4:
    case CKM_DES_CBC_PAD:
    case CKM_DES3_CBC_PAD:
    case CKM_AES_CBC_PAD:
        return Group::padded;
    default:
        return Group::unpadded;
    }
}

CK_ULONG blockOf(CK_MECHANISM_TYPE mechanism)
{
    // The block length used for zero-filling: 16 for the AES modes and 8 for any other unpadded
    // mechanism.
    return mechanism == CKM_AES_ECB || mechanism == CKM_AES_CBC ? 16 : 8;
}

// The session's operation data set aside while a transport runs on its own, and put back after.
class OwnOperationData {
public:
    // Takes the session's current operation data aside and leaves the slot empty, so the
    // transport's Init installs fresh data without touching a running operation.
    explicit OwnOperationData(P11Session* session)
        : session_(session), saved_(session->operationData)
    {
        session->operationData = nullptr;
    }
    // Releases whatever operation data the transport left in the session through
    // P11Session_freeOperationData, then puts the saved pointer back. This runs on every return
    // path, failures included.
    ~OwnOperationData()
    {
        P11Session_freeOperationData(session_);
        session_->operationData = saved_;
    }
    // A copy would free and restore the session's slot twice.
    OwnOperationData(const OwnOperationData&) = delete;
    OwnOperationData& operator=(const OwnOperationData&) = delete;

private:
    P11Session* session_;
    P11OperationData* saved_;
};

// ---- private-key information ----------------------------------------------------------------------------------

struct KeyLayout {
    CK_KEY_TYPE type;
    std::vector<CK_ATTRIBUTE_TYPE> values; // in the codec's order
};

// Only RSA, DSA and DH private keys can be wrapped or unwrapped; any other key type finds no
// layout.
const KeyLayout kLayouts[] = {
    {CKK_RSA,
     {CKA_MODULUS, CKA_PUBLIC_EXPONENT, CKA_PRIVATE_EXPONENT, CKA_PRIME_1, CKA_PRIME_2, CKA_EXPONENT_1,
      CKA_EXPONENT_2, CKA_COEFFICIENT}},
    {CKK_DSA, {CKA_PRIME, CKA_SUBPRIME, CKA_BASE, CKA_VALUE}},
    {CKK_DH, {CKA_PRIME, CKA_BASE, CKA_VALUE}},
};

// A linear search over the layouts. It gives null for a key type without one, and both callers
// turn that into CKR_WRAPPING_KEY_TYPE_INCONSISTENT.
const KeyLayout* layoutOf(CK_KEY_TYPE type)
{
    for (const KeyLayout& layout : kLayouts)
        if (layout.type == type)
            return &layout;
    return nullptr;
}

// The private key's PKCS#8 information.
CK_RV privateKeyInfo(P11Obj* key, const KeyLayout& layout, Bytes* der)
{
    // values is sized up front, so each attribute's pointer into its buffer stays valid while
    // later buffers are filled.
    std::vector<Bytes> values(layout.values.size());
    std::vector<CK_ATTRIBUTE> attributes;
    CK_RV rv = CKR_OK;
    // Stops at the first attribute the key cannot supply and returns that error.
    for (std::size_t i = 0; i < values.size() && rv == CKR_OK; ++i) {
        rv = P11Obj_getBytes(key, layout.values[i], &values[i]);
        attributes.push_back({layout.values[i], values[i].data(), values[i].size()});
    }
    CK_ULONG valueBits = 0;
    // A DH key's CKA_VALUE_BITS is optional; when it is absent, valueBits stays 0 and is passed to
    // the encoder as 0.
    if (rv == CKR_OK && layout.type == CKK_DH) {
        rv = P11Obj_getUlongValue(key, CKA_VALUE_BITS, &valueBits);
        if (rv == CKR_TEMPLATE_INCOMPLETE)
            rv = CKR_OK;
    }
    auto encode = [&](CK_BYTE* out, CK_ULONG* length) {
        switch (layout.type) {
        case CKK_RSA:
            return rsa_privatekeyinfo2ber(attributes.data(), out, length);
        case CKK_DSA:
            return dsa_privatekeyinfo2ber(attributes.data(), out, length);
        default:
            return dh_privatekeyinfo2ber(attributes.data(), valueBits, out, length);
        }
    };
    CK_ULONG length = 0;
    // Encodes in two passes. A null output asks for the length, and the second call writes into a
    // buffer of that size and may report a shorter final length, which trims der.
    if (rv == CKR_OK && encode(nullptr, &length) == 0) {
        der->resize(length);
        if (encode(der->data(), &length) == 0)
            der->resize(length);
        else
            rv = CKR_GENERAL_ERROR;
    } else if (rv == CKR_OK) {
        rv = CKR_GENERAL_ERROR;
    }
    // The copies of the private values are wiped on every path, success or not.
    for (Bytes& value : values)
        ct::wipe(value);
    return rv;
}

// Decodes the information into the new key's values; CKR_WRAPPED_KEY_INVALID when it does not decode.
CK_RV storePrivateKeyInfo(P11Obj* newKey, const KeyLayout& layout, const Bytes& der)
{
    // Every attribute starts with a null buffer, so the first decode only reports each value's
    // length.
    std::vector<CK_ATTRIBUTE> attributes;
    for (CK_ATTRIBUTE_TYPE type : layout.values)
        attributes.push_back({type, nullptr, 0});
    CK_ULONG valueBits = 0;
    auto decode = [&]() {
        switch (layout.type) {
        case CKK_RSA:
            return ber2rsa_privatekeyinfo(der.data(), der.size(), attributes.data());
        case CKK_DSA:
            return ber2dsa_privatekeyinfo(der.data(), der.size(), attributes.data());
        default:
            return ber2dh_privatekeyinfo(der.data(), der.size(), attributes.data(), &valueBits);
        }
    };
    // A failure in this first pass means the wrapped bytes do not decode as information for this
    // key type.
    if (decode() != 0)
        return CKR_WRAPPED_KEY_INVALID;
    // Buffers are sized from the first pass, and the second decode fills them.
    std::vector<Bytes> values(attributes.size());
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        values[i].resize(attributes[i].ulValueLen);
        attributes[i].pValue = values[i].data();
    }
    CK_RV rv = decode() == 0 ? CKR_OK : CKR_WRAPPED_KEY_INVALID;
    for (std::size_t i = 0; i < attributes.size() && rv == CKR_OK; ++i)
        rv = P11Obj_setValue(newKey, attributes[i].type, values[i].data(), attributes[i].ulValueLen);
    // As in encoding, only a DH key carries CKA_VALUE_BITS.
    if (rv == CKR_OK && layout.type == CKK_DH)
        rv = P11Obj_setUlongValue(newKey, CKA_VALUE_BITS, valueBits);
    for (Bytes& value : values)
        ct::wipe(value);
    return rv;
}

// ---- wrapping ----------------------------------------------------------------------------------------------------

// The bytes that wrapping encrypts.
CK_RV material(Group group, CK_MECHANISM_TYPE mechanism, P11Obj* key, Bytes* bytes)
{
    CK_OBJECT_CLASS keyClass = 0;
    CK_RV rv = P11Obj_getUlongValue(key, CKA_CLASS, &keyClass);
    if (rv != CKR_OK)
        return rv;
    // A secret key of any type is wrapped by its CKA_VALUE. A secret key without one gives
    // CKR_GENERAL_ERROR rather than an incomplete template.
    if (keyClass == CKO_SECRET_KEY) {
        rv = P11Obj_getBytes(key, CKA_VALUE, bytes);
        if (rv == CKR_TEMPLATE_INCOMPLETE)
            return CKR_GENERAL_ERROR;
        if (rv == CKR_OK && group == Group::unpadded) {
            const CK_ULONG block = blockOf(mechanism);
            // Rounds up to whole blocks with zero bytes: a 20-byte value becomes 24 bytes under
            // DES-CBC (block 8) and 32 under AES-CBC (block 16).
            bytes->resize((bytes->size() + block - 1) / block * block, 0);
        }
        return rv;
    }
    CK_KEY_TYPE keyType = 0;
    // Only padded modes and RC4 carry private keys. Other classes, and private keys under RSA or
    // unpadded modes, are refused.
    if (group != Group::padded || keyClass != CKO_PRIVATE_KEY)
        return CKR_WRAPPING_KEY_TYPE_INCONSISTENT;
    rv = P11Obj_getUlongValue(key, CKA_KEY_TYPE, &keyType);
    if (rv != CKR_OK)
        return rv;
    const KeyLayout* layout = layoutOf(keyType);
    return layout == nullptr ? CKR_WRAPPING_KEY_TYPE_INCONSISTENT : privateKeyInfo(key, *layout, bytes);
}

// The plaintext as the new secret key's value, refused unless it has a length that the key can have: the
// template's CKA_VALUE_LEN when given, a DES key's fixed length, one of AES's three.
CK_RV wholeValue(P11Obj* newKey, const Bytes& plain)
{
    CK_KEY_TYPE keyType = 0;
    CK_ULONG length = 0;
    CK_RV rv = P11Obj_getUlongValue(newKey, CKA_KEY_TYPE, &keyType);
    if (rv != CKR_OK)
        return rv;
    const CK_ULONG size = plain.size();
    rv = P11Obj_getUlongValue(newKey, CKA_VALUE_LEN, &length);
    // A key type other than DES and AES, given no CKA_VALUE_LEN, accepts any length. For example,
    // an AES key without CKA_VALUE_LEN and a 20-byte plaintext gives CKR_WRAPPED_KEY_LEN_RANGE,
    // while 24 bytes are stored.
    bool fits = true;
    if (rv == CKR_OK)
        fits = length == size;
    else if (rv != CKR_TEMPLATE_INCOMPLETE)
        return rv;
    else if (keyType == CKK_DES || keyType == CKK_DES2 || keyType == CKK_DES3)
        fits = P11Obj_getKeyValueLength(newKey, &length) == CKR_OK && length == size;
    else if (keyType == CKK_AES)
        fits = size == 16 || size == 24 || size == 32;
    return fits ? P11Obj_setValue(newKey, CKA_VALUE, plain.data(), size) : CKR_WRAPPED_KEY_LEN_RANGE;
}

// The object's boolean flag decides the result: an error reading it is returned as is, and false
// gives the caller's refusal code.
CK_RV permitted(P11Obj* obj, CK_ATTRIBUTE_TYPE flag, CK_RV refusal)
{
    CK_BBOOL value = CK_FALSE;
    const CK_RV rv = P11Obj_getBoolValue(obj, flag, &value);
    if (rv != CKR_OK)
        return rv;
    return value ? CKR_OK : refusal;
}

} // namespace

CK_RV P11KeyTransport_wrapKey(const P11Mechanism& row, P11Obj* wrappingKey, P11Session* session,
                              CK_MECHANISM* mechanism, P11Obj* key, CK_BYTE* out, CK_ULONG* outLen)
{
    // CKA_WRAP is checked here because the transport Init skips CKA_ENCRYPT; after that, the key
    // being wrapped must be extractable.
    CK_RV rv = permitted(wrappingKey, CKA_WRAP, CKR_KEY_FUNCTION_NOT_PERMITTED);
    if (rv == CKR_OK)
        rv = permitted(key, CKA_EXTRACTABLE, CKR_KEY_UNEXTRACTABLE);
    Bytes bytes;
    // The plaintext key material is wiped when the function returns, on any path.
    ct::WipeOnExit<Bytes> wipe(bytes);
    if (rv == CKR_OK)
        rv = material(groupOf(row.mechanism), row.mechanism, key, &bytes);
    if (rv != CKR_OK)
        return rv;
    const P11MechanismRows table = P11Mechanisms_software();
    // From here until return, the session's running operation is parked, and the encryption runs
    // on operation data of its own.
    OwnOperationData own(session);
    rv = P11Mechanism_transportInit(table, CKF_ENCRYPT, wrappingKey, session, mechanism);
    // The Init's generic key-type error becomes the wrap-specific code.
    if (rv == CKR_KEY_TYPE_INCONSISTENT)
        return CKR_WRAPPING_KEY_TYPE_INCONSISTENT;
    if (rv != CKR_OK)
        return rv;
    // out and outLen go straight to the encryption, so its length-query and short-buffer answers
    // are the wrap's. The material is rebuilt on each call.
    return P11Mechanism_encrypt(table, wrappingKey, session, bytes.data(), bytes.size(), out, outLen);
}

CK_RV P11KeyTransport_unwrapKey(const P11Mechanism& row, P11Obj* unwrappingKey, P11Session* session,
                                CK_MECHANISM* mechanism, CK_BYTE* wrapped, CK_ULONG wrappedLen, P11Obj* newKey)
{
    // Only CKA_UNWRAP is checked; the decryption Init skips CKA_DECRYPT.
    CK_RV rv = permitted(unwrappingKey, CKA_UNWRAP, CKR_KEY_FUNCTION_NOT_PERMITTED);
    if (rv != CKR_OK)
        return rv;
    const P11MechanismRows table = P11Mechanisms_software();
    Bytes plain;
    ct::WipeOnExit<Bytes> wipe(plain);
    {
        // This block ends the parked scope, so the session's running operation is restored before
        // the new key's attributes are written.
        OwnOperationData own(session);
        rv = P11Mechanism_transportInit(table, CKF_DECRYPT, unwrappingKey, session, mechanism);
        if (rv == CKR_KEY_TYPE_INCONSISTENT)
            return CKR_UNWRAPPING_KEY_TYPE_INCONSISTENT;
        CK_ULONG length = 0;
        // Decrypts in two passes. A null output learns the length, then the second call fills the
        // buffer and reports the true length, which may be shorter and trims plain.
        if (rv == CKR_OK)
            rv = P11Mechanism_decrypt(table, unwrappingKey, session, wrapped, wrappedLen, nullptr, &length);
        if (rv != CKR_OK)
            return rv;
        plain.resize(length);
        rv = P11Mechanism_decrypt(table, unwrappingKey, session, wrapped, wrappedLen, plain.data(), &length);
        if (rv != CKR_OK)
            return rv;
        plain.resize(length);
    }
    const Group group = groupOf(row.mechanism);
    // PKCS#1 v1.5 and OAEP plaintexts go through wholeValue's length rules, and the new key is
    // then marked a secret key.
    if (row.mechanism == CKM_RSA_PKCS || row.mechanism == CKM_RSA_PKCS_OAEP) {
        // These carry the key itself: a value of its key type's length exactly.
        rv = wholeValue(newKey, plain);
        return rv != CKR_OK ? rv : P11Obj_setUlongValue(newKey, CKA_CLASS, CKO_SECRET_KEY);
    }
    // The whole plaintext goes to P11Obj_setKeyValue. CK_FALSE is passed for raw RSA and CK_TRUE
    // otherwise, and the class is then set to secret key.
    if (group != Group::padded) {
        // Raw RSA gives the key at the block's end, the unpadded modes at the plaintext's start.
        rv = P11Obj_setKeyValue(newKey, plain.data(), plain.size(), row.mechanism == CKM_RSA_X_509 ? CK_FALSE : CK_TRUE);
        return rv != CKR_OK ? rv : P11Obj_setUlongValue(newKey, CKA_CLASS, CKO_SECRET_KEY);
    }
    // For padded modes and RC4, the new key's template decides whether the plaintext is a secret
    // value or a private key's information.
    CK_OBJECT_CLASS keyClass = 0;
    CK_KEY_TYPE keyType = 0;
    rv = P11Obj_getUlongValue(newKey, CKA_CLASS, &keyClass);
    if (rv == CKR_OK)
        rv = P11Obj_getUlongValue(newKey, CKA_KEY_TYPE, &keyType);
    if (rv != CKR_OK)
        return rv;
    if (keyClass == CKO_SECRET_KEY)
        return wholeValue(newKey, plain);
    // Any class other than secret or private key, or a private key type without a layout, is
    // refused.
    const KeyLayout* layout = layoutOf(keyType);
    if (keyClass != CKO_PRIVATE_KEY || layout == nullptr)
        return CKR_WRAPPING_KEY_TYPE_INCONSISTENT;
    return storePrivateKeyInfo(newKey, *layout, plain);
}
