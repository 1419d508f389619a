// The token's identity and mechanism table, and the module's read-only token database.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "pkcs11/framework/P11DB.h"
#include "pkcs11/framework/P11Mutex.h"
#include "pkcs11/framework/P11Session.h"
#include "pkcs11/framework/P11Token.h"
#include "pkcs11/token/Torvi_p11info.h"

namespace {

template <std::size_t N>
std::string text(const Torvi_p11info::TextField<N>& field)
{
    // The range copy keeps the padding blanks, so the comparisons below see every position of the
    // field.
    return std::string(field.begin(), field.end());
}

TEST(TokenIdentity, TextFieldsFillTheirWidthWithBlanks)
{
    EXPECT_EQ(text(Torvi_p11info::manufacturerID), "Torvi A/S" + std::string(23, ' '));
    EXPECT_EQ(text(Torvi_p11info::libraryDescription), "Kelvo cryptographic library     ");
    EXPECT_EQ(text(Torvi_p11info::slotDescription), "Kelvo slot" + std::string(54, ' '));
    EXPECT_EQ(text(Torvi_p11info::model), "Kelvo token     ");
    // The serial number is right-aligned: 15 blanks, then the digit, 16 characters in all.
    EXPECT_EQ(text(Torvi_p11info::serialnumber), std::string(15, ' ') + "1");
    EXPECT_EQ(Torvi_p11info::cryptokiVersion.major, 2);
    EXPECT_EQ(Torvi_p11info::cryptokiVersion.minor, 20);
    EXPECT_EQ(Torvi_p11info::libraryVersion.major, 2);
}

TEST(TokenIdentity, MechanismTableRows)
{
    // The row count is asserted first because the loop below reads rows by index up to 30, which
    // would go out of range in a shorter table.
    ASSERT_EQ(Torvi_p11info::mechanismListSize, 31u);
    struct Expected {
        CK_ULONG row;
        CK_MECHANISM_TYPE type;
        CK_ULONG min, max;
        CK_FLAGS flags; // as the published table gives them
    };
    const Expected rows[] = {
        {0, CKM_RSA_PKCS, 64, 4096, 0x62B01},     {1, CKM_RSA_PKCS_OAEP, 64, 4096, 0x60301},
        {2, CKM_RSA_X_509, 64, 4096, 0x62B01},    {11, CKM_SHA512_RSA_PKCS_PSS, 64, 4096, 0x2801},
        {12, CKM_DES_KEY_GEN, 8, 8, 0x8000},      {15, CKM_DES_CBC_PAD, 8, 8, 0x60300},
        {18, CKM_DES3_ECB, 16, 24, 0x60300},      {21, CKM_AES_KEY_GEN, 16, 64, 0x8000},
        {25, CKM_RC2_KEY_GEN, 1, 128, 0x8000},    {30, CKM_RC4, 1, 256, 0x60300},
    };
    for (const Expected& e : rows) {
        const Torvi_p11info::MechanismRow& row = Torvi_p11info::mechanismList[e.row];
        EXPECT_EQ(row.type, e.type) << e.row;
        EXPECT_EQ(row.ulMinKeySize, e.min) << e.row;
        EXPECT_EQ(row.ulMaxKeySize, e.max) << e.row;
        EXPECT_EQ(row.flags, e.flags) << e.row;
    }
    // Any two rows sharing a type would make the set smaller than the row count.
    std::set<CK_MECHANISM_TYPE> types;
    for (CK_ULONG i = 0; i < Torvi_p11info::mechanismListSize; ++i)
        types.insert(Torvi_p11info::mechanismList[i].type);
    EXPECT_EQ(types.size(), Torvi_p11info::mechanismListSize) << "each mechanism once";
}

TEST(TokenDatabase, ReadOnlyTokenWithAnEmptyStore)
{
    ASSERT_EQ(P11_InitializeMutexFuncs(nullptr), CKR_OK);
    P11Token* token = nullptr;
    ASSERT_EQ(P11Token_construct(&token), CKR_OK);
    CK_TOKEN_INFO info;
    std::memset(&info, 0, sizeof info);
    ASSERT_EQ(P11Token_getTokenInfo(token, &info), CKR_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info.label), 32), "Kelvo central server            ");

    P11Session* session = nullptr;
    ASSERT_EQ(P11Token_openSession(token, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session), CKR_OK);
    ASSERT_EQ(P11Session_findObjectsInit(session, nullptr, 0), CKR_OK);
    CK_OBJECT_HANDLE found[2];
    // The count starts at 9, so a result of 0 shows that findObjects wrote it rather than leaving
    // it unchanged.
    CK_ULONG count = 9;
    ASSERT_EQ(P11Session_findObjects(session, found, 2, &count), CKR_OK);
    EXPECT_EQ(count, 0u);
    // Field width and padding are both checked, since the whole fixed-width field is copied byte
    // for byte, trailing blanks included: for example, 9 characters plus 23 blanks fill 32.
    ASSERT_EQ(P11Session_findObjectsFinal(session), CKR_OK);

    CK_UTF8CHAR pin[] = "anything";
    // With an empty store, SO login is refused as an incorrect PIN, while the PIN-changing calls
    // report write protection and user login with the same PIN succeeds.
    EXPECT_EQ(P11Session_login(session, CKU_SO, pin, 8), CKR_PIN_INCORRECT);
    EXPECT_EQ(P11Session_setPIN(session, pin, 8, pin, 8), CKR_TOKEN_WRITE_PROTECTED);
    EXPECT_EQ(P11Token_initToken(token, pin, 8, pin), CKR_TOKEN_WRITE_PROTECTED);
    EXPECT_EQ(P11Session_login(session, CKU_USER, pin, 8), CKR_OK);

    CK_BYTE a[32] = {}, b[32] = {};
    ASSERT_EQ(P11Token_generateRandom(token, a, sizeof a), CKR_OK);
    ASSERT_EQ(P11Token_generateRandom(token, b, sizeof b), CKR_OK);
    // Two 32-byte draws that differ show the generator does not hand back a fixed buffer; a chance
    // match would need all 256 bits to agree.
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
    EXPECT_EQ(P11Token_destruct(&token), CKR_OK);
}

} // namespace
