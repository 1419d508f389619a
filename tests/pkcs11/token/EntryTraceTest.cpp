// The entry points' trace, read through a collecting sink: entry and exit lines with the code's name,
// secrets (PINs, data, key values) never written, no trace line that reads a null argument, and object
// descriptions while another thread finalises the library.
#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "pkcs11/framework/Torvi_p11trace.h"

namespace {

class CollectingSink : public P11TraceSink {
public:
    bool admits(int) const override { return true; }
    void write(int, const QString& text) override { lines << text; }
    QStringList lines;
};

class EntryTrace : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(C_Initialize(nullptr), CKR_OK);
        Qoz_TraceSetSink(&sink);
        ASSERT_EQ(C_OpenSession(0, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session), CKR_OK);
    }
    void TearDown() override
    {
        C_Finalize(nullptr);
        Qoz_TraceSetSink(nullptr);
    }
    bool traced(const char* text) const { return sink.lines.join('\n').contains(QString::fromUtf8(text)); }

    CollectingSink sink;
    CK_SESSION_HANDLE session = 0;
};

TEST_F(EntryTrace, EntryAndExitLinesNameTheFunctionAndTheCode)
{
    CK_INFO info;
    ASSERT_EQ(C_GetInfo(&info), CKR_OK);
    EXPECT_TRUE(traced("Entering C_GetInfo"));
    EXPECT_TRUE(traced("Exiting C_GetInfo\n"));
    EXPECT_EQ(C_GetSlotInfo(1, nullptr), CKR_ARGUMENTS_BAD);
    EXPECT_TRUE(traced("Exiting C_GetSlotInfo with returncode ARGUMENTS_BAD\n"));
}

TEST_F(EntryTrace, SecretsAreNeverWritten)
{
    CK_UTF8CHAR pin[] = "pin-4711";
    EXPECT_EQ(C_Login(session, CKU_USER, pin, 8), CKR_OK);
    CK_UTF8CHAR newPin[] = "pin-0815";
    C_SetPIN(session, pin, 8, newPin, 8);
    C_InitPIN(session, newPin, 8);

    CK_OBJECT_CLASS secret = CKO_SECRET_KEY;
    CK_KEY_TYPE aes = CKK_AES;
    CK_BYTE value[] = "key-value-bytes!";
    CK_ATTRIBUTE templ[] = {{CKA_CLASS, &secret, sizeof secret}, {CKA_KEY_TYPE, &aes, sizeof aes},
                            {CKA_VALUE, value, 16}};
    CK_OBJECT_HANDLE key = 0;
    ASSERT_EQ(C_CreateObject(session, templ, 3, &key), CKR_OK);
    CK_BYTE readBack[16];
    CK_ATTRIBUTE read{CKA_VALUE, readBack, sizeof readBack};
    ASSERT_EQ(C_GetAttributeValue(session, key, &read, 1), CKR_OK);

    CK_MECHANISM sha{CKM_SHA256, nullptr, 0};
    CK_BYTE data[] = "plain-text-data";
    CK_BYTE digest[32];
    CK_ULONG length = sizeof digest;
    ASSERT_EQ(C_DigestInit(session, &sha), CKR_OK);
    ASSERT_EQ(C_DigestUpdate(session, data, 15), CKR_OK);
    ASSERT_EQ(C_DigestFinal(session, digest, &length), CKR_OK);

    EXPECT_TRUE(traced("(removed)"));
    for (const char* secret : {"pin-4711", "pin-0815", "key-value-bytes", "6B65792D76616C7565", "plain-text-data",
                               "706C61696E"}) {
        EXPECT_FALSE(traced(secret)) << secret;
    }
}

// Every line of an attribute read, in order: the values are written whenever the object was read, also when
// one of them did not fit.
TEST_F(EntryTrace, AnAttributeReadIsTracedLineByLine)
{
    CK_OBJECT_CLASS dataClass = CKO_DATA;
    char label[] = "Etiket";
    CK_ATTRIBUTE templ[] = {{CKA_CLASS, &dataClass, sizeof dataClass}, {CKA_LABEL, label, 6}};
    CK_OBJECT_HANDLE object = 0;
    ASSERT_EQ(C_CreateObject(session, templ, 2, &object), CKR_OK);
    char small[2];
    CK_ATTRIBUTE read[] = {{CKA_LABEL, nullptr, 0}, {CKA_LABEL, small, sizeof small}};
    sink.lines.clear();
    EXPECT_EQ(C_GetAttributeValue(session, object, read, 2), CKR_BUFFER_TOO_SMALL);
    const QStringList expected = {
        "Entering C_GetAttributeValue",
        "In:",
        "hSession = " + QString::number(session),
        "hObject hObject=" + QString::number(object) + " CKA_LABEL=\"Etiket\"",
        "pTemplate:",
        "pTemplate:\n  CKA_LABEL size: 0\n  CKA_LABEL size: 2\n",
        "Out:",
        "pTemplate: \n  CKA_LABEL:NULL (size:6)\n  CKA_LABEL:error (size:-1)\n",
        "Exiting C_GetAttributeValue with returncode BUFFER_TOO_SMALL\n",
    };
    EXPECT_EQ(sink.lines, expected);
}

