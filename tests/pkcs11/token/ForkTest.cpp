// A host that forks while its other threads are inside the module: finding and reading certificates while the
// store changes, signing with a user's key (the stand-in RSA program answers slowly, as a user does), drawing
// random bytes, every call traced into the log. Each child, as PKCS#11 v2.20 section 6.6.1 asks, initialises
// the library afresh and runs a whole session; none may hang or crash, and the parent's calls all complete.
//
// The entry points are linked in, so that the test can switch the call trace on; the stand-in lies beside the
// test program, where the module looks for the RSA program.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <openssl/pem.h>
#include <signal.h>
#include <ucontext.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "certificates/TestCertificates.h"
#include "crypto/hashers/Sha256.h"
#include "logging/SimpleLogManager.h"
#include "pkcs11/framework/pkcs11.h"
#include "support/TempDir.h"
#include "support/Watchdog.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Watchdog;
using Qoz::Torvi::Logging::ITorviLogger;
using Qoz::Torvi::Logging::SimpleLogManager;

constexpr int kForks = 120;
constexpr unsigned kChildSeconds = 10; // a child still running then hangs

void writeFile(const std::string& path, const ByteArray& der)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(der.data()), der.size());
}

CK_C_INITIALIZE_ARGS osLocking()
{
    CK_C_INITIALIZE_ARGS args{};
    args.flags = CKF_OS_LOCKING_OK;
    return args;
}

// A find of every object with each one's class and label read: CKR_OK, or the first other code. An object
// that left the store after the find is passed over.
CK_RV findAndReadAll(CK_FUNCTION_LIST* p11, CK_SESSION_HANDLE session, CK_ULONG* count)
{
    *count = 0;
    CK_RV rv = p11->C_FindObjectsInit(session, nullptr, 0);
    std::vector<CK_OBJECT_HANDLE> all;
    CK_OBJECT_HANDLE batch[8];
    CK_ULONG found = 0;
    while (rv == CKR_OK && (rv = p11->C_FindObjects(session, batch, 8, &found)) == CKR_OK && found > 0)
        all.insert(all.end(), batch, batch + found);
    const CK_RV final = p11->C_FindObjectsFinal(session);
    if (rv == CKR_OK)
        rv = final;
    for (CK_OBJECT_HANDLE object : all) {
        CK_OBJECT_CLASS objectClass = 0;
        CK_ATTRIBUTE lengths[] = {{CKA_CLASS, nullptr, 0}, {CKA_LABEL, nullptr, 0}};
        CK_RV read = rv == CKR_OK ? p11->C_GetAttributeValue(session, object, lengths, 2) : rv;
        std::vector<CK_BYTE> label(read == CKR_OK ? lengths[1].ulValueLen : 0);
        CK_ATTRIBUTE values[] = {{CKA_CLASS, &objectClass, sizeof objectClass},
                                 {CKA_LABEL, label.data(), label.size()}};
        if (read == CKR_OK)
            read = p11->C_GetAttributeValue(session, object, values, 2);
        if (read != CKR_OBJECT_HANDLE_INVALID)
            rv = read;
    }
    *count = all.size();
    return rv;
}

// RFC 4231, test case 1 (HMAC-SHA-256), and FIPS 180-2's SHA-256 of "abc".
const std::vector<CK_BYTE> kHmacKey(20, 0x0b);
const std::string kHmacData = "Hi There";
const std::vector<CK_BYTE> kHmac = {0xb0, 0x34, 0x4c, 0x61, 0xd8, 0xdb, 0x38, 0x53, 0x5c, 0xa8, 0xaf,
                                    0xce, 0xaf, 0x0b, 0xf1, 0x2b, 0x88, 0x1d, 0xc2, 0x00, 0xc9, 0x83,
                                    0x3d, 0xa7, 0x26, 0xe9, 0x37, 0x6c, 0x2e, 0x32, 0xcf, 0xf7};
const std::vector<CK_BYTE> kSha256Abc = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                                         0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                                         0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};

// The child's whole use of the library; its exit status names the first step that failed.
enum ChildStep : int {
    kDone = 0,
    kStillInitialised = 10,
    kInitialize,
    kOpenSession,
    kFindAndRead,
    kTooFewObjects,
    kDigest,
    kRandom,
    kSessionKey,
    kSign,
    kFinalize,
    kHung = 99,
};

