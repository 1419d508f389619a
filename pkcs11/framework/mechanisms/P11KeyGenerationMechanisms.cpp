// The key, key-pair and domain-parameter generation mechanisms of the software object class, and the key
// derivation ones. Their steps come with the software key generation and derivation; until then the rows
// answer CKR_FUNCTION_NOT_SUPPORTED.
#include "pkcs11/framework/P11TemplatePolicy.h"
#include "pkcs11/framework/mechanisms/P11MechanismFamilies.h"

namespace {

using Kind = P11OperationDataKind;
constexpr auto kNone = P11Mechanism_noParameter;

#define GENERATE_ROW(mechanism, check, kind, keyType)                                                     \
    {mechanism, CKF_GENERATE, check, 0, Kind::simple, 0, nullptr, {kind, 0, keyType}}
#define PAIR_ROW(mechanism, publicKind, privateKind, keyType)                                             \
    {mechanism, CKF_GENERATE_KEY_PAIR, kNone, 0, Kind::simple, 0, nullptr, {privateKind, publicKind, keyType}}

// CKM_SSL3_PRE_MASTER_KEY_GEN makes a DES-family key as far as the template is concerned, so that
// CKA_VALUE_LEN is not required; CKM_PKCS5_PBKD2's template is checked as a derivation's.
const P11Mechanism kGeneration[] = {
    GENERATE_ROW(CKM_RC2_KEY_GEN, kNone, P11_KIND_OTHER_SECRET, CKK_RC2),
    GENERATE_ROW(CKM_RC4_KEY_GEN, kNone, P11_KIND_OTHER_SECRET, CKK_RC4),
    GENERATE_ROW(CKM_DES_KEY_GEN, kNone, P11_KIND_DES_SECRET, CKK_DES),
    GENERATE_ROW(CKM_DES2_KEY_GEN, kNone, P11_KIND_DES_SECRET, CKK_DES2),
    GENERATE_ROW(CKM_DES3_KEY_GEN, kNone, P11_KIND_DES_SECRET, CKK_DES3),
    GENERATE_ROW(CKM_GENERIC_SECRET_KEY_GEN, kNone, P11_KIND_OTHER_SECRET, CKK_GENERIC_SECRET),
    GENERATE_ROW(CKM_SSL3_PRE_MASTER_KEY_GEN, P11Mechanism_parameterOfLength<sizeof(CK_VERSION)>,
                 P11_KIND_DES_SECRET, CKK_GENERIC_SECRET),
    GENERATE_ROW(CKM_PKCS5_PBKD2, P11Mechanism_anyParameter, 0, 0), // its structure comes with its steps
    GENERATE_ROW(CKM_AES_KEY_GEN, kNone, P11_KIND_OTHER_SECRET, CKK_AES),
    GENERATE_ROW(CKM_DSA_PARAMETER_GEN, kNone, P11_KIND_DSA_PARAMS, CKK_DSA),
    GENERATE_ROW(CKM_DH_PKCS_PARAMETER_GEN, kNone, P11_KIND_DH_PARAMS, CKK_DH),
    GENERATE_ROW(CKM_X9_42_DH_PARAMETER_GEN, kNone, P11_KIND_X942_PARAMS, CKK_X9_42_DH),
    PAIR_ROW(CKM_RSA_PKCS_KEY_PAIR_GEN, P11_KIND_RSA_PUBLIC, P11_KIND_RSA_PRIVATE, CKK_RSA),
    PAIR_ROW(CKM_DSA_KEY_PAIR_GEN, P11_KIND_DSA_PUBLIC, P11_KIND_DSA_PRIVATE, CKK_DSA),
    PAIR_ROW(CKM_DH_PKCS_KEY_PAIR_GEN, P11_KIND_DH_PUBLIC, P11_KIND_DH_PRIVATE, CKK_DH),
    PAIR_ROW(CKM_X9_42_DH_KEY_PAIR_GEN, P11_KIND_X942_PUBLIC, P11_KIND_X942_PRIVATE, CKK_X9_42_DH),
    PAIR_ROW(CKM_EC_KEY_PAIR_GEN, P11_KIND_EC_PUBLIC, P11_KIND_EC_PRIVATE, CKK_EC),
};
#undef GENERATE_ROW
#undef PAIR_ROW

#define DERIVE_ROW(mechanism, check, keyTypes) {mechanism, CKF_DERIVE, check, keyTypes, Kind::simple, 0, nullptr}

const P11Mechanism kDerivation[] = {
    // The other party's public value, of any length.
    DERIVE_ROW(CKM_DH_PKCS_DERIVE, P11Mechanism_anyParameter, P11_keyTypeBit(CKK_DH)),
    // The X9.42 parameter structures come with their steps.
    DERIVE_ROW(CKM_X9_42_DH_DERIVE, P11Mechanism_anyParameter, P11_keyTypeBit(CKK_X9_42_DH)),
    DERIVE_ROW(CKM_X9_42_DH_HYBRID_DERIVE, P11Mechanism_anyParameter, P11_keyTypeBit(CKK_X9_42_DH)),
    DERIVE_ROW(CKM_X9_42_MQV_DERIVE, P11Mechanism_anyParameter, P11_keyTypeBit(CKK_X9_42_DH)),
    DERIVE_ROW(CKM_XOR_BASE_AND_DATA, P11Mechanism_parameterOfLength<sizeof(CK_KEY_DERIVATION_STRING_DATA)>, 0),
    DERIVE_ROW(CKM_SSL3_MASTER_KEY_DERIVE, P11Mechanism_parameterOfLength<sizeof(CK_SSL3_MASTER_KEY_DERIVE_PARAMS)>,
               P11_keyTypeBit(CKK_GENERIC_SECRET)),
    DERIVE_ROW(CKM_SSL3_KEY_AND_MAC_DERIVE, P11Mechanism_parameterOfLength<sizeof(CK_SSL3_KEY_MAT_PARAMS)>,
               P11_keyTypeBit(CKK_GENERIC_SECRET)),
};
#undef DERIVE_ROW

} // namespace

P11MechanismRows P11KeyGenerationMechanisms() { return {kGeneration, std::size(kGeneration)}; }
P11MechanismRows P11DerivationMechanisms() { return {kDerivation, std::size(kDerivation)}; }
