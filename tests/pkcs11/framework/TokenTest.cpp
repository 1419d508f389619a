// The token: handles, sessions, login and logout, session information, mechanisms and token information.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "TokenFixture.h"

namespace {

using testp11::TokenFixture;

constexpr CK_FLAGS kRO = CKF_SERIAL_SESSION;
constexpr CK_FLAGS kRW = CKF_SERIAL_SESSION | CKF_RW_SESSION;

CK_STATE stateOf(P11Session* session)
{
    CK_SESSION_INFO info{};
    EXPECT_EQ(P11Session_getSessionInfo(session, &info), CKR_OK);
    return info.state;
}

// One handle counter serves sessions and objects: the first session takes 1 and its object takes
// 2. The refused open still uses up 3, so the next session gets 4.
TEST_F(TokenFixture, SessionsAndObjectsShareOneHandleCounterFromOne)
{
    P11Session* first = open();
    EXPECT_EQ(first->handle, 1u);
    EXPECT_EQ(create(first, "a"), 2u);
    P11Session* refused = nullptr;
    // Opening without CKF_SERIAL_SESSION is refused with CKR_SESSION_PARALLEL_NOT_SUPPORTED, and
    // the out pointer stays null. The expectation two lines down shows the refusal still consumed
    // a handle.
    EXPECT_EQ(P11Token_openSession(token, CKF_RW_SESSION, nullptr, nullptr, &refused),
              CKR_SESSION_PARALLEL_NOT_SUPPORTED);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(open()->handle, 4u) << "the refused session used up handle 3";

    // The token is rebuilt inside the test, so `token` is valid again when TearDown destructs it.
    // The new token's counter restarts at 1.
    ASSERT_EQ(P11Token_destruct(&token), CKR_OK);
    ASSERT_EQ(P11Token_construct(&token), CKR_OK);
    EXPECT_EQ(open()->handle, 1u) << "a new token numbers from 1 again";
}

TEST_F(TokenFixture, HandleLookupsAnswerTheRightInvalidCode)
{
    P11Session* session = open();
    const CK_OBJECT_HANDLE object = create(session, "a");
    P11Session* found = nullptr;
    EXPECT_EQ(P11Token_sessionHandleToPointer(token, session->handle, &found), CKR_OK);
    EXPECT_EQ(found, session);
    // A successful sessionHandleToPointer hands out a reference, and it is given back through
    // P11Session_release before `found` is reused.
    P11Session_release(&found);
    // Sessions and objects share one counter, but their handles can't be swapped. An object handle
    // used as a session handle gives CKR_SESSION_HANDLE_INVALID, and a session handle used as an
    // object handle gives CKR_OBJECT_HANDLE_INVALID.
    EXPECT_EQ(P11Token_sessionHandleToPointer(token, object, &found), CKR_SESSION_HANDLE_INVALID);
    P11Obj* obj = nullptr;
    EXPECT_EQ(P11Token_objectHandleToPointer(token, session->handle, &obj), CKR_OBJECT_HANDLE_INVALID);
    // A failed object lookup leaves the pointer null, so there is nothing to release. Unknown
    // handles such as 999 give the same code.
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(P11Token_objectHandleToPointer(token, 999, &obj), CKR_OBJECT_HANDLE_INVALID);
    // An object is found through any session's handle space.
    open();
    EXPECT_EQ(label(object), "a");
}

// Login and logout as one script: each step's result depends on the steps before it.
TEST_F(TokenFixture, LoginStateMachine)
{
    P11Session* rw = open(kRW);
    struct Step {
        const char* what;
        CK_USER_TYPE user; // CKU_SO, CKU_USER, another value, or ~0 for a logout
        CK_RV expected;
    };
    // The logout marker is ~0UL, a value the rows never use as a user type. This lets one table
    // mix logins and logouts.
    const CK_USER_TYPE logout = ~0UL;
    const Step steps[] = {
        {"logout with nobody logged in", logout, CKR_USER_NOT_LOGGED_IN},
        {"context-specific user", CKU_CONTEXT_SPECIFIC, CKR_USER_TYPE_INVALID},
        {"unknown user type", 7, CKR_USER_TYPE_INVALID},
        {"user", CKU_USER, CKR_OK},
        {"user again", CKU_USER, CKR_USER_ALREADY_LOGGED_IN},
        {"security officer while the user is in", CKU_SO, CKR_USER_ANOTHER_ALREADY_LOGGED_IN},
        {"logout", logout, CKR_OK},
        {"security officer", CKU_SO, CKR_OK},
        {"security officer again", CKU_SO, CKR_USER_ALREADY_LOGGED_IN},
        {"user while the security officer is in", CKU_USER, CKR_USER_ANOTHER_ALREADY_LOGGED_IN},
        {"logout of the security officer", logout, CKR_OK},
    };
    CK_UTF8CHAR pin[] = "1234";
    // The rows run in order against one read-write session, and each row's result depends on the
    // state the earlier rows left. Reordering or removing a row changes the codes expected after
    // it.
    for (const Step& step : steps) {
        const CK_RV rv = step.user == logout ? P11Session_logout(rw) : P11Session_login(rw, step.user, pin, 4);
        EXPECT_EQ(rv, step.expected) << step.what;
    }
    // Once a read-only session exists, a security-officer login is refused with
    // CKR_SESSION_READ_ONLY_EXISTS. A null PIN with a nonzero length is CKR_ARGUMENTS_BAD, while
    // other tests log in with a null PIN of length 0.
    open(kRO);
    EXPECT_EQ(P11Session_login(rw, CKU_SO, pin, 4), CKR_SESSION_READ_ONLY_EXISTS);
    EXPECT_EQ(P11Session_login(rw, CKU_USER, nullptr, 4), CKR_ARGUMENTS_BAD);
}

TEST_F(TokenFixture, SessionStateFollowsTheLogin)
{
    P11Session* ro = open(kRO);
    P11Session* rw = open(kRW);
    EXPECT_EQ(stateOf(ro), CKS_RO_PUBLIC_SESSION);
    EXPECT_EQ(stateOf(rw), CKS_RW_PUBLIC_SESSION);
    // Login belongs to the token, not the session. Logging in through the read-only session moves
    // the read-write one to user functions too, and sessions opened later start in that state.
    ASSERT_EQ(P11Session_login(ro, CKU_USER, nullptr, 0), CKR_OK);
    EXPECT_EQ(stateOf(ro), CKS_RO_USER_FUNCTIONS);
    EXPECT_EQ(stateOf(rw), CKS_RW_USER_FUNCTIONS);
    EXPECT_EQ(stateOf(open(kRO)), CKS_RO_USER_FUNCTIONS) << "a session opened while logged in";
    // A logout through a different session than the login still ends it. closeAllSessions then
    // leaves the token with no sessions before the security-officer half starts.
    ASSERT_EQ(P11Session_logout(rw), CKR_OK);
    ASSERT_EQ(P11Token_closeAllSessions(token), CKR_OK);

    rw = open(kRW);
    ASSERT_EQ(P11Session_login(rw, CKU_SO, nullptr, 0), CKR_OK);
    EXPECT_EQ(stateOf(rw), CKS_RW_SO_FUNCTIONS);
    P11Session* refused = nullptr;
    // While the security officer is logged in, a read-only open is refused. A further read-write
    // session opens straight into CKS_RW_SO_FUNCTIONS.
    EXPECT_EQ(P11Token_openSession(token, kRO, nullptr, nullptr, &refused), CKR_SESSION_READ_WRITE_SO_EXISTS);
    EXPECT_EQ(stateOf(open(kRW)), CKS_RW_SO_FUNCTIONS);
}

TEST_F(TokenFixture, LogoutDestroysPrivateSessionObjectsAndTheLastCloseLogsOut)
{
    P11Session* a = open();
    P11Session* b = open();
    // create returns 0 whenever the create flow fails. Here the failure is a private object
    // created with nobody logged in.
    EXPECT_EQ(create(a, "private before login", true), 0u) << "a private object needs a login";
    ASSERT_EQ(P11Session_login(a, CKU_USER, nullptr, 0), CKR_OK);
    const CK_OBJECT_HANDLE secret = create(b, "secret", true);
    const CK_OBJECT_HANDLE plain = create(b, "plain");
    // Session a finds both objects that were created through session b, since session objects are
    // looked up across the token.
    EXPECT_EQ(find(a).size(), 2u);
    // Logging out destroys the private session object, so its handle no longer resolves. The
    // public one survives, and a find then returns it alone.
    ASSERT_EQ(P11Session_logout(a), CKR_OK);
    EXPECT_EQ(label(secret), "<invalid>");
    EXPECT_EQ(label(plain), "plain");
    EXPECT_EQ(find(a), std::vector<CK_OBJECT_HANDLE>{plain});

    ASSERT_EQ(P11Session_login(a, CKU_USER, nullptr, 0), CKR_OK);
    // Both sessions are closed while the user is logged in. Closing the last one logs the user
    // out, so a freshly opened session is public again.
    ASSERT_EQ(P11Session_closeSession(&a), CKR_OK);
    ASSERT_EQ(P11Session_closeSession(&b), CKR_OK);
    EXPECT_EQ(stateOf(open()), CKS_RW_PUBLIC_SESSION) << "closing the last session logged out";
}

TEST_F(TokenFixture, PinFunctionsCheckTheSessionKind)
{
    P11Session* ro = open(kRO);
    P11Session* rw = open(kRW);
    CK_UTF8CHAR pin[] = "1234";
    // initPIN needs a logged-in user and answers CKR_USER_NOT_LOGGED_IN on either kind of session.
    // setPIN is refused only on a read-only session and succeeds on a read-write one without a
    // login.
    EXPECT_EQ(P11Session_initPIN(ro, pin, 4), CKR_USER_NOT_LOGGED_IN);
    EXPECT_EQ(P11Session_initPIN(rw, pin, 4), CKR_USER_NOT_LOGGED_IN);
    EXPECT_EQ(P11Session_setPIN(ro, pin, 4, pin, 4), CKR_SESSION_READ_ONLY);
    EXPECT_EQ(P11Session_setPIN(rw, pin, 4, pin, 4), CKR_OK);
}

TEST_F(TokenFixture, MechanismListFollowsTheLengthProtocol)
{
    CK_ULONG count = 0;
    ASSERT_EQ(P11Token_getMechanismList(token, nullptr, &count), CKR_OK);
    EXPECT_EQ(count, 31u);
    CK_MECHANISM_TYPE list[32];
    std::fill(std::begin(list), std::end(list), 0xDEAD);
    // A count of 30 is one short of the 31 entries. The call gives CKR_BUFFER_TOO_SMALL, writes
    // the needed 31 back into count and copies nothing.
    count = 30;
    EXPECT_EQ(P11Token_getMechanismList(token, list, &count), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 31u);
    EXPECT_EQ(list[0], 0xDEADu) << "nothing copied into a short list";
    // count still holds 31 from the call before, so this call copies exactly 31 entries, from
    // index 0 to 30. Index 31 keeps its fill value.
    ASSERT_EQ(P11Token_getMechanismList(token, list, &count), CKR_OK);
    EXPECT_EQ(list[0], CKM_RSA_PKCS);
    EXPECT_EQ(list[30], CKM_RC4);
    EXPECT_EQ(list[31], 0xDEADu);

    CK_MECHANISM_INFO info{};
    ASSERT_EQ(P11Token_getMechanismInfo(token, CKM_SHA256_RSA_PKCS, &info), CKR_OK);
    EXPECT_EQ(info.ulMinKeySize, 64u);
    EXPECT_EQ(info.ulMaxKeySize, 4096u);
    EXPECT_EQ(info.flags, CKF_HW | CKF_SIGN | CKF_VERIFY);
    EXPECT_EQ(P11Token_getMechanismInfo(token, CKM_SHA224_RSA_PKCS, &info), CKR_MECHANISM_INVALID);
    // A null count pointer gives CKR_ARGUMENTS_BAD even when a list is supplied.
    EXPECT_EQ(P11Token_getMechanismList(token, list, nullptr), CKR_ARGUMENTS_BAD);
}

TEST_F(TokenFixture, TokenInfoIsBlankPaddedAndCountsSessions)
{
    open(kRO);
    open(kRW);
    CK_TOKEN_INFO info;
    // The structure is zeroed first, so any text field the call did not fill would show zeros
    // rather than blanks.
    std::memset(&info, 0, sizeof info);
    ASSERT_EQ(P11Token_getTokenInfo(token, &info), CKR_OK);
    // The text fields are fixed-width and blank-padded with no terminator, so each is compared at
    // its full size. The label is 10 characters plus 22 blanks, 32 in all, and the serial number
    // is right-aligned.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info.label), 32), "fake token" + std::string(22, ' '));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info.model), 16), "Kelvo token     ");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info.serialNumber), 16), "               1");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info.utcTime), 16), std::string(16, ' '));
    EXPECT_EQ(info.flags, 0x40Bu);
    // The two sessions opened above count once each, and only the read-write one adds to
    // ulRwSessionCount.
    EXPECT_EQ(info.ulSessionCount, 2u);
    EXPECT_EQ(info.ulRwSessionCount, 1u);
    EXPECT_EQ(info.ulFreePrivateMemory, CK_UNAVAILABLE_INFORMATION);

    CK_SLOT_INFO slot;
    std::memset(&slot, 0, sizeof slot);
    ASSERT_EQ(P11Token_getSlotInfo(token, &slot), CKR_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(slot.slotDescription), 64), "Kelvo slot" + std::string(54, ' '));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(slot.manufacturerID), 32), "Torvi A/S" + std::string(23, ' '));
    EXPECT_EQ(slot.flags, CKF_TOKEN_PRESENT);
}

