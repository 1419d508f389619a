// The module as a shared library: its exports, its function list, its life cycle within one process and
// across fork(), and its silence on the host's standard streams.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ModuleFixture.h"
#include "support/FifoInPlace.h"
#include "support/TempDir.h"

namespace {

using testmodule::ModuleFixture;

// The v2.20 function list in its order, from our header's one table of functions.
struct ListedFunction {
    // The name as the macro spells it; it serves both as the dlsym lookup key and as an expected
    // export name.
    const char* name;
    // The list's slot, cast to void* so it can be compared with what dlsym returns for the same
    // name.
    void* pointer;
};

// Expands CK_EACH_FUNCTION once per function, so the vector follows the macro's order, and each
// entry pairs the stringised name with the list member of that name.
std::vector<ListedFunction> listedFunctions(const CK_FUNCTION_LIST* list)
{
    return {
#define LISTED(name, params) {#name, reinterpret_cast<void*>(list->name)},
        CK_EACH_FUNCTION(LISTED)
#undef LISTED
    };
}

TEST_F(ModuleFixture, FunctionListIsVersion220AndEachPointerIsTheExportedFunction)
{
    EXPECT_EQ(p11->version.major, 2);
    EXPECT_EQ(p11->version.minor, 20);
    const auto functions = listedFunctions(p11);
    // The count pins the macro's table: an added or dropped entry fails here before any pointer is
    // checked.
    ASSERT_EQ(functions.size(), 68u);
    for (const ListedFunction& f : functions) {
        EXPECT_NE(f.pointer, nullptr) << f.name;
        // Each slot must be the very symbol the module exports under that name, not some other
        // function.
        EXPECT_EQ(f.pointer, dlsym(testmodule::moduleHandle(), f.name)) << f.name;
    }
    CK_FUNCTION_LIST* again = nullptr;
    ASSERT_EQ(p11->C_GetFunctionList(&again), CKR_OK);
    EXPECT_EQ(again, p11) << "every call hands out the same list";
    EXPECT_EQ(p11->C_GetFunctionList(nullptr), CKR_ARGUMENTS_BAD);
}

TEST_F(ModuleFixture, ExportsExactlyTheEntryPoints)
{
    // Lists the dynamic symbols defined in the module; each line splits into address, kind and
    // name.
    FILE* nm = popen("nm -D --defined-only " TORVI_PKCS11_MODULE, "r");
    ASSERT_NE(nm, nullptr);
    std::set<std::string> exported;
    char line[512];
    while (std::fgets(line, sizeof line, nm) != nullptr) {
        std::istringstream fields(line);
        std::string address, kind, name;
        fields >> address >> kind >> name;
        // A line with fewer than three fields leaves the name empty and is passed over.
        if (!name.empty())
            exported.insert(name);
    }
    // A status of 0 means nm ran and exited normally, so an empty set cannot come from a failed
    // run.
    ASSERT_EQ(pclose(nm), 0);
    std::set<std::string> expected;
    for (const ListedFunction& f : listedFunctions(p11))
        expected.insert(f.name);
    // Equality, not inclusion: any extra defined dynamic symbol fails the test as surely as a
    // missing entry point.
    EXPECT_EQ(exported, expected);
}

TEST_F(ModuleFixture, InitializeFinalizeCycles)
{
    // Before any C_Initialize, C_Finalize refuses rather than succeeding.
    EXPECT_EQ(p11->C_Finalize(nullptr), CKR_CRYPTOKI_NOT_INITIALIZED);
    initialize();
    const CK_SESSION_HANDLE first = openSession();
    EXPECT_EQ(p11->C_Initialize(nullptr), CKR_CRYPTOKI_ALREADY_INITIALIZED);
    CK_SESSION_INFO info;
    EXPECT_EQ(p11->C_GetSessionInfo(first, &info), CKR_OK) << "a refused second C_Initialize keeps the token";
    // A second session of the old token, so that the equality below shows numbering starting over
    // rather than continuing.
    openSession();

    ASSERT_EQ(p11->C_Finalize(nullptr), CKR_OK);
    EXPECT_EQ(p11->C_GetSessionInfo(first, &info), CKR_CRYPTOKI_NOT_INITIALIZED);
    CK_FUNCTION_LIST* list = nullptr;
    EXPECT_EQ(p11->C_GetFunctionList(&list), CKR_OK) << "the list outlives C_Finalize";

    CK_C_INITIALIZE_ARGS osLocking{};
    osLocking.flags = CKF_OS_LOCKING_OK;
    ASSERT_EQ(p11->C_Initialize(&osLocking), CKR_OK);
    // The new token's first session gets the same handle as the old token's first one.
    EXPECT_EQ(openSession(), first) << "a new token numbers its sessions afresh";
    CK_ULONG count = 0;
    EXPECT_EQ(p11->C_GetSessionInfo(first, &info), CKR_OK);
    // With only present tokens counted, exactly one slot is reported.
    EXPECT_EQ(p11->C_GetSlotList(CK_TRUE, nullptr, &count), CKR_OK);
    EXPECT_EQ(count, 1u);
}

TEST_F(ModuleFixture, InitializeArgumentsAreChecked)
{
    CK_C_INITIALIZE_ARGS reserved{};
    int something = 0;
    reserved.pReserved = &something;
    // A non-null pReserved alone is enough to refuse the arguments.
    EXPECT_EQ(p11->C_Initialize(&reserved), CKR_ARGUMENTS_BAD);
    CK_C_INITIALIZE_ARGS incomplete{};
    // Only CreateMutex is set and the other three callbacks stay null, a partial set that is
    // refused.
    incomplete.CreateMutex = [](CK_VOID_PTR_PTR) -> CK_RV { return CKR_OK; };
    EXPECT_EQ(p11->C_Initialize(&incomplete), CKR_ARGUMENTS_BAD);
    CK_INFO info;
    EXPECT_EQ(p11->C_GetInfo(&info), CKR_CRYPTOKI_NOT_INITIALIZED) << "a refused C_Initialize initialises nothing";
}

TEST_F(ModuleFixture, ConcurrentInitializeCallsAreSerialised)
{
    CK_C_INITIALIZE_ARGS osLocking{};
    osLocking.flags = CKF_OS_LOCKING_OK;
    std::vector<CK_RV> results(8);
    std::vector<std::thread> threads;
    for (CK_RV& rv : results)
        threads.emplace_back([&] { rv = p11->C_Initialize(&osLocking); });
    for (std::thread& t : threads)
        t.join();
    int ok = 0;
    for (CK_RV rv : results) {
        ok += rv == CKR_OK;
        EXPECT_TRUE(rv == CKR_OK || rv == CKR_CRYPTOKI_ALREADY_INITIALIZED) << rv;
    }
    // Exactly one of the eight racing calls initialises; the rest see the library already up.
    EXPECT_EQ(ok, 1);
}

// PKCS#11 v2.20 section 6.6.1: a forked child starts with C_Initialize, and gets a token of its own.
TEST_F(ModuleFixture, ForkedChildInitialisesAfresh)
{
    CK_C_INITIALIZE_ARGS osLocking{};
    osLocking.flags = CKF_OS_LOCKING_OK;
    ASSERT_EQ(p11->C_Initialize(&osLocking), CKR_OK);
    const CK_SESSION_HANDLE parentSession = openSession();
    CK_BYTE parentBytes[32];
    // The parent's token is in use before the fork, so the child inherits an initialised state.
    ASSERT_EQ(p11->C_GenerateRandom(parentSession, parentBytes, sizeof parentBytes), CKR_OK);

    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Codes as the child's exit status: 0 only when every step answers as expected.
        CK_INFO info;
        // Even though the parent initialised the library, the child must see it uninitialised.
        int status = p11->C_GetInfo(&info) == CKR_CRYPTOKI_NOT_INITIALIZED ? 0 : 10;
        if (status == 0 && p11->C_Initialize(&osLocking) != CKR_OK)
            status = 11;
        CK_SESSION_HANDLE session = 0;
        if (status == 0 && p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK)
            status = 12;
        CK_BYTE bytes[32] = {};
        if (status == 0 && p11->C_GenerateRandom(session, bytes, sizeof bytes) != CKR_OK)
            status = 13;
        if (status == 0 && write(channel[1], bytes, sizeof bytes) != static_cast<ssize_t>(sizeof bytes))
            status = 14;
        if (status == 0 && p11->C_Finalize(nullptr) != CKR_OK)
            status = 15;
        // _exit ends the child without running the test framework's remaining steps or static
        // destructors.
        _exit(status);
    }
    // Closing the parent's write end lets read return 0 if the child exits without writing, which
    // the size check then catches.
    close(channel[1]);
    CK_BYTE childBytes[32] = {};
    const ssize_t got = read(channel[0], childBytes, sizeof childBytes);
    close(channel[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof childBytes));

