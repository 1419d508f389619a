// Threads: many sessions at work at once under each locking model, one session's long operation blocking
// nobody else, and a forked child starting afresh.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CheckedMutexes.h"
#include "ScriptedKey.h"
#include "TokenFixture.h"

namespace {

using testp11::TokenFixture;

constexpr int kThreads = 16;
constexpr int kRounds = 40;

enum class Model { None, Own, Application };

// With no locking the application itself must keep its threads out of the module at the same time; this
// is that application-side lock. The other models need none.
std::mutex applicationLock;

class Churn : public TokenFixture, public ::testing::WithParamInterface<Model> {
protected:
    void SetUp() override
    {
        CK_C_INITIALIZE_ARGS args{};
        if (GetParam() == Model::Own)
            args.flags = CKF_OS_LOCKING_OK;
        if (GetParam() == Model::Application)
            args = testp11::checkedMutexes();
        testp11::resetLockOrder();
        build(args);
        fakedb::settings().storeIds = {"token-1", "token-2"};
    }

    template <typename F>
    auto call(F f)
    {
        if (GetParam() != Model::None)
            return f();
        std::lock_guard<std::mutex> lock(applicationLock);
        return f();
    }

    // One thread's round: a session of its own with finds, attribute reads, digests, object create, copy,
    // set and destroy, login and logout, then closing it.
    void round(int thread, int n)
    {
        P11Session* session = nullptr;
        ASSERT_EQ(call([&] { return P11Token_openSession(token, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr,
                                                         nullptr, &session); }), CKR_OK);
        const std::string name = "t" + std::to_string(thread) + "-" + std::to_string(n);
        const CK_OBJECT_HANDLE mine = call([&] { return create(session, name); });
        ASSERT_NE(mine, 0u);

        std::vector<CK_OBJECT_HANDLE> all = call([&] { return find(session); });
        EXPECT_GE(all.size(), 3u);
        for (CK_OBJECT_HANDLE h : all) { // other threads may destroy theirs meanwhile
            call([&] { return label(h); });
            call([&] { return readLabel(session, h); });
        }

        P11Obj* obj = nullptr;
        ASSERT_EQ(call([&] { return P11Token_objectHandleToPointer(token, mine, &obj); }), CKR_OK);
        P11Obj* copy = nullptr;
        ASSERT_EQ(P11Obj_SW_construct(&copy), CKR_OK);
        char copyLabel[] = "copy";
        CK_ATTRIBUTE templ{CKA_LABEL, copyLabel, 4};
        EXPECT_EQ(call([&] { return P11Obj_copyObject(obj, copy, &templ, 1, session); }), CKR_OK);
        EXPECT_EQ(call([&] { return P11Obj_setAttributeValues(obj, &templ, 1); }), CKR_OK);
        EXPECT_EQ(call([&] { return P11Session_destroyObject(session, obj); }), CKR_OK);
        call([&] { return P11Obj_release(obj); });

        CK_MECHANISM sha256{CKM_SHA256, nullptr, 0};
        CK_BYTE digest[32];
        CK_ULONG length = sizeof digest;
        EXPECT_EQ(call([&] { return P11Session_digestInit(session, &sha256); }), CKR_OK);
        EXPECT_EQ(call([&] { return P11Session_digest(session, reinterpret_cast<CK_BYTE*>(copyLabel), 4, digest,
                                                      &length); }), CKR_OK);

        const CK_RV login = call([&] { return P11Session_login(session, CKU_USER, nullptr, 0); });
        EXPECT_TRUE(login == CKR_OK || login == CKR_USER_ALREADY_LOGGED_IN) << login;
        call([&] { return create(session, name + "-private", true); }); // may race with a logout
        const CK_RV logout = call([&] { return P11Session_logout(session); });
        EXPECT_TRUE(logout == CKR_OK || logout == CKR_USER_NOT_LOGGED_IN) << logout;

        ASSERT_EQ(call([&] { return P11Session_closeSession(&session); }), CKR_OK);
    }
};

TEST_P(Churn, SixteenThreadsInTheirOwnSessions)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([this, t] {
            for (int n = 0; n < kRounds; ++n)
                round(t, n);
        });
    for (std::thread& t : threads)
        t.join();
    CK_TOKEN_INFO info;
    ASSERT_EQ(P11Token_getTokenInfo(token, &info), CKR_OK);
    EXPECT_EQ(info.ulSessionCount, 0u);
    EXPECT_EQ(testp11::lockErrors(), 0);
    EXPECT_EQ(testp11::lockOrderViolation(), "");
    if (GetParam() == Model::Application) { // and the checks above saw the module's locks
        const testp11::MutexCalls calls = testp11::mutexCalls();
        EXPECT_GT(calls.locks, 0u) << "the application's mutexes were passed by";
        EXPECT_EQ(calls.unlocks, calls.locks);
    }
}

INSTANTIATE_TEST_SUITE_P(LockingModels, Churn, ::testing::Values(Model::None, Model::Own, Model::Application),
                         [](const auto& info) {
                             switch (info.param) {
                             case Model::None: return std::string("NoLocking");
                             case Model::Own: return std::string("OwnMutexes");
                             default: return std::string("ApplicationMutexes");
                             }
                         });