TEST_F(TokenFixture, SlotEventsNeverBlock)
{
    CK_SLOT_ID slot = 77;
    // Only CKF_DONT_BLOCK is answered, with CKR_NO_EVENT; a blocking request or any other flag set
    // gives CKR_FUNCTION_FAILED. The slot argument is written in none of these cases.
    EXPECT_EQ(P11Token_waitForSlotEvent(token, CKF_DONT_BLOCK, &slot), CKR_NO_EVENT);
    EXPECT_EQ(P11Token_waitForSlotEvent(token, 0, &slot), CKR_FUNCTION_FAILED);
    EXPECT_EQ(P11Token_waitForSlotEvent(token, 3, &slot), CKR_FUNCTION_FAILED);
    EXPECT_EQ(slot, 77u);
}

// The arguments choose a process-wide locking model. Null arguments are accepted. Supplying only
// some of the four mutex functions, or a non-null pReserved, gives CKR_ARGUMENTS_BAD.
TEST(LockingModel, ArgumentsChooseTheModel)
{
    CK_C_INITIALIZE_ARGS args{};
    EXPECT_EQ(P11_InitializeMutexFuncs(nullptr), CKR_OK);
    args.CreateMutex = I_CreateMutex;
    EXPECT_EQ(P11_InitializeMutexFuncs(&args), CKR_ARGUMENTS_BAD) << "create without the other three";
    args = {};
    args.LockMutex = I_LockMutex;
    EXPECT_EQ(P11_InitializeMutexFuncs(&args), CKR_ARGUMENTS_BAD) << "lock without create";
    args = {};
    int reserved = 0;
    args.pReserved = &reserved;
    EXPECT_EQ(P11_InitializeMutexFuncs(&args), CKR_ARGUMENTS_BAD);

    args = {};
    // With empty arguments there is no locking, and P11Mutex_construct succeeds with a null mutex.
    // With CKF_OS_LOCKING_OK a real mutex is made.
    ASSERT_EQ(P11_InitializeMutexFuncs(&args), CKR_OK);
    P11Mutex mutex = nullptr;
    EXPECT_EQ(P11Mutex_construct(&mutex), CKR_OK);
    EXPECT_EQ(mutex, nullptr) << "no locking: no mutex";
    args.flags = CKF_OS_LOCKING_OK;
    ASSERT_EQ(P11_InitializeMutexFuncs(&args), CKR_OK);
    ASSERT_EQ(P11Mutex_construct(&mutex), CKR_OK);
    EXPECT_NE(mutex, nullptr);
    P11Mutex cookie = nullptr;
    // Locking through a cookie stores the mutex in the cookie, and unlocking clears it. A second
    // unlock on the cleared cookie does nothing and still returns CKR_OK.
    EXPECT_EQ(P11Mutex_lockCookie(mutex, &cookie), CKR_OK);
    EXPECT_EQ(cookie, mutex);
    EXPECT_EQ(P11Mutex_unlockCookie(&cookie), CKR_OK);
    EXPECT_EQ(cookie, nullptr);
    EXPECT_EQ(P11Mutex_unlockCookie(&cookie), CKR_OK) << "an untaken lock is not released";
    EXPECT_EQ(P11Mutex_destruct(&mutex), CKR_OK);
    EXPECT_EQ(mutex, nullptr);
}

} // namespace

