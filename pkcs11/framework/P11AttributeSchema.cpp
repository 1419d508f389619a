/*
 * Holds the attribute schema as one constant table sorted by type, the template value rules its
 * rows point to, and the lookups built on it. Each ROW gives a type, its name text, origin, value
 * kind, secret mark, store slot and rule. At compile time makeSlotMaps walks the table once to
 * fill two arrays: type to slot for types below 0x310, and slot to type for all 84 store slots.
 * Lookups of low types index that array directly; higher types go through a binary search of the
 * table, so the rows must stay in ascending type order.
 */
#include "pkcs11/framework/P11AttributeSchema.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "pkcs11/framework/P11TemplatePolicy.h"

namespace {

// The value rules of the template policy.

CK_ULONG firstUlong(const void* pValue, CK_ULONG ulValueLen)
{
    // Bytes not copied stay zero, so a null pointer yields 0, a shorter value fills only the first
    // bytes of v, and a longer one is cut to sizeof v.
    CK_ULONG v = 0;
    if (pValue != nullptr)
        std::memcpy(&v, pValue, ulValueLen < sizeof v ? ulValueLen : sizeof v);
    return v;
}

// Only an exact CK_ULONG length passes; a 4-byte value fails where CK_ULONG is 8 bytes.
bool isUlong(const void* pValue, CK_ULONG ulValueLen) { return pValue != nullptr && ulValueLen == sizeof(CK_ULONG); }

template <std::size_t N>
bool oneOf(CK_ULONG value, const CK_ULONG (&set)[N])
{
    // A linear search, which is enough for these sets of at most 12 entries.
    return std::find(std::begin(set), std::end(set), value) != std::end(set);
}

CK_BBOOL verdict(bool valid) { return valid ? CK_TRUE : CK_FALSE; }

// A flag of the key usage and storage attributes: one byte, or a CK_ULONG's length, that is 0 or 1.
CK_BBOOL flagRule(const void* pValue, CK_ULONG ulValueLen, CK_KEY_TYPE)
{
    // Only the first byte is tested, so with a CK_ULONG's length the other bytes are not looked
    // at; e.g. one byte 0x01 passes, while one byte 0x02 or a length of 2 fails.
    return verdict((ulValueLen == 1 || ulValueLen == sizeof(CK_ULONG)) && pValue != nullptr &&
                   *static_cast<const CK_BYTE*>(pValue) <= 1);
}

CK_BBOOL classRule(const void* pValue, CK_ULONG ulValueLen, CK_KEY_TYPE)
{
    // Any value outside these six classes is rejected, as is a value that is not exactly a
    // CK_ULONG long.
    static const CK_ULONG classes[] = {CKO_DATA,        CKO_CERTIFICATE, CKO_PUBLIC_KEY,
                                       CKO_PRIVATE_KEY, CKO_SECRET_KEY,  CKO_DOMAIN_PARAMETERS};
    return verdict(isUlong(pValue, ulValueLen) && oneOf(firstUlong(pValue, ulValueLen), classes));
}

CK_BBOOL certificateTypeRule(const void* pValue, CK_ULONG ulValueLen, CK_KEY_TYPE)
{
    // Only X.509 passes; any other certificate type, or a value of the wrong length, fails.
    return verdict(isUlong(pValue, ulValueLen) && firstUlong(pValue, ulValueLen) == CKC_X_509);
}

CK_BBOOL keyTypeRule(const void* pValue, CK_ULONG ulValueLen, CK_KEY_TYPE)
{
    // These twelve key types are the only ones accepted; any other value fails.
    static const CK_ULONG keyTypes[] = {CKK_RSA, CKK_DSA, CKK_DH,  CKK_EC,   CKK_X9_42_DH, CKK_GENERIC_SECRET,
                                        CKK_RC2, CKK_RC4, CKK_DES, CKK_DES2, CKK_DES3,     CKK_AES};
    return verdict(isUlong(pValue, ulValueLen) && oneOf(firstUlong(pValue, ulValueLen), keyTypes));
}

bool desValueValid(const void* pValue, CK_ULONG ulValueLen, CK_ULONG expected)
{
    // The length is checked before the bytes are touched, and the loop then reads exactly
    // ulValueLen bytes.
    if (ulValueLen != expected || pValue == nullptr)
        return false;
    const auto* bytes = static_cast<const CK_BYTE*>(pValue);
    // One byte whose Parity is not 1 rejects the whole key.
    for (CK_ULONG i = 0; i < ulValueLen; ++i)
        if (Parity(bytes[i]) != 1)
            return false;
    return true;
}

// A DES key value has its length and odd parity in every byte.
CK_BBOOL keyValueRule(const void* pValue, CK_ULONG ulValueLen, CK_KEY_TYPE keyType)
{
    // DES needs 8 bytes, DES2 16 and DES3 24, so a 16-byte value with key type DES fails. Every
    // other key type accepts any value, including an empty one.
    if (keyType == CKK_DES)
        return verdict(desValueValid(pValue, ulValueLen, 8));
    if (keyType == CKK_DES2)
        return verdict(desValueValid(pValue, ulValueLen, 16));
    if (keyType == CKK_DES3)
        return verdict(desValueValid(pValue, ulValueLen, 24));
    return CK_TRUE;
}

CK_BBOOL ulongRule(const void* pValue, CK_ULONG ulValueLen, CK_KEY_TYPE)
{
    return verdict(isUlong(pValue, ulValueLen));
}

// Only the length is checked; the value pointer is unused. DSA needs at least 64 bytes in a
// multiple of 8, so 128 passes and 100 fails. X9.42 DH needs at least 128 in a multiple of 32, so
// 160 passes and 144 fails.
CK_BBOOL primeRule(const void*, CK_ULONG ulValueLen, CK_KEY_TYPE keyType)
{
    if (keyType == CKK_DSA)
        return verdict(ulValueLen >= 64 && ulValueLen % 8 == 0);
    if (keyType == CKK_X9_42_DH)
        return verdict(ulValueLen >= 128 && ulValueLen % 32 == 0);
    return CK_TRUE;
}

CK_BBOOL subprimeRule(const void*, CK_ULONG ulValueLen, CK_KEY_TYPE keyType)
{
    // DSA needs exactly 20 bytes and X9.42 DH at least 20; every other key type passes.
    if (keyType == CKK_DSA)
        return verdict(ulValueLen == 20);
    if (keyType == CKK_X9_42_DH)
        return verdict(ulValueLen >= 20);
    return CK_TRUE;
}

CK_BBOOL primeBitsRule(const void* pValue, CK_ULONG ulValueLen, CK_KEY_TYPE keyType)
{
    // A value that is not exactly a CK_ULONG fails for every key type, even those with no range
    // below.
    if (!isUlong(pValue, ulValueLen))
        return CK_FALSE;
    const CK_ULONG value = firstUlong(pValue, ulValueLen);
    // DSA allows 512 to 1024 in steps of 64, so 768 passes and 1088 fails. X9.42 DH needs at least
    // 1024 in a multiple of 256, so 1280 passes and 1100 fails.
    if (keyType == CKK_DSA)
        return verdict(value >= 512 && value <= 1024 && value % 64 == 0);
    if (keyType == CKK_X9_42_DH)
        return verdict(value >= 1024 && value % 256 == 0);
    return CK_TRUE;
}

CK_BBOOL subprimeBitsRule(const void* pValue, CK_ULONG ulValueLen, CK_KEY_TYPE keyType)
{
    if (!isUlong(pValue, ulValueLen))
        return CK_FALSE;
    // Only X9.42 DH has a bound, 160 or more; e.g. 224 passes and 128 fails.
    return verdict(keyType != CKK_X9_42_DH || firstUlong(pValue, ulValueLen) >= 160);
}

// Read as a CK_ULONG whatever its stated length; a shorter value counts with its bytes as given.
CK_BBOOL valueLenRule(const void* pValue, CK_ULONG ulValueLen, CK_KEY_TYPE keyType)
{
    // A null value reads as 0. That fails all three ranges below but passes for the other key
    // types.
    const CK_ULONG value = firstUlong(pValue, ulValueLen);
    // The ranges are RC4 1 to 256, AES only 16, 24 or 32 (24 passes, 20 fails) and RC2 1 to 128.
    if (keyType == CKK_RC4)
        return verdict(value >= 1 && value <= 256);
    if (keyType == CKK_AES)
        return verdict(value == 16 || value == 24 || value == 32);
    if (keyType == CKK_RC2)
        return verdict(value >= 1 && value <= 128);
    return CK_TRUE;
}

// Short names that keep each ROW of the table on one line.
constexpr auto v211 = P11AttrOrigin::v2_11;
constexpr auto v220 = P11AttrOrigin::v2_20;
constexpr auto nss = P11AttrOrigin::nss;
constexpr auto bytes = P11AttrValue::bytes;
constexpr auto text = P11AttrValue::text;
constexpr auto flag = P11AttrValue::flag;
constexpr auto number = P11AttrValue::number;
constexpr auto trust = P11AttrValue::trust;
constexpr bool kSecret = true;
constexpr int kNone = kP11NoSlot;

} // namespace

