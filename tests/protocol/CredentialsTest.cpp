#include "ProtocolTestSupport.h"
#include "protocol/CredentialsUtil.h"
#include "protocol/PasswordHash.h"
#include "protocol/ValidateUserName.h"
#include "support/ReleasedBlock.h"

#include <openssl/sha.h>

#include <gtest/gtest.h>

namespace {

using protocoltest::hexOf;

// The credential hash built independently: K || SHA-256(K || LE32 units(id) || UTF-8 id || LE32 units(secret)
// || UTF-16LE secret).
std::string expectedHash(char kind, const QString& userId, const QString& secret)
{
    ByteArray message;
    message.push_back(static_cast<unsigned char>(kind));
    appendLendianInt(message, uint32_t(userId.size()));
    appendQStringAsUtf8(message, userId);
    appendLendianInt(message, uint32_t(secret.size()));
    for (char16_t unit : secret.toStdU16String()) {
        message.push_back(static_cast<unsigned char>(unit & 0xFF));
        message.push_back(static_cast<unsigned char>(unit >> 8));
    }
    ByteArray out(1, static_cast<unsigned char>(kind));
    out.resize(33);
    SHA256(message.data(), message.size(), out.data() + 1);
    return hexOf(out);
}

TEST(PasswordHash, DetectsKindsAndHashesCanonicalForms)
{
    struct Case {
        const char* name;
        QString userId;
        QString secret;
        char kind;
        CredentialType type;
        QString hashedId;
        QString hashedSecret;
    };
    const QString eAcute = QString(QChar(0xE9));
    const QString arabicIndicDigits = QString::fromUtf16(u"\u0669\u0668\u0667\u0666\u0665\u0664\u0663\u0662\u0661");
    const Case cases[] = {
        {"Kelvo number with blanks and dash", "987 654-321", "hemmelig", 'D', CREDENTIAL_TYPE_PASSWORD, "987654321",
         "HEMMELIG"},
        {"Kelvo number with PIN", "\t123456789 ", "123456", 'D', CREDENTIAL_TYPE_PIN, "123456789", "123456"},
        {"Kelvo number in another script", arabicIndicDigits, "x", 'D', CREDENTIAL_TYPE_PASSWORD, arabicIndicDigits,
         "X"},
        {"CPR number with PIN", "0102031234", "246810", 'C', CREDENTIAL_TYPE_PIN, "0102031234", "246810"},
        {"CPR number with dash", "010203-1234", "Pw", 'C', CREDENTIAL_TYPE_PASSWORD, "0102031234", "PW"},
        {"CPR number with letter", "010203-123a", "pw", 'C', CREDENTIAL_TYPE_PASSWORD, "010203123a", "PW"},
        {"CPR number with accented tenth", "010203 123" + eAcute, "pw", 'C', CREDENTIAL_TYPE_PASSWORD,
         "010203123" + eAcute, "PW"},
        {"alias trimmed and upper-cased", " anna ", "MiXeD", 'A', CREDENTIAL_TYPE_PASSWORD, "ANNA", "MIXED"},
        {"alias with PIN", "Anna.B", "000000", 'A', CREDENTIAL_TYPE_PIN, "ANNA.B", "000000"},
        {"dash after the fifth digit is an alias", "01020-31234", "pw", 'A', CREDENTIAL_TYPE_PASSWORD, "01020-31234",
         "PW"},
        {"dash after the tenth digit is an alias", "0102031234-", "pw", 'A', CREDENTIAL_TYPE_PASSWORD, "0102031234-",
         "PW"},
        {"eight digits is an alias", "12345678", "pw", 'A', CREDENTIAL_TYPE_PASSWORD, "12345678", "PW"},
        {"empty id", "", "", 'A', CREDENTIAL_TYPE_PASSWORD, "", ""},
        {"PIN with a blank is a password", "anna", " 123456", 'A', CREDENTIAL_TYPE_PASSWORD, "ANNA", " 123456"},
        {"secret of other scripts", "anna", QString::fromUtf16(u"\u00e6\u00f8\u00e5\u00df\u0131\u10d0"), 'A',
         CREDENTIAL_TYPE_PASSWORD, "ANNA", QString::fromUtf16(u"\u00c6\u00d8\u00c5\u00dfI\u1c90")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PasswordHash hash = PasswordHash::FromUserInput(c.userId, c.secret);
        EXPECT_EQ(c.hashedId, hash.userId);
        EXPECT_EQ(c.type, hash.type);
        EXPECT_EQ(expectedHash(c.kind, c.hashedId, c.hashedSecret), hexOf(hash.hash));
    }
}

TEST(PasswordHash, IdLengthCountsUtf16UnitsWhileTheIdIsHashedAsUtf8)
{
    // U+00E9 is one UTF-16 unit but two UTF-8 bytes: the message holds 10, then 11 bytes of id.
    const QString id = QStringLiteral("010203123") + QChar(0xE9);
    const PasswordHash hash = PasswordHash::Calculate(CREDENTIAL_TYPE_PASSWORD, 'C', id, "PW");
    EXPECT_EQ(33u, hash.hash.size());
    EXPECT_EQ(expectedHash('C', id, "PW"), hexOf(hash.hash));
}

TEST(PasswordHash, PasswordUpperCasingIsQtsPerUnitMapping)
{
    // Pinned: the server computes the same mapping. Characters whose upper case needs more than one character
    // stay as they are; mappings that newer Unicode versions added or changed are those of the Unicode
    // version of the Qt in use (14 here): Georgian Mkhedruli gained capitals in Unicode 11, U+A7C1 in 14,
    // and U+A7CD gains one only in 16. Surrogates stay as they are.
    const struct {
        char16_t in;
        char16_t out;
    } cases[] = {
        {u'a', u'A'}, {0x00E6, 0x00C6}, {0x00DF, 0x00DF}, {0x0131, 0x0049}, {0x01C6, 0x01C4}, {0x01C5, 0x01C4},
        {0x03C2, 0x03A3}, {0x0149, 0x0149}, {0x1F80, 0x1F80}, {0x1FF3, 0x1FF3}, {0xFB00, 0xFB00},
        {0x10D0, 0x1C90}, {0xA7C1, 0xA7C0}, {0xA7CD, 0xA7CD}, {0xAB70, 0x13A0}, {0xD801, 0xD801},
        {0xDC28, 0xDC28},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.in));
        EXPECT_EQ(QString(QChar(c.out)), PasswordHash::CanonicalizePassword(QString(QChar(c.in))));
    }
    // U+10428 (a surrogate pair) is not upper-cased: each half is mapped alone.
    const QString deseret = QString::fromUtf16(u"\U00010428");
    EXPECT_EQ(deseret, PasswordHash::CanonicalizePassword(deseret));
}