#include <unistd.h>

#include "pkcs11/framework/P11KeyGenProgress.h"

namespace {

// This is a CK_NOTIFY that counts its calls through the application pointer given at open. It lets
// the first call go on and cancels from the second call on.
CK_RV cancelOnSecondCall(CK_SESSION_HANDLE, CK_NOTIFICATION event, CK_VOID_PTR application)
{
    int* calls = static_cast<int*>(application);
    EXPECT_EQ(event, CKN_SURRENDER);
    return ++*calls >= 2 ? CKR_CANCEL : CKR_OK;
}

TEST_F(TokenFixture, KeyGenerationProgressAsksTheApplication)
{
    int calls = 0;
    P11Session* session = nullptr;
    // `&calls` is passed as the application pointer, which the token hands back to
    // cancelOnSecondCall on each notification.
    ASSERT_EQ(P11Token_openSession(token, kRW, &calls, cancelOnSecondCall, &session), CKR_OK);
    P11KeyGenProgress progress;
    P11KeyGenProgress_init(&progress, session);
    // Each progress callback asks the application. CKR_OK leaves cancel at 0, while CKR_CANCEL
    // sets cancel to 1 and marks the progress as cancelled.
    progress.record.callback(&progress.record);
    EXPECT_EQ(progress.record.cancel, 0);
    progress.record.callback(&progress.record);
    EXPECT_EQ(progress.record.cancel, 1);
    EXPECT_TRUE(progress.cancelled);
    EXPECT_EQ(calls, 2);
}

// The host application owns standard output and error (pipes, RPC): the module writes nothing there,
// whatever it does and whatever goes wrong.
TEST_F(TokenFixture, NothingReachesStandardOutputOrError)
{
    // Flushing before the redirection keeps output buffered earlier in the test run out of the
    // pipe.
    fflush(stdout);
    fflush(stderr);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    // The original descriptors are saved so that standard output and error can be restored
    // afterwards.
    const int savedOut = dup(1), savedErr = dup(2);
    dup2(pipeEnds[1], 1);
    dup2(pipeEnds[1], 2);

    P11Session* session = open();
    create(session, "x");
    find(session);
    CK_BYTE data[4] = {};
    CK_ULONG length = 0;
    // The calls include failing ones: a sign query with a null buffer, an unknown user type, and a
    // second close of the same session.
    P11Session_sign(session, data, 4, nullptr, &length);
    P11Session_login(session, 9, nullptr, 0);
    P11Session_closeSession(&session);
    P11Session_closeSession(&session);

    // This second flush pushes anything buffered during the calls into the pipe before the
    // descriptors are restored.
    fflush(stdout);
    fflush(stderr);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    close(savedOut);
    close(savedErr);
    // Closing the last write end makes read return 0 at end of file when nothing was written,
    // rather than blocking.
    close(pipeEnds[1]);
    char buffer[64];
    EXPECT_EQ(read(pipeEnds[0], buffer, sizeof buffer), 0);
    close(pipeEnds[0]);
}

} // namespace
