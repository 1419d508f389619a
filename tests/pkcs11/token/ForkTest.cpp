// A host that forks while its other threads are inside the module. Each child, as PKCS#11 v2.20 section 6.6.1
// asks, initialises the library afresh and runs a whole session, which none may hang or crash in. The forks
// come where each of the module's rules for its process-wide state matters: in a busy host, whose threads find,
// sign, re-sign, draw random bytes, initialise the initialised library and trace every call; while another
// thread holds one of the locks that the module holds across fork(); while a thread finalises and initialises
// the library again and again, or waits in C_Initialize for the application's CreateMutex; and during the
// module's first use in a fresh process, at each thing that it makes once.
#include "ForkingHost.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../framework/RsaKeys.h"
#include "PausedMaking.h"
#include "logging/SimpleLogManager.h"
#include "pkcs11/framework/Torvi_p11trace.h"
#include "pkcs11/token/DecryptionCache.h"
#include "pkcs11/token/P11DB_Store.h"
#include "support/Watchdog.h"

namespace {

using namespace std::chrono_literals;
using forkhost::Bytes;
using forkhost::ForkingHost;
using Qoz::Torvi::Logging::ITorviLogger;
using Qoz::Torvi::Logging::SimpleLogManager;
using testsupport::Watchdog;

constexpr unsigned kChildSeconds = 10; // a child still running then hangs
constexpr auto kForkingTime = 100s;    // a loop of forks, within the test's time-out

// RFC 4231, test case 1 (HMAC-SHA-256); FIPS 180-2's SHA-256 of "abc"; FIPS-197 appendix C.1 (AES-128).
const Bytes kHmacKey(20, 0x0b);
const std::string kHmacData = "Hi There";
const Bytes kHmac = {0xb0, 0x34, 0x4c, 0x61, 0xd8, 0xdb, 0x38, 0x53, 0x5c, 0xa8, 0xaf, 0xce, 0xaf, 0x0b, 0xf1, 0x2b,
                     0x88, 0x1d, 0xc2, 0x00, 0xc9, 0x83, 0x3d, 0xa7, 0x26, 0xe9, 0x37, 0x6c, 0x2e, 0x32, 0xcf, 0xf7};
const Bytes kSha256Abc = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                          0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                          0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
const Bytes kAesKey = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
const Bytes kAesPlain = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
const Bytes kAesCipher = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30, 0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};

// The data that a busy host's thread signs again and again with the user's key, so that the module answers
// from its last RSA program result.
const std::string kSignedAgain = "signed again and again";

// The whole use of the library that a child makes; its exit status names the first step that failed.
enum SessionStep : int {
    kDone = 0,
    kStillInitialised = 10,
    kInitialize,
    kOpenSession,
    kFindAndRead,
    kTooFewObjects,
    kDigest,
    kRandom,
    kMac,
    kAes,
    kSoftwareRsa,
    kUserKeySign,
    kFinalize,
    kHungInRuntime = 98,
    kHung = 99,
};

CK_OBJECT_HANDLE secretKey(CK_FUNCTION_LIST* p11, CK_SESSION_HANDLE session, CK_KEY_TYPE type, Bytes value,
                           CK_ATTRIBUTE_TYPE use)
{
    CK_OBJECT_CLASS secret = CKO_SECRET_KEY;
    CK_BBOOL yes = CK_TRUE;
    CK_ATTRIBUTE keyTemplate[] = {{CKA_CLASS, &secret, sizeof secret},
                                  {CKA_KEY_TYPE, &type, sizeof type},
                                  {CKA_VALUE, value.data(), value.size()},
                                  {use, &yes, sizeof yes}};
    CK_OBJECT_HANDLE key = 0;
    return p11->C_CreateObject(session, keyTemplate, 4, &key) == CKR_OK ? key : 0;
}