// While one session's sign waits (as it does for the user's sign-in), every other session goes on,
// including reads of the very key that the sign holds.
TEST_F(TokenFixture, AWaitingOperationBlocksNoOtherSession)
{
    testp11::Latch latch;
    testp11::ScriptedKey* key = testp11::makeScriptedKey();
    key->signLatch = &latch;
    P11Session* waiting = open();
    P11Session* other = open();
    const CK_OBJECT_HANDLE object = create(waiting, "in the waiting session");
    CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
    ASSERT_EQ(P11Session_signInit(waiting, key, &mechanism), CKR_OK);

    std::thread signer([&] {
        CK_BYTE data[4] = {}, signature[8];
        CK_ULONG length = sizeof signature;
        EXPECT_EQ(P11Session_sign(waiting, data, 4, signature, &length), CKR_OK);
    });
    latch.waitUntilEntered();

    auto others = std::async(std::launch::async, [&] {
        EXPECT_EQ(find(other).size(), 1u);
        EXPECT_EQ(label(object), "in the waiting session");
        CK_MECHANISM sha1{CKM_SHA_1, nullptr, 0};
        CK_BYTE digest[20];
        CK_ULONG length = sizeof digest;
        EXPECT_EQ(P11Session_digestInit(other, &sha1), CKR_OK);
        EXPECT_EQ(P11Session_digest(other, digest, 1, digest, &length), CKR_OK);
        P11Session* extra = open();
        EXPECT_NE(create(extra, "extra"), 0u);
        EXPECT_EQ(P11Session_login(extra, CKU_USER, nullptr, 0), CKR_OK);
        EXPECT_EQ(P11Session_logout(extra), CKR_OK);
        EXPECT_EQ(P11Session_closeSession(&extra), CKR_OK);
        CK_TOKEN_INFO info;
        EXPECT_EQ(P11Token_getTokenInfo(token, &info), CKR_OK);
        CK_SESSION_INFO sessionInfo;
        EXPECT_EQ(P11Session_getSessionInfo(other, &sessionInfo), CKR_OK);
        CK_ATTRIBUTE probe{CKA_LABEL, nullptr, 0};
        P11Obj* obj = nullptr;
        EXPECT_EQ(P11Token_objectHandleToPointer(token, object, &obj), CKR_OK);
        EXPECT_EQ(P11Obj_getAttributeValues(obj, &probe, 1), CKR_OK);
        P11Obj_release(obj);
    });
    const bool finished = others.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    latch.release();
    signer.join();
    others.wait();
    EXPECT_TRUE(finished) << "the other sessions waited for the sign";
    EXPECT_EQ(waiting->active.code, P11_OP_NONE);
    P11Obj* owner = key;
    P11Obj_destruct(&owner);
}

// A private-key operation holds its token object's lock while the signing program runs; the refresh of every
// find meets that object again, unchanged, and must not wait for it.
TEST_F(TokenFixture, ARefreshDoesNotWaitForAnOperationOnAnUnchangedTokenObject)
{
    fakedb::settings().storeIds = {"key"};
    P11Session* session = open();
    const std::vector<CK_OBJECT_HANDLE> handles = find(session);
    ASSERT_EQ(handles.size(), 1u);
    P11Obj* key = nullptr;
    ASSERT_EQ(P11Token_objectHandleToPointer(token, handles[0], &key), CKR_OK);
    P11Mutex cookie = nullptr;
    ASSERT_EQ(P11Obj_lock(key, &cookie), CKR_OK); // the running operation

    auto refresh = std::async(std::launch::async, [&] { return find(open()); });
    const bool finished = refresh.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    P11Obj_unlock(key, &cookie);
    EXPECT_TRUE(finished) << "the refresh waited for the operation";
    EXPECT_EQ(refresh.get(), handles);
    P11Obj_release(key);
}

// After fork() a child neither repeats its parent's random bytes with the token it inherited nor with a
// token it builds afresh (from the same database seed), and the fresh token numbers handles from 1. The
// parent draws first, so that the child inherits a generator already seeded: only the reseed after fork
// keeps the two streams apart then.
TEST_F(TokenFixture, AForkedChildDrawsOtherRandomBytes)
{
    constexpr std::size_t kLength = 32;
    CK_BYTE beforeFork[kLength];
    ASSERT_EQ(P11Token_generateRandom(token, beforeFork, kLength), CKR_OK);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CK_BYTE bytes[2 * kLength] = {};
        bool ok = P11Token_generateRandom(token, bytes, kLength) == CKR_OK;
        P11Token* fresh = nullptr;
        CK_C_INITIALIZE_ARGS args = testp11::osLocking();
        ok = ok && P11_InitializeMutexFuncs(&args) == CKR_OK && P11Token_construct(&fresh) == CKR_OK;
        P11Session* session = nullptr;
        ok = ok && P11Token_openSession(fresh, CKF_SERIAL_SESSION, nullptr, nullptr, &session) == CKR_OK;
        ok = ok && session->handle == 1;
        ok = ok && P11Token_generateRandom(fresh, bytes + kLength, kLength) == CKR_OK;
        ok = ok && write(pipeEnds[1], bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes);
        _exit(ok ? 0 : 1);
    }
    close(pipeEnds[1]);
    CK_BYTE parentBytes[kLength];
    ASSERT_EQ(P11Token_generateRandom(token, parentBytes, kLength), CKR_OK);
    CK_BYTE childBytes[2 * kLength] = {};
    EXPECT_EQ(read(pipeEnds[0], childBytes, sizeof childBytes), static_cast<ssize_t>(sizeof childBytes));
    close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(std::memcmp(parentBytes, childBytes, kLength), 0) << "the inherited token";
    EXPECT_NE(std::memcmp(parentBytes, childBytes + kLength, kLength), 0) << "a fresh token";
}

} // namespace