// The # operator turns the argument's spelling, not its expansion, into the name text, so
// ROW(CKA_ECDSA_PARAMS, ...) gives that row the name "CKA_ECDSA_PARAMS".
#define ROW(type, origin, value, secret, slot, rule) {type, #type, origin, value, secret, slot, rule}

// Types of later header versions are read as bytes, as the trace has always printed them. CKA_HW_FEATURE_TYPE
// is printed as a flag.
constexpr P11AttributeInfo kP11AttributeSchema[] = {
    ROW(CKA_CLASS, v211, P11AttrValue::objectClass, false, 0, classRule),
    ROW(CKA_TOKEN, v211, flag, false, 1, flagRule),
    ROW(CKA_PRIVATE, v211, flag, false, 2, flagRule),
    ROW(CKA_LABEL, v211, text, false, 3, nullptr),
    ROW(CKA_APPLICATION, v211, text, false, 4, nullptr),
    ROW(CKA_VALUE, v211, bytes, kSecret, 5, keyValueRule),
    ROW(CKA_OBJECT_ID, v211, bytes, false, 6, nullptr),
    ROW(CKA_CERTIFICATE_TYPE, v211, number, false, 7, certificateTypeRule),
    ROW(CKA_ISSUER, v211, bytes, false, 8, nullptr),
    ROW(CKA_SERIAL_NUMBER, v211, bytes, false, 9, nullptr),
    ROW(CKA_AC_ISSUER, v211, text, false, 10, nullptr),
    ROW(CKA_OWNER, v211, text, false, 11, nullptr),
    ROW(CKA_ATTR_TYPES, v211, bytes, false, 12, nullptr),
    ROW(CKA_TRUSTED, v220, bytes, false, 13, nullptr),
    ROW(CKA_CERTIFICATE_CATEGORY, v220, bytes, false, 14, nullptr),
    ROW(CKA_JAVA_MIDP_SECURITY_DOMAIN, v220, bytes, false, 15, nullptr),
    ROW(CKA_URL, v220, bytes, false, 16, nullptr),
    ROW(CKA_HASH_OF_SUBJECT_PUBLIC_KEY, v220, bytes, false, 17, nullptr),
    ROW(CKA_HASH_OF_ISSUER_PUBLIC_KEY, v220, bytes, false, 18, nullptr),
    ROW(CKA_CHECK_VALUE, v220, bytes, false, 19, nullptr),
    ROW(CKA_KEY_TYPE, v211, P11AttrValue::keyType, false, 20, keyTypeRule),
    ROW(CKA_SUBJECT, v211, bytes, false, 21, nullptr),
    ROW(CKA_ID, v211, bytes, false, 22, nullptr),
    ROW(CKA_SENSITIVE, v211, flag, false, 23, flagRule),
    ROW(CKA_ENCRYPT, v211, flag, false, 24, flagRule),
    ROW(CKA_DECRYPT, v211, flag, false, 25, flagRule),
    ROW(CKA_WRAP, v211, flag, false, 26, flagRule),
    ROW(CKA_UNWRAP, v211, flag, false, 27, flagRule),
    ROW(CKA_SIGN, v211, flag, false, 28, flagRule),
    ROW(CKA_SIGN_RECOVER, v211, flag, false, 29, flagRule),
    ROW(CKA_VERIFY, v211, flag, false, 30, flagRule),
    ROW(CKA_VERIFY_RECOVER, v211, flag, false, 31, flagRule),
    ROW(CKA_DERIVE, v211, flag, false, 32, flagRule),
    ROW(CKA_START_DATE, v211, bytes, false, 33, nullptr),
    ROW(CKA_END_DATE, v211, bytes, false, 34, nullptr),
    ROW(CKA_MODULUS, v211, bytes, false, 35, nullptr),
    ROW(CKA_MODULUS_BITS, v211, number, false, 36, ulongRule),
    ROW(CKA_PUBLIC_EXPONENT, v211, bytes, false, 37, nullptr),
    ROW(CKA_PRIVATE_EXPONENT, v211, bytes, kSecret, 38, nullptr),
    ROW(CKA_PRIME_1, v211, bytes, kSecret, 39, nullptr),
    ROW(CKA_PRIME_2, v211, bytes, kSecret, 40, nullptr),
    ROW(CKA_EXPONENT_1, v211, bytes, kSecret, 41, nullptr),
    ROW(CKA_EXPONENT_2, v211, bytes, kSecret, 42, nullptr),
    ROW(CKA_COEFFICIENT, v211, bytes, kSecret, 43, nullptr),
    ROW(CKA_PRIME, v211, bytes, false, 44, primeRule),
    ROW(CKA_SUBPRIME, v211, bytes, false, 45, subprimeRule),
    ROW(CKA_BASE, v211, bytes, false, 46, nullptr),
    ROW(CKA_PRIME_BITS, v211, number, false, 47, primeBitsRule),
    ROW(CKA_SUBPRIME_BITS, v211, number, false, 48, subprimeBitsRule),
    ROW(CKA_VALUE_BITS, v211, number, false, 49, nullptr),
    ROW(CKA_VALUE_LEN, v211, number, false, 50, valueLenRule),
    ROW(CKA_EXTRACTABLE, v211, flag, false, 51, flagRule),
    ROW(CKA_LOCAL, v211, flag, false, 52, nullptr),
    ROW(CKA_NEVER_EXTRACTABLE, v211, flag, false, 53, nullptr),
    ROW(CKA_ALWAYS_SENSITIVE, v211, flag, false, 54, nullptr),
    ROW(CKA_KEY_GEN_MECHANISM, v220, bytes, false, 55, nullptr),
    ROW(CKA_MODIFIABLE, v211, flag, false, 56, flagRule),
    ROW(CKA_ECDSA_PARAMS, v211, bytes, false, 57, nullptr), // also CKA_EC_PARAMS
    ROW(CKA_EC_POINT, v211, bytes, false, 58, nullptr),
    ROW(CKA_SECONDARY_AUTH, v211, flag, false, 59, nullptr),
    ROW(CKA_AUTH_PIN_FLAGS, v211, bytes, false, 60, nullptr),
    ROW(CKA_ALWAYS_AUTHENTICATE, v220, bytes, false, 61, nullptr),
    ROW(CKA_WRAP_WITH_TRUSTED, v220, bytes, false, 62, nullptr),
    ROW(CKA_HW_FEATURE_TYPE, v211, flag, false, 63, nullptr),
    ROW(CKA_RESET_ON_INIT, v211, flag, false, 64, nullptr),
    ROW(CKA_HAS_RESET, v211, flag, false, 65, nullptr),
    ROW(CKA_VENDOR_DEFINED, v211, bytes, false, kNone, nullptr),
    ROW(CKA_TRUST_DIGITAL_SIGNATURE, nss, trust, false, 66, nullptr),
    ROW(CKA_TRUST_NON_REPUDIATION, nss, trust, false, 67, nullptr),
    ROW(CKA_TRUST_KEY_ENCIPHERMENT, nss, trust, false, 68, nullptr),
    ROW(CKA_TRUST_DATA_ENCIPHERMENT, nss, trust, false, 69, nullptr),
    ROW(CKA_TRUST_KEY_AGREEMENT, nss, trust, false, 70, nullptr),
    ROW(CKA_TRUST_KEY_CERT_SIGN, nss, trust, false, 71, nullptr),
    ROW(CKA_TRUST_CRL_SIGN, nss, trust, false, 72, nullptr),
    ROW(CKA_TRUST_SERVER_AUTH, nss, trust, false, 73, nullptr),
    ROW(CKA_TRUST_CLIENT_AUTH, nss, trust, false, 74, nullptr),
    ROW(CKA_TRUST_CODE_SIGNING, nss, trust, false, 75, nullptr),
    ROW(CKA_TRUST_EMAIL_PROTECTION, nss, trust, false, 76, nullptr),
    ROW(CKA_TRUST_IPSEC_END_SYSTEM, nss, trust, false, 77, nullptr),
    ROW(CKA_TRUST_IPSEC_TUNNEL, nss, trust, false, 78, nullptr),
    ROW(CKA_TRUST_IPSEC_USER, nss, trust, false, 79, nullptr),
    ROW(CKA_TRUST_TIME_STAMPING, nss, trust, false, 80, nullptr),
    ROW(CKA_TRUST_STEP_UP_APPROVED, nss, flag, false, 81, nullptr),
    ROW(CKA_CERT_SHA1_HASH, nss, bytes, false, 82, nullptr),
    ROW(CKA_CERT_MD5_HASH, nss, bytes, false, 83, nullptr),
};
#undef ROW

