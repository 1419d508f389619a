// C_Initialize and C_Finalize while other threads are inside the module: sessions, finds and attribute reads
// going on while the library is finalised and initialised again and again, and a signature that waits for its
// user while the library is finalised under it.
#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

#include "../framework/CheckedMutexes.h"
#include "CertTokenFixture.h"
#include "support/Watchdog.h"

namespace {

using certtoken::CertTokenFixture;
using certtoken::osLocking;
using certtoken::UserKeyFixture;
using testp11::Bytes;
using Clock = std::chrono::steady_clock;
using testsupport::Watchdog;

// The codes a worker may meet while the library comes and goes under it. A handle from a finalised library
// may name a session or object of the next one, opened by another thread: that thread's finds and
// operations then answer for it. Anything else (CKR_GENERAL_ERROR above all) is a fault.
const std::set<CK_RV> kExpected = {CKR_OK,
                                   CKR_CRYPTOKI_NOT_INITIALIZED,
                                   CKR_SESSION_HANDLE_INVALID,
                                   CKR_OBJECT_HANDLE_INVALID,
                                   CKR_OPERATION_ACTIVE,
                                   CKR_OPERATION_NOT_INITIALIZED};

class LifecycleThreads : public CertTokenFixture, public ::testing::WithParamInterface<bool> {
protected:
    // The application's mutexes or the module's own.
    CK_C_INITIALIZE_ARGS args() const { return GetParam() ? testp11::checkedMutexes() : osLocking(); }

    // One worker's round: a session, an object of its own, a find, every found object's class and label,
    // and closing the session. Every code goes to `codes`.
    void workRound(std::vector<CK_RV>* codes)
    {
        CK_SESSION_HANDLE s = 0;
        CK_RV rv = p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &s);
        codes->push_back(rv);
        if (rv != CKR_OK)
            return;
        CK_OBJECT_CLASS dataClass = CKO_DATA;
        char label[] = "worker";
        CK_ATTRIBUTE data[] = {{CKA_CLASS, &dataClass, sizeof dataClass}, {CKA_LABEL, label, sizeof label - 1}};
        CK_OBJECT_HANDLE own = 0;
        codes->push_back(p11->C_CreateObject(s, data, 2, &own));
        codes->push_back(p11->C_FindObjectsInit(s, nullptr, 0));
        CK_OBJECT_HANDLE found[16];
        CK_ULONG count = 0;
        rv = p11->C_FindObjects(s, found, 16, &count);
        codes->push_back(rv);
        if (rv != CKR_OK)
            count = 0;
        codes->push_back(p11->C_FindObjectsFinal(s));
        for (CK_ULONG i = 0; i < count; ++i) {
            CK_OBJECT_CLASS objectClass = 0;
            CK_BYTE text[256];
            CK_ATTRIBUTE read[] = {{CKA_CLASS, &objectClass, sizeof objectClass}, {CKA_LABEL, text, sizeof text}};
            codes->push_back(p11->C_GetAttributeValue(s, found[i], read, 2));
        }
        codes->push_back(p11->C_CloseSession(s));
    }
};

