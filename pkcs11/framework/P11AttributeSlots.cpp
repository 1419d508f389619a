/*
 * Maps attribute types to store slots with a slot list and fixed arithmetic. kP11SoftwareSlotTypes
 * gives the 66 software slots in order, and lowSlots inverts that list on first use for types
 * below 0x310. The 18 higher slots are computed: trust types by their offset from
 * CKA_TRUST_DIGITAL_SIGNATURE, then the two certificate hashes. P11_attrObjSlotType undoes
 * P11_attrObjSlotOf for slots 0 to 83.
 */
#include "pkcs11/framework/P11AttributeSlots.h"

#include <array>

// An entry's position is its slot number, so moving an entry renumbers the slots. Every type here
// must be below 0x310, since lowSlots indexes its table with it.
const CK_ATTRIBUTE_TYPE kP11SoftwareSlotTypes[kP11SoftwareSlotCount] = {
    CKA_CLASS, CKA_TOKEN, CKA_PRIVATE, CKA_LABEL, CKA_APPLICATION, CKA_VALUE, CKA_OBJECT_ID,
    CKA_CERTIFICATE_TYPE, CKA_ISSUER, CKA_SERIAL_NUMBER, CKA_AC_ISSUER, CKA_OWNER, CKA_ATTR_TYPES, CKA_TRUSTED,
    CKA_CERTIFICATE_CATEGORY, CKA_JAVA_MIDP_SECURITY_DOMAIN, CKA_URL, CKA_HASH_OF_SUBJECT_PUBLIC_KEY,
    CKA_HASH_OF_ISSUER_PUBLIC_KEY, CKA_CHECK_VALUE, CKA_KEY_TYPE, CKA_SUBJECT, CKA_ID, CKA_SENSITIVE, CKA_ENCRYPT,
    CKA_DECRYPT, CKA_WRAP, CKA_UNWRAP, CKA_SIGN, CKA_SIGN_RECOVER, CKA_VERIFY, CKA_VERIFY_RECOVER, CKA_DERIVE,
    CKA_START_DATE, CKA_END_DATE, CKA_MODULUS, CKA_MODULUS_BITS, CKA_PUBLIC_EXPONENT, CKA_PRIVATE_EXPONENT,
    CKA_PRIME_1, CKA_PRIME_2, CKA_EXPONENT_1, CKA_EXPONENT_2, CKA_COEFFICIENT, CKA_PRIME, CKA_SUBPRIME, CKA_BASE,
    CKA_PRIME_BITS, CKA_SUBPRIME_BITS, CKA_VALUE_BITS, CKA_VALUE_LEN, CKA_EXTRACTABLE, CKA_LOCAL,
    CKA_NEVER_EXTRACTABLE, CKA_ALWAYS_SENSITIVE, CKA_KEY_GEN_MECHANISM, CKA_MODIFIABLE, CKA_ECDSA_PARAMS,
    CKA_EC_POINT, CKA_SECONDARY_AUTH, CKA_AUTH_PIN_FLAGS, CKA_ALWAYS_AUTHENTICATE, CKA_WRAP_WITH_TRUSTED,
    CKA_HW_FEATURE_TYPE, CKA_RESET_ON_INIT, CKA_HAS_RESET,
};

namespace {

constexpr CK_ULONG kLowTypeCount = 0x310; // the table covers types 0 to 0x30F
constexpr int kTrustFirstSlot = 66;
constexpr int kCertSha1Slot = 82;
constexpr int kCertMd5Slot = 83;

// The constant type-to-slot table of the types below 0x310, built once from the slot list.
const std::array<signed char, kLowTypeCount>& lowSlots()
{
    // A function-local static, so the table is built once, on the first call, under the language's
    // guarded initialisation.
    static const auto table = [] {
        std::array<signed char, kLowTypeCount> t;
        t.fill(kP11NoSlot);
        for (int slot = 0; slot < kP11SoftwareSlotCount; ++slot)
            t[kP11SoftwareSlotTypes[slot]] = static_cast<signed char>(slot);
        return t;
    }();
    return table;
}

} // namespace

int P11_softwareSlotOf(CK_ATTRIBUTE_TYPE type)
{
    return type < kLowTypeCount ? lowSlots()[type] : kP11NoSlot;
}

int P11_attrObjSlotOf(CK_ATTRIBUTE_TYPE type)
{
    if (type < kLowTypeCount)
        return lowSlots()[type];
    // This relies on the trust types being consecutive; e.g. the type three above
    // CKA_TRUST_DIGITAL_SIGNATURE gets slot 69.
    if (type >= CKA_TRUST_DIGITAL_SIGNATURE && type <= CKA_TRUST_STEP_UP_APPROVED)
        return kTrustFirstSlot + static_cast<int>(type - CKA_TRUST_DIGITAL_SIGNATURE);
    if (type == CKA_CERT_SHA1_HASH)
        return kCertSha1Slot;
    if (type == CKA_CERT_MD5_HASH)
        return kCertMd5Slot;
    return kP11NoSlot;
}

CK_ATTRIBUTE_TYPE P11_attrObjSlotType(int slot)
{
    if (slot < kTrustFirstSlot)
        return kP11SoftwareSlotTypes[slot];
    if (slot < kCertSha1Slot)
        return CKA_TRUST_DIGITAL_SIGNATURE + static_cast<CK_ULONG>(slot - kTrustFirstSlot);
    // Slot 82 gives the SHA-1 hash and every higher slot the MD5 hash, so the slot must not exceed
    // 83.
    return slot == kCertSha1Slot ? CKA_CERT_SHA1_HASH : CKA_CERT_MD5_HASH;
}