TEST(PasswordHash, AliasWithRefusedCharacterMakesNoHash)
{
    try {
        PasswordHash::FromUserInput("anna$", "pw");
        ADD_FAILURE() << "accepted";
    } catch (const invalidUserName& e) {
        EXPECT_STREQ("Tegnet '$' er ikke tilladt i brugernavnet.", e.what());
    }
    EXPECT_THROW(PasswordHash::FromUserInput(QString::fromUtf16(u"s\u00f8ren"), "123456"), invalidUserName);
    // Kelvo and CPR numbers are not checked against the alias rules.
    EXPECT_NO_THROW(PasswordHash::FromUserInput("123-456-789", "pw"));
}

TEST(PasswordHash, FactoriesForThePersonalIdentifierAndPasswordChange)
{
    const PasswordHash soleControl = PasswordHash::FromPidAndPasswordSoleControl("9208-2002-2-123", "pw");
    EXPECT_EQ("9208-2002-2-123", soleControl.userId);
    EXPECT_EQ(expectedHash('S', "9208-2002-2-123", "PW"), hexOf(soleControl.hash));
    EXPECT_EQ(expectedHash('A', "9208-2002-2-123", "PW"),
              hexOf(PasswordHash::FromPidAndPassword("9208-2002-2-123", "pw").hash));

    const PasswordHash change =
        PasswordHash::ForPasswordChange("010203-1234", "123 456 789", "PID-1", "ignored", " Anna ", "old", "new");
    EXPECT_EQ("PID-1", change.userId);
    EXPECT_EQ(CREDENTIAL_TYPE_PASSWORD, change.type);
    const std::string prefix = "00000021";
    EXPECT_EQ(prefix + expectedHash('C', "0102031234", "NEW") + prefix + expectedHash('D', "123456789", "NEW") + prefix
                  + expectedHash('A', "ANNA", "NEW") + prefix + expectedHash('S', "PID-1", "OLD") + prefix
                  + expectedHash('S', "PID-1", "NEW") + "00000006" + "20416E6E6120",
              hexOf(change.hash));
}