// Threads open and close sessions, create, find and read objects while others initialise and finalise the
// library again and again, for a bounded time: no crash, no memory fault (asan), no data race (tsan), no
// deadlock, and only the codes of a library that is there or not.
TEST_P(LifecycleThreads, FinalizeAndInitializeWhileOthersWork)
{
    addUser(userCertificate());
    addRoot(caCertificate("Rod"));
    // The first find reads the store's settings, which fills Qt's settings caches; it runs before the threads
    // start, as Qt's own locking around those caches is invisible to ThreadSanitizer (Qt is not instrumented).
    EXPECT_EQ(find().size(), 5u);
    ASSERT_EQ(p11->C_Finalize(nullptr), CKR_OK);
    testp11::resetLockOrder();
    constexpr int kWorkers = 4;
    constexpr int kCyclers = 2;
    const auto end = Clock::now() + std::chrono::milliseconds(1500);
    std::vector<std::vector<CK_RV>> codes(kWorkers + kCyclers);
    std::atomic<int> finalized{0};
    std::atomic<int> unexpectedLifecycle{0};
    {
        Watchdog watchdog(std::chrono::seconds(120));
        std::vector<std::thread> threads;
        for (int i = 0; i < kWorkers; ++i)
            threads.emplace_back([&, i] {
                while (Clock::now() < end)
                    workRound(&codes[i]);
            });
        // Each cycler as a host that uses the module briefly: initialise, a session, finalise.
        for (int i = 0; i < kCyclers; ++i)
            threads.emplace_back([&, i] {
                CK_C_INITIALIZE_ARGS initArgs = args();
                while (Clock::now() < end) {
                    const CK_RV init = p11->C_Initialize(&initArgs);
                    if (init != CKR_OK && init != CKR_CRYPTOKI_ALREADY_INITIALIZED)
                        ++unexpectedLifecycle;
                    CK_SESSION_HANDLE s = 0;
                    const CK_RV opened = p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &s);
                    codes[kWorkers + i].push_back(opened);
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    if (opened == CKR_OK)
                        codes[kWorkers + i].push_back(p11->C_CloseSession(s));
                    const CK_RV fin = p11->C_Finalize(nullptr);
                    if (fin == CKR_OK)
                        ++finalized;
                    else if (fin != CKR_CRYPTOKI_NOT_INITIALIZED)
                        ++unexpectedLifecycle;
                }
            });
        for (std::thread& t : threads)
            t.join();
    }
    EXPECT_EQ(unexpectedLifecycle, 0);
    EXPECT_EQ(testp11::lockErrors(), 0);
    if (GetParam()) {
        const testp11::MutexCalls calls = testp11::mutexCalls();
        EXPECT_GT(calls.locks, 0u) << "the application's mutexes were passed by";
        EXPECT_EQ(calls.unlocks, calls.locks) << "a mutex of the application's was left locked";
    }
    EXPECT_GT(finalized, 0);
    std::set<CK_RV> met;
    for (const std::vector<CK_RV>& worker : codes)
        met.insert(worker.begin(), worker.end());
    for (CK_RV rv : met)
        EXPECT_TRUE(kExpected.count(rv) != 0) << "unexpected code 0x" << std::hex << rv;
    EXPECT_TRUE(met.count(CKR_OK) != 0) << "the workers never got in";
    EXPECT_TRUE(met.count(CKR_CRYPTOKI_NOT_INITIALIZED) != 0) << "the library never went away under the workers";

    // Whatever state the cyclers left, the library starts afresh and works.
    p11->C_Finalize(nullptr);
    CK_C_INITIALIZE_ARGS initArgs = args();
    ASSERT_EQ(p11->C_Initialize(&initArgs), CKR_OK);
    ASSERT_EQ(p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_OK);
    EXPECT_EQ(find().size(), 5u) << "a user certificate's three objects, a root's certificate and trust object";
}

// A signature waits for its user (the stand-in sleeps) while another thread finalises the library.
class FinalizeDuringSign : public UserKeyFixture {
protected:
    void SetUp() override
    {
        UserKeyFixture::SetUp();
        setenv("TORVI_FAKE_RSA_MODE", "sleep", 1);
        setenv("TORVI_FAKE_RSA_SLEEP", "2000", 1);
    }
    void TearDown() override
    {
        if (signer.joinable())
            signer.join();
        UserKeyFixture::TearDown();
    }

    // The library again under another locking model, with the key found anew.
    void restartWith(CK_C_INITIALIZE_ARGS args)
    {
        ASSERT_EQ(p11->C_Finalize(nullptr), CKR_OK);
        ASSERT_EQ(p11->C_Initialize(&args), CKR_OK);
        ASSERT_EQ(p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_OK);
        findKey();
    }

