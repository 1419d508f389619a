/*
 * Holds the values declared in Torvi_p11info.h: the Cryptoki, library, hardware and firmware
 * versions, blank-padded text fields built at compile time, and the mechanism table with each
 * mechanism's key-size range and flags.
 */
#include "pkcs11/token/Torvi_p11info.h"

namespace Torvi_p11info {
namespace {

// L counts the string literal's terminating NUL, so L - 1 characters are copied and the rest of
// the N bytes become blanks; a 10-character text in a 64-byte field gives 10 characters followed
// by 54 blanks.
template <std::size_t N, std::size_t L>
constexpr TextField<N> blankPadded(const char (&text)[L])
{
    // A text that does not fit stops the build instead of being cut.
    static_assert(L - 1 <= N, "text longer than its field");
    TextField<N> field{};
    for (std::size_t i = 0; i < N; ++i)
        field[i] = i < L - 1 ? static_cast<CK_UTF8CHAR>(text[i]) : ' ';
    return field;
}

// Only the RSA sets carry CKF_HW; the symmetric cipher set does not.
constexpr CK_FLAGS kRsaAll = CKF_HW | CKF_ENCRYPT | CKF_DECRYPT | CKF_SIGN | CKF_VERIFY | CKF_WRAP | CKF_UNWRAP;
constexpr CK_FLAGS kRsaCrypt = CKF_HW | CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP;
constexpr CK_FLAGS kRsaSign = CKF_HW | CKF_SIGN | CKF_VERIFY;
constexpr CK_FLAGS kCipher = CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP;

} // namespace

const CK_VERSION cryptokiVersion = {2, 20};
const CK_VERSION libraryVersion = {2, 0};
const CK_VERSION hardwareVersion = {0, 0};
const CK_VERSION firmwareVersion = {0, 0};
const TextField<32> manufacturerID = blankPadded<32>("Torvi A/S");
const TextField<32> libraryDescription = blankPadded<32>("Kelvo cryptographic library");
const TextField<64> slotDescription = blankPadded<64>("Kelvo slot");
const TextField<16> model = blankPadded<16>("Kelvo token");
// This text already fills all 16 bytes, so no blanks are added.
const TextField<16> serialnumber = blankPadded<16>("               1");

// The order is the order that C_GetMechanismList reports.
const MechanismRow mechanismList[] = {
    {CKM_RSA_PKCS, 64, 4096, kRsaAll},
    {CKM_RSA_PKCS_OAEP, 64, 4096, kRsaCrypt},
    {CKM_RSA_X_509, 64, 4096, kRsaAll},
    {CKM_SHA1_RSA_PKCS, 64, 4096, kRsaSign},
    {CKM_SHA256_RSA_PKCS, 64, 4096, kRsaSign},
    {CKM_SHA384_RSA_PKCS, 64, 4096, kRsaSign},
    {CKM_SHA512_RSA_PKCS, 64, 4096, kRsaSign},
    {CKM_RSA_PKCS_PSS, 64, 4096, kRsaSign},
    {CKM_SHA1_RSA_PKCS_PSS, 64, 4096, kRsaSign},
    {CKM_SHA256_RSA_PKCS_PSS, 64, 4096, kRsaSign},
    {CKM_SHA384_RSA_PKCS_PSS, 64, 4096, kRsaSign},
    {CKM_SHA512_RSA_PKCS_PSS, 64, 4096, kRsaSign},
    {CKM_DES_KEY_GEN, 8, 8, CKF_GENERATE},
    {CKM_DES_ECB, 8, 8, kCipher},
    {CKM_DES_CBC, 8, 8, kCipher},
    {CKM_DES_CBC_PAD, 8, 8, kCipher},
    {CKM_DES2_KEY_GEN, 16, 16, CKF_GENERATE},
    {CKM_DES3_KEY_GEN, 24, 24, CKF_GENERATE},
    {CKM_DES3_ECB, 16, 24, kCipher},
    {CKM_DES3_CBC, 16, 24, kCipher},
    {CKM_DES3_CBC_PAD, 16, 24, kCipher},
    {CKM_AES_KEY_GEN, 16, 64, CKF_GENERATE},
    {CKM_AES_ECB, 16, 64, kCipher},
    {CKM_AES_CBC, 16, 64, kCipher},
    {CKM_AES_CBC_PAD, 16, 64, kCipher},
    {CKM_RC2_KEY_GEN, 1, 128, CKF_GENERATE},
    {CKM_RC2_ECB, 1, 128, kCipher},
    {CKM_RC2_CBC, 1, 128, kCipher},
    {CKM_RC2_CBC_PAD, 1, 128, kCipher},
    {CKM_RC4_KEY_GEN, 1, 256, CKF_GENERATE},
    {CKM_RC4, 1, 256, kCipher},
};
// Counted from the array, so it follows rows added or removed; with the rows shown it is 31.
const CK_ULONG mechanismListSize = sizeof(mechanismList) / sizeof(mechanismList[0]);

} // namespace Torvi_p11info