// A session key of the module's own, with the parts of the user's key; a public object, so that no login is
// needed.
CK_OBJECT_HANDLE softwareRsaKey(CK_FUNCTION_LIST* p11, CK_SESSION_HANDLE session, testp11::RsaParts parts)
{
    CK_OBJECT_CLASS privateKey = CKO_PRIVATE_KEY;
    CK_KEY_TYPE rsa = CKK_RSA;
    CK_BBOOL yes = CK_TRUE;
    CK_BBOOL no = CK_FALSE;
    CK_ATTRIBUTE keyTemplate[] = {{CKA_CLASS, &privateKey, sizeof privateKey},
                                  {CKA_KEY_TYPE, &rsa, sizeof rsa},
                                  {CKA_PRIVATE, &no, sizeof no},
                                  {CKA_SIGN, &yes, sizeof yes},
                                  {CKA_MODULUS, parts.n.data(), parts.n.size()},
                                  {CKA_PUBLIC_EXPONENT, parts.e.data(), parts.e.size()},
                                  {CKA_PRIVATE_EXPONENT, parts.d.data(), parts.d.size()},
                                  {CKA_PRIME_1, parts.p.data(), parts.p.size()},
                                  {CKA_PRIME_2, parts.q.data(), parts.q.size()},
                                  {CKA_EXPONENT_1, parts.dp.data(), parts.dp.size()},
                                  {CKA_EXPONENT_2, parts.dq.data(), parts.dq.size()},
                                  {CKA_COEFFICIENT, parts.qInverse.data(), parts.qInverse.size()}};
    CK_OBJECT_HANDLE key = 0;
    return p11->C_CreateObject(session, keyTemplate, std::size(keyTemplate), &key) == CKR_OK ? key : 0;
}

// Initialises the library, traces into the log that the settings name, finds and reads every object, digests,
// draws random bytes, computes an HMAC and an AES block of published vectors, signs with a session RSA key of
// the user's key and with the user's key itself through the RSA program (the two signatures must be equal), and
// finalises.
int wholeSession(CK_FUNCTION_LIST* p11, const testp11::RsaParts& userKeyParts)
{
    CK_INFO info;
    if (p11->C_GetInfo(&info) != CKR_CRYPTOKI_NOT_INITIALIZED)
        return kStillInitialised;
    CK_C_INITIALIZE_ARGS args = forkhost::osLocking();
    if (p11->C_Initialize(&args) != CKR_OK)
        return kInitialize;
    // The module's settings never switch the trace on; a host's developer does.
    SimpleLogManager::GetInstance().SetLevel(ITorviLogger::TRACE);
    CK_SESSION_HANDLE session = 0;
    if (p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK)
        return kOpenSession;
    CK_ULONG count = 0;
    if (forkhost::findAndReadAll(p11, session, &count) != CKR_OK)
        return kFindAndRead;
    if (count < forkhost::kStoreObjects)
        return kTooFewObjects;

    CK_MECHANISM sha256{CKM_SHA256, nullptr, 0};
    CK_BYTE abc[] = {'a', 'b', 'c'};
    Bytes digest(32);
    CK_ULONG length = digest.size();
    if (p11->C_DigestInit(session, &sha256) != CKR_OK ||
        p11->C_Digest(session, abc, sizeof abc, digest.data(), &length) != CKR_OK || digest != kSha256Abc)
        return kDigest;
    CK_BYTE random[32];
    if (p11->C_GenerateRandom(session, random, sizeof random) != CKR_OK)
        return kRandom;

    const CK_OBJECT_HANDLE hmacKey = secretKey(p11, session, CKK_GENERIC_SECRET, kHmacKey, CKA_SIGN);
    CK_MECHANISM hmac{CKM_SHA256_HMAC, nullptr, 0};
    std::string data = kHmacData;
    Bytes mac(32);
    length = mac.size();
    if (hmacKey == 0 || p11->C_SignInit(session, &hmac, hmacKey) != CKR_OK ||
        p11->C_Sign(session, reinterpret_cast<CK_BYTE*>(data.data()), data.size(), mac.data(), &length) != CKR_OK ||
        mac != kHmac)
        return kMac;
    const CK_OBJECT_HANDLE aesKey = secretKey(p11, session, CKK_AES, kAesKey, CKA_ENCRYPT);
    CK_MECHANISM ecb{CKM_AES_ECB, nullptr, 0};
    Bytes plain = kAesPlain;
    Bytes cipher(16);
    length = cipher.size();
    if (aesKey == 0 || p11->C_EncryptInit(session, &ecb, aesKey) != CKR_OK ||
        p11->C_Encrypt(session, plain.data(), plain.size(), cipher.data(), &length) != CKR_OK || cipher != kAesCipher)
        return kAes;

    Bytes ownSignature;
    const CK_OBJECT_HANDLE ownKey = softwareRsaKey(p11, session, userKeyParts);
    if (ownKey == 0 || forkhost::signSha256(p11, session, ownKey, kSignedAgain, &ownSignature) != CKR_OK)
        return kSoftwareRsa;
    Bytes userSignature;
    const CK_OBJECT_HANDLE userKey = forkhost::findUserKey(p11, session);
    if (userKey == 0 || forkhost::signSha256(p11, session, userKey, kSignedAgain, &userSignature) != CKR_OK ||
        userSignature != ownSignature)
        return kUserKeySign;
    return p11->C_Finalize(nullptr) == CKR_OK ? kDone : kFinalize;
}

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