    // The parent's session still works after the child's own C_Finalize.
    CK_BYTE nextParentBytes[32];
    ASSERT_EQ(p11->C_GenerateRandom(parentSession, nextParentBytes, sizeof nextParentBytes), CKR_OK)
        << "the parent's token is untouched by the child";
    // The bytes the child drew must differ from the parent's next draw.
    EXPECT_NE(std::string(childBytes, childBytes + 32), std::string(nextParentBytes, nextParentBytes + 32))
        << "the child never repeats its parent's random bytes";
}

// A settings file that is a FIFO or a directory never stops the host: the start, the token's object search
// and the end all go on as without a file.
TEST_F(ModuleFixture, ASettingsFileThatIsNoRegularFileBlocksNothing)
{
    const std::string settings = std::string(std::getenv("XDG_CONFIG_HOME")) + "/Borvelantric/Kelvo.ini";
    const auto useTheToken = [this] {
        ASSERT_EQ(p11->C_Initialize(nullptr), CKR_OK);
        const CK_SESSION_HANDLE session = openSession(CKF_SERIAL_SESSION);
        ASSERT_EQ(p11->C_FindObjectsInit(session, nullptr, 0), CKR_OK);
        CK_OBJECT_HANDLE found[8];
        CK_ULONG count = 0;
        EXPECT_EQ(p11->C_FindObjects(session, found, 8, &count), CKR_OK);
        EXPECT_EQ(p11->C_FindObjectsFinal(session), CKR_OK);
        EXPECT_EQ(p11->C_Finalize(nullptr), CKR_OK);
    };
    {
        // The FIFO exists only within this scope, so the directory case below can take the same
        // path.
        testsupport::FifoInPlace fifo(settings);
        EXPECT_TRUE(fifo.finishes(useTheToken)) << "the module waited on a FIFO";
    }
    // mkdir fails if anything is still at the path, so this also shows the FIFO was removed.
    ASSERT_EQ(mkdir(settings.c_str(), 0700), 0);
    useTheToken();
    // Leaves no directory behind for later tests that read the settings.
    rmdir(settings.c_str());
}