// Where a hung child stood: its alarm sends the interrupted instruction's address to the parent, which has the
// child's mappings and so can name the image that the address lies in.
int hangReport = -1;

void reportHang(int, siginfo_t*, void* context)
{
    std::uintptr_t stoppedAt = 0;
#if defined(__x86_64__)
    stoppedAt = static_cast<std::uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#else
    (void)context;
#endif
    [[maybe_unused]] const ssize_t sent = write(hangReport, &stoppedAt, sizeof stoppedAt);
    _exit(kHung);
}

void armHangReport(int channel, unsigned seconds)
{
    hangReport = channel;
    struct sigaction action = {};
    action.sa_sigaction = reportHang;
    action.sa_flags = SA_SIGINFO;
    sigaction(SIGALRM, &action, nullptr);
    alarm(seconds);
}

// The address sanitizer's allocator of this compiler is not made safe for fork(): a child may wait for ever on
// one of the allocator's locks that a thread of the parent held. Such a hang is the runtime's, not the module's.
bool inSanitizerRuntime(std::uintptr_t stoppedAt)
{
    Dl_info image{};
    return stoppedAt != 0 && dladdr(reinterpret_cast<void*>(stoppedAt), &image) != 0 && image.dli_fname != nullptr &&
           std::strstr(image.dli_fname, "libasan") != nullptr;
}

int childSession(CK_FUNCTION_LIST* p11, CK_ULONG leastObjects, const std::string& log)
{
    CK_INFO info;
    if (p11->C_GetInfo(&info) != CKR_CRYPTOKI_NOT_INITIALIZED)
        return kStillInitialised;
    CK_C_INITIALIZE_ARGS args = osLocking();
    if (p11->C_Initialize(&args) != CKR_OK)
        return kInitialize;
    // The child's calls traced as well, into the parent's log.
    SimpleLogManager::GetInstance().Init(log.c_str(), "ForkTest");
    SimpleLogManager::GetInstance().SetLevel(ITorviLogger::TRACE);
    CK_SESSION_HANDLE session = 0;
    if (p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK)
        return kOpenSession;
    CK_ULONG count = 0;
    if (findAndReadAll(p11, session, &count) != CKR_OK)
        return kFindAndRead;
    if (count < leastObjects)
        return kTooFewObjects;

    CK_MECHANISM sha256{CKM_SHA256, nullptr, 0};
    CK_BYTE abc[] = {'a', 'b', 'c'};
    std::vector<CK_BYTE> digest(32);
    CK_ULONG digestLength = digest.size();
    if (p11->C_DigestInit(session, &sha256) != CKR_OK ||
        p11->C_Digest(session, abc, sizeof abc, digest.data(), &digestLength) != CKR_OK || digest != kSha256Abc)
        return kDigest;
    CK_BYTE random[32];
    if (p11->C_GenerateRandom(session, random, sizeof random) != CKR_OK)
        return kRandom;

    CK_OBJECT_CLASS secret = CKO_SECRET_KEY;
    CK_KEY_TYPE generic = CKK_GENERIC_SECRET;
    CK_BBOOL yes = CK_TRUE;
    std::vector<CK_BYTE> keyValue = kHmacKey;
    CK_ATTRIBUTE keyTemplate[] = {{CKA_CLASS, &secret, sizeof secret},
                                  {CKA_KEY_TYPE, &generic, sizeof generic},
                                  {CKA_VALUE, keyValue.data(), keyValue.size()},
                                  {CKA_SIGN, &yes, sizeof yes}};
    CK_OBJECT_HANDLE key = 0;
    if (p11->C_CreateObject(session, keyTemplate, 4, &key) != CKR_OK)
        return kSessionKey;
    CK_MECHANISM hmac{CKM_SHA256_HMAC, nullptr, 0};
    std::string data = kHmacData;
    std::vector<CK_BYTE> mac(32);
    CK_ULONG macLength = mac.size();
    if (p11->C_SignInit(session, &hmac, key) != CKR_OK ||
        p11->C_Sign(session, reinterpret_cast<CK_BYTE*>(data.data()), data.size(), mac.data(), &macLength) !=
            CKR_OK ||
        mac != kHmac)
        return kSign;
    return p11->C_Finalize(nullptr) == CKR_OK ? kDone : kFinalize;
}