// With every line admitted, the trace of a call with null arguments reads nothing behind them.
TEST_F(EntryTrace, NullArgumentsAreTracedWithoutBeingRead)
{
    EXPECT_EQ(C_GetSlotList(CK_TRUE, nullptr, nullptr), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(C_GetMechanismList(0, nullptr, nullptr), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(C_InitToken(0, nullptr, 0, nullptr), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(C_CreateObject(session, nullptr, 3, nullptr), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(C_GetAttributeValue(session, 1, nullptr, 3), CKR_OBJECT_HANDLE_INVALID);
    EXPECT_EQ(C_FindObjects(session, nullptr, 3, nullptr), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(C_Encrypt(session, nullptr, 5, nullptr, nullptr), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(C_DecryptFinal(session, nullptr, nullptr), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(C_Verify(session, nullptr, 3, nullptr, 4), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(C_GenerateKeyPair(session, nullptr, nullptr, 2, nullptr, 2, nullptr, nullptr), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(C_WrapKey(session, nullptr, 1, 1, nullptr, nullptr), CKR_WRAPPING_KEY_HANDLE_INVALID);
    EXPECT_EQ(C_UnwrapKey(session, nullptr, 1, nullptr, 4, nullptr, 2, nullptr), CKR_UNWRAPPING_KEY_HANDLE_INVALID);
    EXPECT_EQ(C_GetOperationState(session, nullptr, nullptr), CKR_FUNCTION_NOT_SUPPORTED);
    EXPECT_EQ(C_WaitForSlotEvent(CKF_DONT_BLOCK, nullptr, nullptr), CKR_NO_EVENT);
    EXPECT_EQ(C_GetFunctionList(nullptr), CKR_ARGUMENTS_BAD);
    EXPECT_TRUE(traced("pSlotList = 0x0, pulCount = 0x0"));
}

// Counts the lines that describe an object, from any thread.
class DescriptionCounter : public P11TraceSink {
public:
    bool admits(int) const override { return true; }
    void write(int, const QString& text) override
    {
        if (text.contains(QStringLiteral("hObject=")))
            ++descriptions;
    }
    std::atomic<int> descriptions{0};
};

// The trace describes an object handle by the token of the library in force, which it holds while it reads
// the object: C_Finalize on another thread never tears that token down under the description (asan).
TEST(EntryTraceThreads, ObjectsAreDescribedWhileTheLibraryComesAndGoes)
{
    DescriptionCounter sink;
    Qoz_TraceSetSink(&sink);
    CK_C_INITIALIZE_ARGS osLocking{};
    osLocking.flags = CKF_OS_LOCKING_OK;
    ASSERT_EQ(C_Initialize(&osLocking), CKR_OK);
    std::atomic<bool> done{false};
    const auto read = [&] {
        CK_OBJECT_CLASS dataClass = CKO_DATA;
        CK_ATTRIBUTE templ{CKA_CLASS, &dataClass, sizeof dataClass};
        while (!done) {
            CK_SESSION_HANDLE s = 0;
            CK_OBJECT_HANDLE object = 0;
            if (C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &s) != CKR_OK ||
                C_CreateObject(s, &templ, 1, &object) != CKR_OK)
                continue;
            for (int i = 0; i < 100; ++i) {
                CK_OBJECT_CLASS value = 0;
                CK_ATTRIBUTE readClass{CKA_CLASS, &value, sizeof value};
                C_GetAttributeValue(s, object, &readClass, 1);
            }
            C_CloseSession(s);
        }
    };
    std::thread readers[] = {std::thread(read), std::thread(read)};
    // On a loaded machine the readers may not have run yet when a thousand cycles are over.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int i = 0; i < 1000 || (sink.descriptions < 100 && std::chrono::steady_clock::now() < deadline); ++i) {
        EXPECT_EQ(C_Finalize(nullptr), CKR_OK);
        EXPECT_EQ(C_Initialize(&osLocking), CKR_OK);
    }
    done = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(C_Finalize(nullptr), CKR_OK);
    Qoz_TraceSetSink(nullptr);
    EXPECT_GT(sink.descriptions, 0);
}

} // namespace