// Forks a child that runs the session under an alarm, and waits for it: the session's step, kHung or
// kHungInRuntime, or the negated signal that ended the child; -1 when fork() or the wait failed.
template <typename Session>
int runChild(Session session)
{
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        armHangReport(channel[1], kChildSeconds);
        _exit(session());
    }
    close(channel[1]);
    int status = 0;
    const bool waited = child > 0 && waitpid(child, &status, 0) == child;
    std::uintptr_t stoppedAt = 0;
    const bool reported = waited && read(channel[0], &stoppedAt, sizeof stoppedAt) == sizeof stoppedAt;
    close(channel[0]);
    if (!waited)
        return -1;
    if (WIFSIGNALED(status))
        return -WTERMSIG(status);
    if (WEXITSTATUS(status) == kHung && reported && inSanitizerRuntime(stoppedAt))
        return kHungInRuntime;
    return WEXITSTATUS(status);
}

// A test's one child, forked again when it waited on the address sanitizer's allocator, at most three times:
// forkOnce() makes the fork's circumstances afresh and returns what runChild() returned.
template <typename ForkOnce>
int triedAgain(ForkOnce forkOnce)
{
    int end = kHungInRuntime;
    for (int tries = 0; tries < 3 && end == kHungInRuntime; ++tries)
        end = forkOnce();
    return end;
}

// What became of a test's children. A hang inside the address sanitizer's runtime is excused, but most children
// must finish.
class Children {
public:
    void add(int end)
    {
        ++forked_;
        ++ends_[end];
    }
    // No child has hung in the module or crashed, and fork() has not failed.
    bool allWell() const
    {
        for (const auto& [end, children] : ends_)
            if (end == kHung || end < 0)
                return false;
        return true;
    }
    void check() const
    {
        int done = 0;
        for (const auto& [end, children] : ends_) {
            if (end == kDone)
                done = children;
            else if (end == kHungInRuntime)
                std::printf("%d children waited on the address sanitizer's allocator\n", children);
            else if (end == kHung)
                ADD_FAILURE() << children << " children hung";
            else if (end == -1)
                ADD_FAILURE() << "fork() or waitpid() failed";
            else if (end < 0)
                ADD_FAILURE() << children << " children were ended by signal " << -end;
            else
                ADD_FAILURE() << children << " children failed at step " << end;
        }
        EXPECT_GE(10 * done, 9 * forked_) << done << " of " << forked_ << " children finished";
    }

private:
    int forked_ = 0;
    std::map<int, int> ends_;
};

// Forks children one after another while the host's threads go on, each running the session: as many as
// `count`, for as long as all are well and a slow machine has not forked for kForkingTime. A fork() that stalls
// ends the test.
template <typename Session>
void forkChildren(Children& children, int count, Session session)
{
    Watchdog watchdog(60s, "the parent stopped forking: fork() waits");
    const auto end = std::chrono::steady_clock::now() + kForkingTime;
    for (int i = 0; i < count && children.allWell() && std::chrono::steady_clock::now() < end; ++i) {
        children.add(runChild(session));
        watchdog.feed();
    }
}

// A thread's first code other than CKR_OK.
class FirstFailure {
public:
    void note(CK_RV rv)
    {
        CK_RV none = CKR_OK;
        if (rv != CKR_OK)
            first_.compare_exchange_strong(none, rv);
    }
    CK_RV get() const { return first_; }

private:
    std::atomic<CK_RV> first_{CKR_OK};
};

class ForkTest : public ForkingHost {
protected:
    void SetUp() override
    {
        ForkingHost::SetUp();
        // The settings name the log, which the call trace writes to.
        const std::string folder = std::string(std::getenv("XDG_CONFIG_HOME")) + "/Borvelantric";
        forkhost::fs::create_directories(folder);
        std::ofstream(folder + "/Kelvo.ini") << "LogFileName=" << log << "\nLogLevel=TRACE\n";
    }
    void TearDown() override
    {
        ForkingHost::TearDown();
        SimpleLogManager::GetInstance().SetLogging(false);
    }

