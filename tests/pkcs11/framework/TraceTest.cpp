// The call trace: name tables against the header's constants, value texts, secrets kept out, and nothing
// built or written while the logger drops the lines.
#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <cstring>
#include <string>

#include "HeaderTables.h"
#include "logging/SimpleLogManager.h"
#include "TokenFixture.h"
#include "pkcs11/framework/Torvi_p11trace.h"

namespace {

using testp11::TokenFixture;

// Collects the lines of the levels it admits.
class CollectingSink : public P11TraceSink {
public:
    // The sink admits levels at or below maxLevel and keeps each written line as it is.
    explicit CollectingSink(int maxLevel) : maxLevel_(maxLevel) {}
    bool admits(int level) const override { return level <= maxLevel_; }
    void write(int, const QString& text) override { lines << text; }
    QStringList lines;

private:
    int maxLevel_;
};

// The fixture initialises the trace and routes its lines into a sink that admits up to level 4.
// TearDown detaches the sink and puts maxLevel back to 4, because that value lives in the shared
// trace context and outlasts the test.
class Trace : public ::testing::Test {
protected:
    void SetUp() override
    {
        Qoz_Trace_Init();
        Qoz_TraceSetSink(&sink);
    }
    void TearDown() override
    {
        Qoz_TraceSetSink(nullptr);
        pP11TraceContext->maxLevel = 4;
    }
    CollectingSink sink{4};
};

std::string str(const QString& s) { return s.toStdString(); }

TEST(TraceNames, EveryHeaderCodeOfThePrintedVersionsHasItsOwnName)
{
    // Codes that later header versions added print in decimal; every other code prints its own name.
    const std::string laterCodes[] = {"CKR_DOMAIN_PARAMS_INVALID", "CKR_FUNCTION_REJECTED"};
    int named = 0;
    // Only the CKR_ entries of the header table are checked here. Each prints as its name without
    // the prefix, except the later codes, which print as their decimal value.
    for (std::size_t i = 0; i < oursEntryCount; ++i) {
        const std::string name = oursEntries[i].name;
        if (name.rfind("CKR_", 0) != 0)
            continue;
        const std::string printed = str(ckrToString(oursEntries[i].value));
        if (std::find(std::begin(laterCodes), std::end(laterCodes), name) != std::end(laterCodes))
            EXPECT_EQ(printed, std::to_string(oursEntries[i].value));
        else
            EXPECT_EQ("CKR_" + printed, name);
        ++named;
    }
    // More than 80 codes must have been checked, so a table that is empty or wrongly filtered also
    // fails.
    EXPECT_GT(named, 80);
    // Attribute names are the header's, or decimal for types of later versions.
    for (std::size_t i = 0; i < oursEntryCount; ++i) {
        const std::string name = oursEntries[i].name;
        if (name.rfind("CKA_", 0) != 0)
            continue;
        const std::string printed = str(attributeTypeToString(oursEntries[i].value));
        const bool decimal = printed == std::to_string(oursEntries[i].value);
        // CKA_EC_PARAMS and CKA_SUB_PRIME_BITS are let through with whatever they print. Every
        // other attribute prints as its header name or in decimal.
        EXPECT_TRUE(printed == name || decimal || name == "CKA_EC_PARAMS" || name == "CKA_SUB_PRIME_BITS")
            << name << " prints as " << printed;
    }
    EXPECT_EQ(str(attributeTypeToString(CKA_KEY_GEN_MECHANISM)), "358");
    EXPECT_EQ(str(mechanismTypeToString(CKM_SHA256_RSA_PKCS)), "64");
    EXPECT_EQ(str(mechanismTypeToString(CKM_CAST128_CBC)), "CAST5/128_CBC");
    EXPECT_EQ(str(mechanismTypeToString(CKM_SHA_1)), "SHA_1");
    EXPECT_EQ(str(ckrToString(CKR_FUNCTION_CANCELED)), "FUNCTION_CANCELED");
    // Key-type names are padded to a fixed width: "RSA" is followed by 12 blanks. An unknown type
    // such as 0x99 prints in decimal as 153.
    EXPECT_EQ(str(keyTypetoString(CKK_RSA)), "RSA" + std::string(12, ' '));
    EXPECT_EQ(str(keyTypetoString(0x99)), "153");
}

TEST(TraceNames, AttributeValueTexts)
{
    CK_ULONG rsa = CKK_RSA, delegator = CKT_NSS_TRUSTED_DELEGATOR, bits = 2048, dataClass = CKO_NSS_TRUST;
    CK_BYTE threeBytes[3] = {0, 0, 0}, yes = CK_TRUE, id[2] = {0xAB, 0x01};
    char label[] = "Min nøgle";
    CK_BYTE key[16] = {0x42};
    struct Row {
        CK_ATTRIBUTE attribute;
        const char* text;
    };
    // A null value shows NULL with its size, and a CK_UNAVAILABLE_INFORMATION length shows error
    // with size -1. Bytes print as uppercase hex. A CK_ULONG or boolean value of the wrong length
    // prints as bad length. Labels print as text, non-ASCII included. Secret attributes show only
    // (removed) and their size.
    const Row rows[] = {
        {{CKA_ID, nullptr, 20}, "CKA_ID:NULL (size:20)"},
        {{CKA_ID, id, CK_UNAVAILABLE_INFORMATION}, "CKA_ID:error (size:-1)"},
        {{CKA_ID, id, 2}, "CKA_ID:AB01"},
        {{CKA_CLASS, threeBytes, 3}, "CKA_CLASS:bad length"},
        {{CKA_CLASS, &dataClass, sizeof dataClass}, "CKA_CLASS:CKO_NSS_TRUST"},
        {{CKA_KEY_TYPE, &rsa, sizeof rsa}, "CKA_KEY_TYPE:RSA            "},
        {{CKA_TRUST_SERVER_AUTH, &delegator, sizeof delegator}, "CKA_TRUST_SERVER_AUTH:CKT_NSS_TRUSTED"},
        {{CKA_MODULUS_BITS, &bits, sizeof bits}, "CKA_MODULUS_BITS:2048"},
        {{CKA_SIGN, &yes, 1}, "CKA_SIGN:TRUE"},
        {{CKA_SIGN, &bits, sizeof bits}, "CKA_SIGN:bad length"},
        {{CKA_LABEL, label, sizeof label - 1}, "CKA_LABEL:Min nøgle"},
        {{CKA_VALUE, key, sizeof key}, "CKA_VALUE:(removed) (size:16)"},
        {{CKA_PRIVATE_EXPONENT, key, 8}, "CKA_PRIVATE_EXPONENT:(removed) (size:8)"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(str(attributeValueToString(&row.attribute)), row.text);
}

TEST_F(Trace, BytesAreCutAt256AndSecretsRemoved)
{
    CK_BYTE data[257];
    std::memset(data, 0xA5, sizeof data);
    // Exactly 256 bytes print in full, while 257 are cut at 256 and marked with "...". Secure
    // bytes are removed whatever their length.
    QOZ_TRACE_CALL(TraceBytes, 4, "data = %s (%u)", data, 256);
    QOZ_TRACE_CALL(TraceBytes, 4, "data = %s (%u)", data, 257);
    QOZ_TRACE_CALL(TraceBytes, 4, "data = %s (%u)", nullptr, 3);
    QOZ_TRACE_CALL(TraceSecureBytes, 4, "pData = %s, ulDataLen = %u", data, 257);
    ASSERT_EQ(sink.lines.size(), 4);
    const std::string hex256 = QStringLiteral("A5").repeated(256).toStdString();
    EXPECT_EQ(str(sink.lines[0]), "data = " + hex256 + " (256)");
    EXPECT_EQ(str(sink.lines[1]), "data = " + hex256 + "... (257)");
    EXPECT_EQ(str(sink.lines[2]), "data = NULL (3)");
    EXPECT_EQ(str(sink.lines[3]), "pData = (removed), ulDataLen = 257");

    // Lowering the context's maxLevel drops level-4 lines even though the sink would admit them.
    // TearDown restores the value.
    pP11TraceContext->maxLevel = 3;
    QOZ_TRACE_CALL(TraceBytes, 4, "data = %s (%u)", data, 1);
    EXPECT_EQ(sink.lines.size(), 4) << "a level above the maximum is dropped";
}

TEST_F(Trace, ExitLinesNameTheReturnCode)
{
    // Constructing the scope writes the entering line, and each exit call writes an exiting line
    // ending in a newline. CKR_OK adds no code, and the unknown 0x200 prints as decimal 512.
    P11TraceScope scope("C_Sign");
    scope.exit(CKR_FUNCTION_CANCELED);
    scope.exit(0x200);
    scope.exit(CKR_OK);
    ASSERT_EQ(sink.lines.size(), 4);
    EXPECT_EQ(str(sink.lines[0]), "Entering C_Sign");
    EXPECT_EQ(str(sink.lines[1]), "Exiting C_Sign with returncode FUNCTION_CANCELED\n");
    EXPECT_EQ(str(sink.lines[2]), "Exiting C_Sign with returncode 512\n");
    EXPECT_EQ(str(sink.lines[3]), "Exiting C_Sign\n");
}

// Lends the trace the token of the test, counting the loans that are out.
P11Token* lentToken = nullptr;
int loansOut = 0;
// The first function counts a loan and returns lentToken, which stays null until the test sets it.
// The second function counts the loan as returned.
const P11TraceTokenLender testLender{[](void**) {
                                         ++loansOut;
                                         return lentToken;
                                     },
                                     [](void*) { --loansOut; }};

TEST_F(Trace, ObjectHandlesDescribeTheirObjects)
{
    Qoz_TraceSetTokenLender(nullptr);
    // Without a lender, or with one that lends no token, a handle is described only as having no
    // token.
    EXPECT_EQ(str(objectHandleToString(5)), "hObject=5 (No token handle)");
    Qoz_TraceSetTokenLender(&testLender);
    EXPECT_EQ(str(objectHandleToString(5)), "hObject=5 (No token handle)");

    // This token is built under no locking, separately from any fixture. The fake database holds
    // one store id of bytes 01 02 and an empty label.
    ASSERT_EQ(P11_InitializeMutexFuncs(nullptr), CKR_OK);
    fakedb::settings() = {};
    fakedb::settings().storeIds = {"\x01\x02"};
    fakedb::settings().label = "";
    P11Token* token = nullptr;
    ASSERT_EQ(P11Token_construct(&token), CKR_OK);
    lentToken = token;
    P11Session* session = nullptr;
    ASSERT_EQ(P11Token_openSession(token, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_OK);
    ASSERT_EQ(P11Session_findObjectsInit(session, nullptr, 0), CKR_OK);
    CK_OBJECT_HANDLE handle = 0;
    CK_ULONG found = 0;
    ASSERT_EQ(P11Session_findObjects(session, &handle, 1, &found), CKR_OK);
    ASSERT_EQ(found, 1u);
    // The object found is described by its CKA_ID in hex, and the empty label is left out.
    EXPECT_EQ(str(objectHandleToString(handle)), "hObject=" + std::to_string(handle) + " CKA_ID=\"0102\"") << "an empty label has no value";
    EXPECT_EQ(str(objectHandleToString(999)), "hObject=999 (Invalid handle)");
    // Every loan is given back, including the one for the handle that failed to resolve.
    EXPECT_EQ(loansOut, 0) << "every loan is given back";
    // The lender is detached before the token is destroyed, so the trace cannot borrow a freed
    // token.
    Qoz_TraceSetTokenLender(nullptr);
    lentToken = nullptr;
    ASSERT_EQ(P11Token_destruct(&token), CKR_OK);
}

// A sink that admits nothing: no line may be built, so no object is looked up and nothing written.
class SilentSink : public P11TraceSink {
public:
    bool admits(int) const override
    {
        // `asked` counts each time the sink is asked. It is mutable because admits is const.
        ++asked;
        return false;
    }
    void write(int, const QString&) override { ++written; }
    mutable int asked = 0;
    int written = 0;
};

TEST(TraceDisabled, NothingIsBuiltOrWritten)
{
    Qoz_Trace_Init();
    SilentSink silent;
    Qoz_TraceSetSink(&silent);
    CK_BYTE data[4] = {};
    // Every trace form asks the sink and builds nothing when refused, so the secure bytes and the
    // object lookup are never formatted.
    QOZ_TRACE(3, "Entering %s", "C_Login");
    QOZ_TRACE_CALL(TraceSecureBytes, 4, "pPin = %s, ulPinLen = %u", data, 4);
    QOZ_TRACE_CALL(TraceObject, 4, "hObject =", 5);
    P11TraceScope("C_Logout").exit(CKR_USER_NOT_LOGGED_IN);
    EXPECT_GT(silent.asked, 0);
    EXPECT_EQ(silent.written, 0);
    Qoz_TraceSetSink(nullptr);
    // With no sink and no configured logging, no level is wanted.
    EXPECT_FALSE(Qoz_TraceWanted(1)) << "without configured logging the module writes nothing";
}

// The quick "off" test in front of every trace call follows the log manager: a logger switched on after
// start-up is asked again, and switching it off silences the trace.
TEST(TraceDisabled, FollowsTheLogManagersSwitch)
{
    using Qoz::Torvi::Logging::SimpleLogManager;
    Qoz_Trace_Init();
    // Right after Qoz_Trace_Init, with logging off, level 3 is not wanted. Switching logging on in
    // the log manager makes it wanted without another init.
    ASSERT_FALSE(Qoz_TraceWanted(3));
    SimpleLogManager::GetInstance().SetLogging(true);
    EXPECT_TRUE(Qoz_TraceWanted(3)) << "the trace logger starts at its trace level";
    // Switching logging off silences even level 1 and leaves the log manager off, as the test
    // found it.
    SimpleLogManager::GetInstance().SetLogging(false);
    EXPECT_FALSE(Qoz_TraceWanted(1));
}

} // namespace
