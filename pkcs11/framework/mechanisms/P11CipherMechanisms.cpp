// The symmetric cipher mechanisms of the software object class: the block ciphers in ECB, CBC and CBC with
// padding, and RC4. Their steps come with the software encryption and decryption and the streaming cipher
// layer; until then the rows answer CKR_FUNCTION_NOT_SUPPORTED.
#include "pkcs11/framework/mechanisms/P11MechanismFamilies.h"

namespace {

constexpr CK_FLAGS kCipher = CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP;
constexpr P11KeyTypes kDes3 = P11_keyTypeBit(CKK_DES2) | P11_keyTypeBit(CKK_DES3);
constexpr auto kIv8 = P11Mechanism_parameterOfLength<8>;
constexpr auto kIv16 = P11Mechanism_parameterOfLength<16>;
constexpr auto kRc2 = P11Mechanism_parameterOfLength<sizeof(CK_RC2_PARAMS)>;
constexpr auto kRc2Cbc = P11Mechanism_parameterOfLength<sizeof(CK_RC2_CBC_PARAMS)>;
// The block ciphers' state gets its own kind with the streaming cipher layer; until then the rows name the
// plain kind, which no step reads. RC4 has its own.
constexpr P11OperationDataKind kBlock = P11OperationDataKind::simple;

#define CIPHER_ROW(mechanism, check, keyTypes, kind) {mechanism, kCipher, check, keyTypes, kind, 0, nullptr}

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

P11MechanismRows P11CipherMechanisms() { return {kRows, std::size(kRows)}; }