    void traceOn()
    {
        SimpleLogManager::GetInstance().SetLevel(ITorviLogger::TRACE);
        ASSERT_TRUE(SimpleLogManager::GetInstance().IsLogging());
    }

    const std::string log = work.file("trace.log");
    const testp11::RsaParts userKeyParts = testp11::partsOf(key.get());
};

TEST_F(ForkTest, EveryChildOfABusyHostRunsAWholeSession)
{
    initialize();
    traceOn();
    CK_ULONG count = 0;
    ASSERT_EQ(forkhost::findAndReadAll(p11, openSession(), &count), CKR_OK);
    ASSERT_EQ(count, forkhost::kStoreObjects);
    const CK_SESSION_HANDLE signing = openSession();
    const CK_OBJECT_HANDLE userKey = forkhost::findUserKey(p11, signing);
    ASSERT_NE(userKey, 0u);
    // The RSA program answers slowly, as a user does.
    setenv("TORVI_FAKE_RSA_MODE", "sleep", 1);
    setenv("TORVI_FAKE_RSA_SLEEP", "150", 1);

    std::atomic<bool> stop{false};
    std::map<std::string, std::atomic<int>> rounds;
    std::map<std::string, FirstFailure> failures;
    const char* const kThreads[] = {"find 1", "find 2", "store", "sign", "sign again", "random", "initialize"};
    for (const char* name : kThreads) {
        rounds[name] = 0;
        failures[name];
    }
    std::vector<std::thread> threads;
    for (const char* name : {"find 1", "find 2"})
        threads.emplace_back([&, name] {
            const CK_SESSION_HANDLE session = openSession();
            for (; !stop; ++rounds.at(name)) {
                CK_ULONG found = 0;
                failures.at(name).note(forkhost::findAndReadAll(p11, session, &found));
            }
        });
    // The store changes under the finds: an intermediate certificate comes and goes.
    threads.emplace_back([&] {
        const ByteArray der = caCertificate("Mellem");
        const std::string path = home + "/.kelvo/intermediate_certificates/" + forkhost::storedName(der);
        for (; !stop; ++rounds.at("store")) {
            forkhost::writeFile(path, der);
            std::this_thread::sleep_for(3ms);
            forkhost::fs::remove(path);
            std::this_thread::sleep_for(3ms);
        }
    });
    // Each signature over data of its own: the RSA program runs for every one.
    threads.emplace_back([&] {
        for (unsigned n = 0; !stop; ++n, ++rounds.at("sign")) {
            Bytes signature;
            failures.at("sign").note(
                forkhost::signSha256(p11, signing, userKey, "signed in the parent " + std::to_string(n), &signature));
        }
    });
    // The same data again and again, mostly answered from the last RSA program result.
    threads.emplace_back([&] {
        const CK_SESSION_HANDLE session = openSession();
        for (; !stop; ++rounds.at("sign again")) {
            Bytes signature;
            failures.at("sign again").note(forkhost::signSha256(p11, session, userKey, kSignedAgain, &signature));
        }
    });
    threads.emplace_back([&] {
        const CK_SESSION_HANDLE session = openSession();
        CK_BYTE bytes[64];
        for (; !stop; ++rounds.at("random"))
            failures.at("random").note(p11->C_GenerateRandom(session, bytes, sizeof bytes));
    });
    // C_Initialize on the initialised library starts the trace afresh from the settings, which switch it off.
    threads.emplace_back([&] {
        for (; !stop; ++rounds.at("initialize")) {
            CK_C_INITIALIZE_ARGS args = forkhost::osLocking();
            const CK_RV rv = p11->C_Initialize(&args);
            failures.at("initialize").note(rv == CKR_CRYPTOKI_ALREADY_INITIALIZED ? CKR_OK : rv);
            SimpleLogManager::GetInstance().SetLogging(true);
        }
    });
    for (auto& [name, done] : rounds)
        while (done == 0)
            std::this_thread::sleep_for(1ms);

    Children children;
    forkChildren(children, 120, [&] {
        setenv("TORVI_FAKE_RSA_SLEEP", "0", 1);
        return wholeSession(p11, userKeyParts);
    });
    {
        Watchdog watchdog(60s);
        stop = true;
        for (std::thread& t : threads)
            t.join();
    }
    children.check();
    for (auto& [name, failure] : failures)
        EXPECT_EQ(failure.get(), CKR_OK) << "the parent's " << name << " thread";
    EXPECT_GT(forkhost::fs::file_size(log), 0u) << "the calls were traced";
}

