// The RSA mechanisms of the software object class: PKCS#1 v1.5, raw, OAEP and PSS, with and without
// hashing. The steps live in the family's step files (P11RsaSteps.h); an operation whose steps are not built
// yet answers CKR_FUNCTION_NOT_SUPPORTED.
#include "crypto/hashes/HashMechanism.h"
#include "pkcs11/framework/mechanisms/P11KeyTransport.h"
#include "pkcs11/framework/mechanisms/P11MechanismFamilies.h"
#include "pkcs11/framework/mechanisms/P11RsaSteps.h"

namespace {

// Every row of this family takes RSA keys only, so keyInit expects a public key for encrypt and
// verify and a private key for decrypt and sign.
constexpr P11KeyTypes kRsa = P11_keyTypeBit(CKK_RSA);
constexpr CK_FLAGS kSignVerify = CKF_SIGN | CKF_VERIFY;
// Wrap and unwrap are listed with the ciphers because key transport uses the encrypt and decrypt
// init steps.
constexpr CK_FLAGS kCrypt = CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP;
// Only the 9796 and raw rows support signing and verifying with recovery.
constexpr CK_FLAGS kRecover = CKF_SIGN_RECOVER | CKF_VERIFY_RECOVER;
// The PSS and OAEP parameters must be exactly the size of their PKCS#11 structures.
constexpr auto kPss = P11Mechanism_parameterOfLength<sizeof(CK_RSA_PKCS_PSS_PARAMS)>;
constexpr auto kOaep = P11Mechanism_parameterOfLength<sizeof(CK_RSA_PKCS_OAEP_PARAMS)>;
using Kind = P11OperationDataKind;

// One steps table serves every row. The row's data kind and hash id tell the steps apart inside
// the shared functions.
const P11MechanismSteps kSteps = [] {
    P11MechanismSteps steps{};
    // The cipher steps go in first, then the signature steps; whichever fills a slot last wins.
    P11RsaCipherSteps(steps);
    P11RsaSignatureSteps(steps);
    steps.wrapKey = P11KeyTransport_wrapKey;
    steps.unwrapKey = P11KeyTransport_unwrapKey;
    return steps;
}();

// Fields in order: mechanism, supported operations, parameter check, key types, data kind, hash id
// (0 for mechanisms that are handed a ready digest or message), steps.
const P11Mechanism kRows[] = {
    {CKM_RSA_PKCS, kCrypt | kSignVerify, P11Mechanism_noParameter, kRsa, Kind::simple, 0, &kSteps},
    {CKM_RSA_9796, kSignVerify | kRecover, P11Mechanism_noParameter, kRsa, Kind::simple, 0, &kSteps},
    {CKM_RSA_X_509, kCrypt | kSignVerify | kRecover, P11Mechanism_noParameter, kRsa, Kind::simple, 0, &kSteps},
    {CKM_RSA_PKCS_OAEP, kCrypt, kOaep, kRsa, Kind::RSA_OAEP, 0, &kSteps},
    {CKM_MD2_RSA_PKCS, kSignVerify, P11Mechanism_noParameter, kRsa, Kind::hashmech, HASH_MD2, &kSteps},
    {CKM_MD5_RSA_PKCS, kSignVerify, P11Mechanism_noParameter, kRsa, Kind::hashmech, HASH_MD5, &kSteps},
    {CKM_SHA1_RSA_PKCS, kSignVerify, P11Mechanism_noParameter, kRsa, Kind::hashmech, HASH_SHA1, &kSteps},
    {CKM_RIPEMD160_RSA_PKCS, kSignVerify, P11Mechanism_noParameter, kRsa, Kind::hashmech, HASH_RIPEMD160, &kSteps},
    {CKM_SHA256_RSA_PKCS, kSignVerify, P11Mechanism_noParameter, kRsa, Kind::hashmech, HASH_SHA256, &kSteps},
    {CKM_SHA384_RSA_PKCS, kSignVerify, P11Mechanism_noParameter, kRsa, Kind::hashmech, HASH_SHA384, &kSteps},
    {CKM_SHA512_RSA_PKCS, kSignVerify, P11Mechanism_noParameter, kRsa, Kind::hashmech, HASH_SHA512, &kSteps},
    {CKM_SHA224_RSA_PKCS, kSignVerify, P11Mechanism_noParameter, kRsa, Kind::hashmech, HASH_SHA224, &kSteps},
    {CKM_TORVI_DIN_RIPEMD160_RSA, kSignVerify, P11Mechanism_noParameter, kRsa, Kind::hashmech, HASH_RIPEMD160,
     &kSteps},
    {CKM_RSA_PKCS_PSS, kSignVerify, kPss, kRsa, Kind::RSA_PSS, 0, &kSteps},
    {CKM_SHA1_RSA_PKCS_PSS, kSignVerify, kPss, kRsa, Kind::RSA_PSS, HASH_SHA1, &kSteps},
    {CKM_SHA256_RSA_PKCS_PSS, kSignVerify, kPss, kRsa, Kind::RSA_PSS, HASH_SHA256, &kSteps},
    {CKM_SHA384_RSA_PKCS_PSS, kSignVerify, kPss, kRsa, Kind::RSA_PSS, HASH_SHA384, &kSteps},
    {CKM_SHA512_RSA_PKCS_PSS, kSignVerify, kPss, kRsa, Kind::RSA_PSS, HASH_SHA512, &kSteps},
    {CKM_SHA224_RSA_PKCS_PSS, kSignVerify, kPss, kRsa, Kind::RSA_PSS, HASH_SHA224, &kSteps},
};

} // namespace

// A view of the static rows; P11Mechanisms_software copies them into the class table.
P11MechanismRows P11RsaMechanisms() { return {kRows, std::size(kRows)}; }