class ForkWhileBusy : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(C_GetFunctionList(&p11), CKR_OK);
        home = std::getenv("HOME");
        for (const char* dir : {"user_certificates", "intermediate_certificates", "root_certificates"})
            fs::create_directories(home + "/.kelvo/" + dir);
        const std::string keyFile = work.file("key.pem");
        FILE* file = std::fopen(keyFile.c_str(), "w");
        ASSERT_NE(file, nullptr);
        PEM_write_PrivateKey(file, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(file);
        setenv("TORVI_FAKE_RSA_KEY", keyFile.c_str(), 1);
        setenv("TORVI_FAKE_RSA_MODE", "sleep", 1);
        setenv("TORVI_FAKE_RSA_SLEEP", "150", 1);

        testcerts::CertSpec user;
        user.subject = {testcerts::utf8("CN", "Test Bruger")};
        user.key = key;
        user.serialHex = "8001";
        const ByteArray userDer = testcerts::makeCertificate(user);
        writeFile(home + "/.kelvo/user_certificates/_" + Sha256::Hash(userDer).toHex(false) + ".cer", userDer);
        const ByteArray rootDer = caCertificate("Rod");
        writeFile(home + "/.kelvo/root_certificates/" + Sha256::Hash(rootDer).toHex(false) + ".cer", rootDer);

        CK_C_INITIALIZE_ARGS args = osLocking();
        ASSERT_EQ(p11->C_Initialize(&args), CKR_OK);
        // The call trace on, into a log of the test's own.
        SimpleLogManager::GetInstance().Init(log.c_str(), "ForkTest");
        SimpleLogManager::GetInstance().SetLevel(ITorviLogger::TRACE);
    }
    void TearDown() override
    {
        p11->C_Finalize(nullptr);
        SimpleLogManager::GetInstance().SetLogging(false);
        unsetenv("TORVI_FAKE_RSA_MODE");
    }

    static ByteArray caCertificate(const std::string& name)
    {
        testcerts::CertSpec spec;
        spec.subject = {testcerts::utf8("CN", name)};
        spec.ca = true;
        return testcerts::makeCertificate(spec);
    }

    CK_SESSION_HANDLE openSession()
    {
        CK_SESSION_HANDLE session = 0;
        EXPECT_EQ(p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_OK);
        return session;
    }

    CK_FUNCTION_LIST* p11 = nullptr;
    std::string home;
    testsupport::TempDir work{"torvi-fork"};
    const std::string log = work.file("trace.log");
    testcerts::Key key = testcerts::rsaKey(2048);
};