// A lock that the module holds across fork(), held by another thread of the host when it forks, as a thread
// does while it starts the trace, refreshes the store, looks up the last RSA program result or writes a line
// of the log.
TEST_F(ForkTest, ALockHeldByAnotherThreadAtTheForkIsFreeInTheChild)
{
    struct HeldLock {
        const char* name;
        void (*hold)();
        void (*release)();
    };
    const HeldLock kLocks[] = {
        {"the call trace's start", Qoz_TraceHoldForFork, Qoz_TraceReleaseAfterFork},
        {"the certificate store", TorviStore_holdForFork, TorviStore_releaseAfterFork},
        {"the last RSA program result", [] { cache.HoldForFork(); }, [] { cache.ReleaseAfterFork(); }},
        {"the log manager", SimpleLogManager::HoldForFork, SimpleLogManager::ReleaseAfterFork},
    };
    initialize();
    traceOn();
    for (const HeldLock& lock : kLocks) {
        SCOPED_TRACE(lock.name);
        Children children;
        Watchdog watchdog(60s, "fork() waits for ever");
        children.add(triedAgain([&] {
            std::atomic<bool> held{false};
            std::thread holder([&] {
                lock.hold();
                held = true;
                std::this_thread::sleep_for(200ms);
                lock.release();
            });
            while (!held)
                std::this_thread::sleep_for(1ms);
            const int end = runChild([&] { return wholeSession(p11, userKeyParts); });
            holder.join();
            return end;
        }));
        children.check();
    }
}