// The upper-cased copy of the password that is hashed is wiped before its storage goes back to the
// allocator, by whichever factory made it. The watcher looks into every block released meanwhile, by delete[]
// or by free() (where Qt's strings go), for the copy's UTF-16 bytes.
TEST(PasswordHash, CanonicalPasswordCopyIsWipedBeforeItIsReleased)
{
    const QString password = QStringLiteral("hemmelig-Kode7æ");
    const QString canonical = PasswordHash::CanonicalizePassword(password);
    ASSERT_NE(canonical, password);
    const auto* units = reinterpret_cast<const unsigned char*>(canonical.utf16());
    const std::vector<unsigned char> secret(units, units + canonical.size() * 2);

    // The watcher sees a string released unwiped.
    releasedblock::watchFor(secret);
    delete new QString(canonical.data(), canonical.size());
    EXPECT_TRUE(releasedblock::patternReleased());

    releasedblock::watchFor(secret);
    PasswordHash::FromUserInput(QStringLiteral("987654321"), password);
    PasswordHash::FromUserInput(QStringLiteral("0102031234"), password);
    PasswordHash::FromUserInput(QStringLiteral("anna"), password);
    PasswordHash::FromPidAndPasswordSoleControl(QStringLiteral("PID:9208-2002-2-123456789012"), password);
    PasswordHash::ForPasswordChange(QStringLiteral("0102031234"), QStringLiteral("987654321"), QStringLiteral("PID:1"),
                                    QString(), QStringLiteral("anna"), password, password);
    const bool leftBehind = releasedblock::patternReleased();
    releasedblock::watchFor({});
    EXPECT_FALSE(leftBehind);
}

TEST(PasswordHash, PinDetection)
{
    EXPECT_TRUE(PasswordHash::IsPin("123456"));
    EXPECT_FALSE(PasswordHash::IsPin(" 123456"));
    EXPECT_TRUE(CredentialsUtil::isPin(" 123456"));
    EXPECT_TRUE(CredentialsUtil::isPin("\t123456 \n"));
    EXPECT_TRUE(CredentialsUtil::isPin(QString::fromUtf16(u"\u0661\u0662\u0663\u0664\u0665\u0666")));
    EXPECT_FALSE(CredentialsUtil::isPin("12345a"));
    EXPECT_FALSE(CredentialsUtil::isPin("1234567"));
    EXPECT_FALSE(CredentialsUtil::isPin("12 345"));
    EXPECT_FALSE(CredentialsUtil::isPin(""));
}

TEST(ValidateUserName, AllowsExactlyTheListedCharacters)
{
    const std::string allowedAscii =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 @\"!#%&()*+,-.:;=?^_{}";
    // Above 0x2FFF nothing differs from the rest of the range above 0xFF; its last value stands for it.
    std::vector<int> codes;
    for (int c = 0; c < 0x3000; ++c)
        codes.push_back(c);
    codes.push_back(0xFFFF);
    for (int c : codes) {
        const bool allowed = (c < 0x80 && allowedAscii.find(char(c)) != std::string::npos && c != 0) || c == 0x2019
                             || c == 0x201D;
        bool passed = true;
        try {
            validateUserNameChar(c);
        } catch (const invalidUserName&) {
            passed = false;
        }
        ASSERT_EQ(allowed, passed) << c;
    }
}

TEST(ValidateUserName, RefusalTextsNameTheCharacter)
{
    const struct {
        int c;
        std::string text;
    } cases[] = {
        {'$', "Tegnet '$' er ikke tilladt i brugernavnet."},
        {'\'', "Tegnet ''' er ikke tilladt i brugernavnet."},
        {0x7F, "Tegnet '\x7F' er ikke tilladt i brugernavnet."},
        {0x2018, "Tegnet med unicode 8216 er ikke tilladt i brugernavnet."},
        {0x20AC, "Tegnet med unicode 8364 er ikke tilladt i brugernavnet."},
        {0x09, "Tegnet med ASCII-kode 9 (\t) er ikke tilladt i brugernavnet."},
        {0xF8, "Tegnet med ASCII-kode 248 (\xF8) er ikke tilladt i brugernavnet."},
        {0xC5, "Tegnet med ASCII-kode 197 (\xC5) er ikke tilladt i brugernavnet."},
        // A NUL byte would end what() there: it is left out, and the code still names it.
        {0x00, "Tegnet med ASCII-kode 0 () er ikke tilladt i brugernavnet."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.c);
        try {
            validateUserNameChar(c.c);
            ADD_FAILURE() << "allowed";
        } catch (const invalidUserName& e) {
            EXPECT_EQ(c.text, e.what());
        }
    }
    EXPECT_NO_THROW(validateUserName(""));
    EXPECT_NO_THROW(validateUserName(QString::fromUtf16(u"Anna \u2019B\u201D")));
    EXPECT_THROW(validateUserName("an/na"), invalidUserName);
}

} // namespace