// The size is computed from the array, so adding a row needs no change here.
const int kP11AttributeSchemaSize = static_cast<int>(std::size(kP11AttributeSchema));

namespace {

// Types from 0x310 up have no entry in lowSlot and are found by searching the table instead.
constexpr CK_ULONG kLowTypeCount = 0x310; // the software slots hold types 0 to 0x30F

// Both arrays are filled from the schema alone; over the assigned slots, each map is the inverse
// of the other.
struct SlotMaps {
    // Holds kP11NoSlot for a low type with no row or no slot; a signed char fits both -1 and every
    // slot up to 83.
    std::array<signed char, kLowTypeCount> lowSlot;        // type below 0x310 to its slot
    // Indexed by slots 0 to 83. Each of these 84 slots appears in exactly one row, so every entry
    // is set.
    std::array<CK_ATTRIBUTE_TYPE, kP11AttrObjSlotCount> type; // slot to its type
};

constexpr SlotMaps makeSlotMaps()
{
    // Value-initialised so that every member has a value, as constant evaluation requires.
    SlotMaps m{};
    for (CK_ULONG t = 0; t < kLowTypeCount; ++t)
        m.lowSlot[t] = kP11NoSlot;
    // A row with kP11NoSlot, here only CKA_VENDOR_DEFINED, is left out of both maps.
    for (const P11AttributeInfo& row : kP11AttributeSchema) {
        if (row.slot == kP11NoSlot)
            continue;
        // The NSS rows lie above 0x310 and get only the slot-to-type entry; their slot is found by
        // P11_attrObjSlotOf's search.
        if (row.type < kLowTypeCount)
            m.lowSlot[row.type] = static_cast<signed char>(row.slot);
        m.type[row.slot] = row.type;
    }
    return m;
}

// The maps between types and slots, computed from the schema when the module is compiled.
constexpr SlotMaps kSlotMaps = makeSlotMaps();

} // namespace

