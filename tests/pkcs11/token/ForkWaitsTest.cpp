// What a host's fork() and a signature may wait for: a fork() waits for no person, however the host's other
// threads stand in the module, and a signature waits for its own RSA program only, whatever children the host
// forks meanwhile.
#include "ForkingHost.h"
#include "support/JoiningThread.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using forkhost::Bytes;
using forkhost::ForkingHost;

using ForkWaits = ForkingHost;

bool waitFor(const std::function<bool()>& condition, Clock::duration limit)
{
    const auto end = Clock::now() + limit;
    while (!condition() && Clock::now() < end)
        std::this_thread::sleep_for(10ms);
    return condition();
}

// The store renames the user's certificate file while a signature waits for its user. The next find gives the
// key its new name, under the key's operation lock: it waits until the signature has ended, and the signature
// runs on with the name it began with. A fork() meanwhile waits for neither.
TEST_F(ForkWaits, AForkDoesNotWaitForASignInThatARenamedKeyWaitsFor)
{
    initialize();
    const CK_SESSION_HANDLE signing = openSession();
    const CK_OBJECT_HANDLE key = forkhost::findUserKey(p11, signing);
    ASSERT_NE(key, 0u);
    setenv("TORVI_FAKE_RSA_MODE", "sleep", 1);
    setenv("TORVI_FAKE_RSA_SLEEP", "3000", 1); // the user signs in after 3 seconds

    std::atomic<CK_RV> signed_{CKR_GENERAL_ERROR};
    testsupport::JoiningThread signer([&] {
        Bytes signature;
        signed_ = forkhost::signSha256(p11, signing, key, "signed during the rename", &signature);
    });
    ASSERT_TRUE(waitFor([&] { return runs().size() == 1; }, 5s)) << "the RSA program did not start";
    forkhost::fs::rename(userCertificatePath(""), userCertificatePath("anna"));
    const CK_SESSION_HANDLE finding = openSession();
    std::atomic<bool> found{false};
    std::atomic<CK_RV> findResult{CKR_GENERAL_ERROR};
    testsupport::JoiningThread finder([&] {
        CK_ULONG count = 0;
        findResult = forkhost::findAndReadAll(p11, finding, &count);
        found = true;
    });
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(found) << "the find renamed the key while its signature ran";

    const auto forkStart = Clock::now();
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    const auto forkTook = Clock::now() - forkStart;
    ASSERT_GT(child, 0);
    int status = 0;
    waitpid(child, &status, 0);
    signer.join();
    finder.join();
    EXPECT_LT(forkTook, 1s) << "fork() took "
                            << std::chrono::duration_cast<std::chrono::milliseconds>(forkTook).count() << " ms";
    EXPECT_EQ(signed_.load(), CKR_OK);
    EXPECT_EQ(findResult.load(), CKR_OK);

    // The running signature went out with the old, empty name; the next one goes with the new.
    unsetenv("TORVI_FAKE_RSA_MODE");
    Bytes signature;
    ASSERT_EQ(forkhost::signSha256(p11, signing, key, "signed after the rename", &signature), CKR_OK);
    const std::vector<std::string> lines = runs();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 1), "|");
    EXPECT_EQ(lines[1].substr(0, 17), "0061006E006E0061|"); // "anna"
}

// A thread of the host forks every 10 ms children that live 10 seconds without starting a program, as worker
// processes do. Each fork that falls between the making of a signature's answer pipe and the start of its
// program gives the child a copy of the pipe's write end. A signature takes its program's time, and longer
// while the host forks (much longer in a sanitizer build), but never as long as such a child lives.
TEST_F(ForkWaits, ASignatureDoesNotWaitForTheHostsChildren)
{
    initialize();
    const CK_SESSION_HANDLE session = openSession();
    const CK_OBJECT_HANDLE key = forkhost::findUserKey(p11, session);
    ASSERT_NE(key, 0u);

    std::atomic<bool> stop{false};
    std::vector<pid_t> children;
    std::thread forker([&] {
        while (!stop) {
            const pid_t child = fork();
            if (child == 0) {
                sleep(10);
                _exit(0);
            }
            if (child > 0)
                children.push_back(child);
            std::this_thread::sleep_for(10ms);
        }
    });
    Clock::duration slowest{};
    int signatures = 0;
    for (const auto end = Clock::now() + 3s; Clock::now() < end; ++signatures) {
        Bytes signature;
        const auto start = Clock::now();
        const CK_RV rv = forkhost::signSha256(p11, session, key, "signature " + std::to_string(signatures), &signature);
        slowest = std::max(slowest, Clock::now() - start);
        if (rv != CKR_OK) {
            ADD_FAILURE() << "signature " << signatures << ": " << rv;
            break;
        }
    }
    stop = true;
    forker.join();
    for (const pid_t child : children) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    EXPECT_LT(slowest, 5s) << "the slowest of " << signatures << " signatures took "
                           << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count()
                           << " ms while " << children.size() << " children were forked";
}

} // namespace