TEST_F(ForkWhileBusy, EveryChildRunsAWholeSessionAndTheParentsCallsComplete)
{
    // A user certificate's three objects, a root's certificate and trust object.
    constexpr CK_ULONG kStoreObjects = 5;
    CK_ULONG count = 0;
    ASSERT_EQ(findAndReadAll(p11, openSession(), &count), CKR_OK);
    ASSERT_EQ(count, kStoreObjects);
    CK_OBJECT_CLASS privateKeyClass = CKO_PRIVATE_KEY;
    CK_ATTRIBUTE privateKeys = {CKA_CLASS, &privateKeyClass, sizeof privateKeyClass};
    const CK_SESSION_HANDLE signing = openSession();
    CK_OBJECT_HANDLE userKey = 0;
    CK_ULONG keys = 0;
    ASSERT_EQ(p11->C_FindObjectsInit(signing, &privateKeys, 1), CKR_OK);
    ASSERT_EQ(p11->C_FindObjects(signing, &userKey, 1, &keys), CKR_OK);
    ASSERT_EQ(p11->C_FindObjectsFinal(signing), CKR_OK);
    ASSERT_EQ(keys, 1u);

    std::atomic<bool> stop{false};
    std::map<std::string, std::atomic<int>> rounds;
    std::map<std::string, std::atomic<CK_RV>> failures; // the first code other than CKR_OK of each thread
    for (const char* name : {"find 1", "find 2", "store", "sign", "random"}) {
        rounds[name] = 0;
        failures[name] = CKR_OK;
    }
    auto note = [&](const char* name, CK_RV rv) {
        CK_RV none = CKR_OK;
        if (rv != CKR_OK)
            failures.at(name).compare_exchange_strong(none, rv);
    };
    std::vector<std::thread> threads;
    for (const char* name : {"find 1", "find 2"})
        threads.emplace_back([&, name] {
            const CK_SESSION_HANDLE session = openSession();
            while (!stop) {
                CK_ULONG found = 0;
                note(name, findAndReadAll(p11, session, &found));
                ++rounds.at(name);
            }
        });
    // The store changes under the finds: an intermediate certificate comes and goes.
    threads.emplace_back([&] {
        const ByteArray der = caCertificate("Mellem");
        const std::string path = home + "/.kelvo/intermediate_certificates/" + Sha256::Hash(der).toHex(false) + ".cer";
        while (!stop) {
            writeFile(path, der);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            fs::remove(path);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            ++rounds.at("store");
        }
    });
    // Each signature over data of its own, so that none is answered from the last result.
    threads.emplace_back([&] {
        CK_MECHANISM mechanism{CKM_SHA256_RSA_PKCS, nullptr, 0};
        for (unsigned n = 0; !stop; ++n) {
            std::string data = "signed in the parent " + std::to_string(n);
            CK_BYTE signature[256];
            CK_ULONG length = sizeof signature;
            CK_RV rv = p11->C_SignInit(signing, &mechanism, userKey);
            if (rv == CKR_OK)
                rv = p11->C_Sign(signing, reinterpret_cast<CK_BYTE*>(data.data()), data.size(), signature, &length);
            note("sign", rv);
            ++rounds.at("sign");
        }
    });
    threads.emplace_back([&] {
        const CK_SESSION_HANDLE session = openSession();
        CK_BYTE bytes[64];
        while (!stop) {
            note("random", p11->C_GenerateRandom(session, bytes, sizeof bytes));
            ++rounds.at("random");
        }
    });
    for (auto& [name, done] : rounds)
        while (done == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));

    int hung = 0;
    int hungInRuntime = 0;
    int crashed = 0;
    std::map<int, int> failedSteps;
    for (int i = 0; i < kForks && hung == 0 && crashed == 0; ++i) {
        int channel[2];
        if (pipe2(channel, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe2: " << std::strerror(errno);
            break;
        }
        const pid_t child = fork();
        if (child == 0) {
            armHangReport(channel[1], kChildSeconds);
            _exit(childSession(p11, kStoreObjects, log));
        }
        close(channel[1]);
        int status = 0;
        const bool waited = child > 0 && waitpid(child, &status, 0) == child;
        std::uintptr_t stoppedAt = 0;
        const bool reported = waited && read(channel[0], &stoppedAt, sizeof stoppedAt) == sizeof stoppedAt;
        close(channel[0]);
        if (!waited) {
            ADD_FAILURE() << "fork or waitpid: " << std::strerror(errno);
            break;
        }
        if (WIFSIGNALED(status))
            ++crashed;
        else if (WEXITSTATUS(status) == kHung && reported && inSanitizerRuntime(stoppedAt))
            ++hungInRuntime;
        else if (WEXITSTATUS(status) == kHung)
            ++hung;
        else if (WEXITSTATUS(status) != kDone)
            ++failedSteps[WEXITSTATUS(status)];
    }
    if (hungInRuntime > 0)
        std::printf("%d children waited on the address sanitizer's allocator\n", hungInRuntime);

    {
        Watchdog watchdog(std::chrono::seconds(60));
        stop = true;
        for (std::thread& t : threads)
            t.join();
    }
    EXPECT_EQ(hung, 0) << "children that hung";
    EXPECT_EQ(crashed, 0) << "children that crashed";
    for (const auto& [step, children] : failedSteps)
        ADD_FAILURE() << children << " children failed at step " << step;
    for (auto& [name, rv] : failures)
        EXPECT_EQ(rv.load(), CKR_OK) << "the parent's " << name << " thread";
    EXPECT_GT(fs::file_size(log), 0u) << "the calls were traced";
}

} // namespace