// Hosts use their standard streams as channels (pipes, RPC): the module writes nothing to them, also when
// calls fail.
TEST_F(ModuleFixture, WritesNothingToStandardOutputOrError)
{
    testsupport::TempDir dir;
    const std::string captured = dir.file("streams");
    // Flushing before the redirect keeps earlier buffered output out of the captured file.
    std::fflush(stdout);
    std::fflush(stderr);
    // Copies of the original descriptors, used below to put the streams back.
    const int savedOut = dup(1), savedErr = dup(2);
    FILE* sink = std::fopen(captured.c_str(), "w");
    ASSERT_NE(sink, nullptr);
    // Both streams go to the same file, so a single empty check covers both.
    dup2(fileno(sink), 1);
    dup2(fileno(sink), 2);

    CK_INFO info;
    p11->C_GetInfo(&info);
    p11->C_Initialize(nullptr);
    // A second C_Initialize is refused, exercising a failing path.
    p11->C_Initialize(nullptr);
    const CK_SESSION_HANDLE session = openSession();
    // A null argument, an SO login with no PIN and a close of session handle 0 all fail, and none
    // of them may print.
    p11->C_GetInfo(nullptr);
    p11->C_Login(session, CKU_SO, nullptr, 0);
    CK_MECHANISM sha{CKM_SHA256, nullptr, 0};
    p11->C_DigestInit(session, &sha);
    CK_BYTE digest[32];
    CK_ULONG length = sizeof digest;
    CK_BYTE data[] = "abc";
    p11->C_Digest(session, data, 3, digest, &length);
    p11->C_CloseSession(0);
    p11->C_Finalize(nullptr);

    // Output still in stdio's buffers is pushed into the file before the descriptors are restored.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    close(savedOut);
    close(savedErr);
    std::fclose(sink);
    std::ifstream in(captured);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Any byte written by the module during the calls above would show up here.
    EXPECT_EQ(written, "");
}

} // namespace