// C_Initialize holds the library's life-cycle lock while it makes the token, C_Finalize while it ends the
// library; a child of a fork in between starts with a library of its own.
TEST_F(ForkTest, ChildrenOfAHostThatFinalizesAndInitializesAgain)
{
    std::atomic<bool> stop{false};
    std::atomic<int> cycles{0};
    FirstFailure failure;
    std::thread cycler([&] {
        for (; !stop; ++cycles) {
            CK_C_INITIALIZE_ARGS args = forkhost::osLocking();
            failure.note(p11->C_Initialize(&args));
            CK_SESSION_HANDLE session = 0;
            failure.note(p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
            failure.note(p11->C_Finalize(nullptr));
        }
    });
    while (cycles == 0)
        std::this_thread::sleep_for(1ms);
    Children children;
    forkChildren(children, 100, [&] { return wholeSession(p11, userKeyParts); });
    stop = true;
    cycler.join();
    children.check();
    EXPECT_EQ(failure.get(), CKR_OK) << "the parent's calls";
    EXPECT_GT(cycles, 100);
}

// C_Initialize holds the library's life-cycle lock while it calls the application's CreateMutex, which may take
// its time; a fork() meanwhile does not wait for the application, and its child makes a library of its own.
TEST_F(ForkTest, AForkWhileCInitializeCallsTheApplicationsCreateMutex)
{
    static std::atomic<bool> creating{false};
    static std::atomic<bool> mayCreate{false};
    CK_C_INITIALIZE_ARGS args{};
    args.CreateMutex = [](CK_VOID_PTR_PTR mutex) -> CK_RV {
        creating = true;
        while (!mayCreate)
            std::this_thread::sleep_for(1ms);
        *mutex = new std::mutex;
        return CKR_OK;
    };
    args.DestroyMutex = [](CK_VOID_PTR mutex) -> CK_RV {
        delete static_cast<std::mutex*>(mutex);
        return CKR_OK;
    };
    args.LockMutex = [](CK_VOID_PTR mutex) -> CK_RV {
        static_cast<std::mutex*>(mutex)->lock();
        return CKR_OK;
    };
    args.UnlockMutex = [](CK_VOID_PTR mutex) -> CK_RV {
        static_cast<std::mutex*>(mutex)->unlock();
        return CKR_OK;
    };
    std::atomic<CK_RV> initialized{CKR_GENERAL_ERROR};
    std::thread initializer([&] { initialized = p11->C_Initialize(&args); });
    while (!creating)
        std::this_thread::sleep_for(1ms);
    Children children;
    {
        Watchdog watchdog(60s, "fork() waits for the application's CreateMutex");
        children.add(triedAgain([&] { return runChild([&] { return wholeSession(p11, userKeyParts); }); }));
    }
    mayCreate = true;
    initializer.join();
    children.check();
    EXPECT_EQ(initialized.load(), CKR_OK);
}

// The fresh process's report: kDone when the child of its fork finished, or what else came of it.
constexpr int kNoSuchMaking = 97;   // the first use made fewer things
constexpr int kFirstUseFailed = 96; // the thread of the first use failed itself

// In a fresh process, a thread begins the host's first use of the module and stops in the nth thing that it
// makes once; the process forks then, and its child runs a whole session. The thread goes on after a while,
// which a fork() that waits for the making waits for. Ends the process with its report.
[[noreturn]] void forkAtMaking(CK_FUNCTION_LIST* p11, const testp11::RsaParts& userKeyParts, int nth)
{
    const Watchdog watchdog(60s, "the first use or the fork did not end");
    std::atomic<int> firstUse{-1};
    std::thread user([&] {
        PausedMaking_arm(nth);
        firstUse = wholeSession(p11, userKeyParts);
    });
    while (!PausedMaking_paused() && firstUse == -1)
        std::this_thread::sleep_for(1ms);
    if (!PausedMaking_paused()) {
        user.join();
        _exit(firstUse == kDone ? kNoSuchMaking : kFirstUseFailed);
    }
    // The releasing thread has started before the fork and ends only after it: a thread that starts or ends
    // takes the address sanitizer's locks.
    std::atomic<bool> started{false};
    std::atomic<bool> forked{false};
    std::thread releaser([&] {
        started = true;
        std::this_thread::sleep_for(200ms);
        PausedMaking_release();
        while (!forked)
            std::this_thread::sleep_for(1ms);
    });
    while (!started)
        std::this_thread::yield();
    const int child = runChild([&] { return wholeSession(p11, userKeyParts); });
    forked = true;
    PausedMaking_goOn();
    releaser.join();
    user.join();
    if (child != kDone && child != kHungInRuntime) {
        Dl_info image{};
        dladdr(reinterpret_cast<void*>(PausedMaking_where()), &image);
        std::fprintf(stderr, "the child of a fork during making %d (at %s+0x%zx) ended with %d\n", nth,
                     image.dli_fname ? image.dli_fname : "?",
                     static_cast<std::size_t>(PausedMaking_where() - reinterpret_cast<std::uintptr_t>(image.dli_fbase)),
                     child);
    }
    _exit(firstUse != kDone ? kFirstUseFailed : child);
}

TEST_F(ForkTest, ForksDuringTheModulesFirstUseAtEachThingItMakesOnce)
{
    // Each fork in a process of its own, in which nothing of the module has run before. The making to stop in
    // goes there through the environment: the fresh process runs this test again up to its own round, passing
    // over the earlier rounds, whose reports it does not have.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr const char* kMaking = "TORVI_FORK_AT_MAKING";
    const bool freshProcess = std::getenv(kMaking) != nullptr;
    int nth = 1;
    int tries = 0;
    int hungInRuntime = 0;
    int report = kDone;
    for (int round = 0; round < 400 && report != kNoSuchMaking; ++round) {
        if (!freshProcess)
            setenv(kMaking, std::to_string(nth).c_str(), 1);
        report = -1;
        EXPECT_EXIT(forkAtMaking(p11, userKeyParts, std::atoi(std::getenv(kMaking))),
                    [&](int status) {
                        report = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
                        return report == kDone || report == kHungInRuntime || report == kNoSuchMaking;
                    },
                    "")
            << "the fork during making " << nth << ": " << report;
        if (report == -1)
            continue; // in the fresh process, a round before its own
        // A child that waits on the address sanitizer's allocator is excused; the same making is tried again.
        if (report == kHungInRuntime) {
            ++hungInRuntime;
            if (++tries < 3)
                continue;
        }
        if (report != kDone)
            break;
        ++nth;
        tries = 0;
    }
    unsetenv(kMaking);
    EXPECT_EQ(report, kNoSuchMaking) << "the fork during making " << nth;
    EXPECT_GT(nth, 1) << "the first use made nothing once";
    if (hungInRuntime > 0)
        std::printf("%d children waited on the address sanitizer's allocator\n", hungInRuntime);
}

} // namespace