    // Starts a signature on a thread of its own; returns once the stand-in runs.
    void startSigning()
    {
        signer = std::thread([this] {
            CK_MECHANISM mechanism{CKM_SHA256_RSA_PKCS, nullptr, 0};
            CK_ULONG length = signature.size();
            CK_RV rv = p11->C_SignInit(session, &mechanism, key);
            if (rv == CKR_OK)
                rv = p11->C_Sign(session, data.data(), data.size(), signature.data(), &length);
            signature.resize(rv == CKR_OK ? length : 0);
            signResult = rv;
            signed_ = true;
        });
        while (runs().empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    // A new library beside the running signature: it finds the store's objects at once.
    void initializeBesideTheSignature(CK_C_INITIALIZE_ARGS args)
    {
        ASSERT_EQ(p11->C_Initialize(&args), CKR_OK);
        ASSERT_EQ(p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_OK);
        EXPECT_EQ(find().size(), 3u);
        EXPECT_FALSE(signed_) << "C_Initialize waited for the user";
    }

    // The signature ends as it would have: neither cut off nor lost.
    void expectTheSignature()
    {
        signer.join();
        EXPECT_EQ(signResult, CKR_OK);
        EXPECT_TRUE(verify(data, signature, RSA_PKCS1_PADDING, EVP_sha256()));
    }

    Bytes data = {1, 2, 3, 4};
    Bytes signature = Bytes(256);
    std::thread signer;
    std::atomic<bool> signed_{false};
    std::atomic<CK_RV> signResult{CKR_GENERAL_ERROR};
};

// C_Finalize answers CKR_OK at once, calls that come after it find the library uninitialised, a new
// C_Initialize with the same locking model goes ahead beside the signature, and the signature is neither
// cut off nor lost.
TEST_F(FinalizeDuringSign, FinalizeAnswersAtOnceAndTheSignatureEnds)
{
    startSigning();
    EXPECT_EQ(p11->C_Finalize(nullptr), CKR_OK);
    EXPECT_FALSE(signed_) << "C_Finalize waited for the user";
    CK_SESSION_INFO info;
    EXPECT_EQ(p11->C_GetSessionInfo(session, &info), CKR_CRYPTOKI_NOT_INITIALIZED);
    EXPECT_EQ(p11->C_Finalize(nullptr), CKR_CRYPTOKI_NOT_INITIALIZED);
    ASSERT_NO_FATAL_FAILURE(initializeBesideTheSignature(osLocking()));
    expectTheSignature();
}

// A C_Initialize that chooses another locking model (the application's mutexes) goes ahead too: the
// finalised token's mutexes keep the model that made them (the module's own), and the application's
// callbacks never see them, while the new token's are the application's.
TEST_F(FinalizeDuringSign, AnotherLockingModelGoesAheadBesideTheSignature)
{
    startSigning();
    EXPECT_EQ(p11->C_Finalize(nullptr), CKR_OK);
    testp11::resetLockOrder();
    ASSERT_NO_FATAL_FAILURE(initializeBesideTheSignature(testp11::checkedMutexes()));
    expectTheSignature();
    EXPECT_EQ(p11->C_Finalize(nullptr), CKR_OK);
    EXPECT_EQ(testp11::lockErrors(), 0) << "a handle of the module's own reached the application's callbacks";
    EXPECT_GT(testp11::mutexCalls().locks, 0u) << "the new library passed the application's mutexes by";
}

// And the other way round: a signature under the application's mutexes, and a C_Initialize with the module's
// own model beside it. The finalised token's mutexes are still locked and unlocked through the application's
// callbacks, down to its tear-down, while the new token's are the module's own.
TEST_F(FinalizeDuringSign, TheModulesOwnModelGoesAheadBesideASignatureUnderTheApplicationsMutexes)
{
    const Watchdog watchdog(std::chrono::seconds(60));
    testp11::resetLockOrder();
    ASSERT_NO_FATAL_FAILURE(restartWith(testp11::checkedMutexes()));
    startSigning();
    EXPECT_EQ(p11->C_Finalize(nullptr), CKR_OK);
    const testp11::MutexCalls beforeInitialize = testp11::mutexCalls();
    ASSERT_NO_FATAL_FAILURE(initializeBesideTheSignature(osLocking()));
    expectTheSignature();
    const testp11::MutexCalls calls = testp11::mutexCalls();
    EXPECT_GT(beforeInitialize.locks, 0u) << "the library passed the application's mutexes by";
    EXPECT_GT(calls.locks, beforeInitialize.locks) << "the signature ended without the application's mutexes";
    EXPECT_EQ(testp11::lockErrors(), 0);
    EXPECT_EQ(calls.unlocks, calls.locks) << "a mutex of the application's was left locked";
}

INSTANTIATE_TEST_SUITE_P(LockingModels, LifecycleThreads, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "ApplicationMutexes" : "OsLocking";
                         });

} // namespace