// A binary search over the sorted rows. A type that has no row lands on the next greater row or on
// end, and the equality check turns that into null.
const P11AttributeInfo* P11Attribute_find(CK_ATTRIBUTE_TYPE type)
{
    const P11AttributeInfo* end = kP11AttributeSchema + kP11AttributeSchemaSize;
    const P11AttributeInfo* row = std::lower_bound(
        kP11AttributeSchema, end, type, [](const P11AttributeInfo& r, CK_ATTRIBUTE_TYPE t) { return r.type < t; });
    return row != end && row->type == type ? row : nullptr;
}

// An unknown type counts as not secret.
bool P11Attribute_isSecret(CK_ATTRIBUTE_TYPE type)
{
    const P11AttributeInfo* row = P11Attribute_find(type);
    return row != nullptr && row->secret;
}

int P11_softwareSlotOf(CK_ATTRIBUTE_TYPE type)
{
    // The schema gives low types only slots 0 to 65, so the result is a software slot or
    // kP11NoSlot; e.g. CKA_VALUE gives 5, and any type from 0x310 up gives kP11NoSlot.
    return type < kLowTypeCount ? kSlotMaps.lowSlot[type] : kP11NoSlot;
}

int P11_attrObjSlotOf(CK_ATTRIBUTE_TYPE type)
{
    // Low types use the array and others fall back to the search. For example,
    // CKA_TRUST_SERVER_AUTH gives 73, and CKA_VENDOR_DEFINED, which has a row but no slot, gives
    // kP11NoSlot.
    if (type < kLowTypeCount)
        return kSlotMaps.lowSlot[type];
    const P11AttributeInfo* row = P11Attribute_find(type);
    return row != nullptr ? row->slot : kP11NoSlot;
}

// The slot must be in 0 to 83, the bounds of kSlotMaps.type.
CK_ATTRIBUTE_TYPE P11_attrObjSlotType(int slot) { return kSlotMaps.type[slot]; }
