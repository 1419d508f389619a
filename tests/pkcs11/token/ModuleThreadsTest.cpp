// Threads of a host working through the entry points at once, under the module's own locking: sessions,
// objects, finds, digests and random bytes side by side.
#include <string>
#include <thread>
#include <vector>

#include "ModuleFixture.h"

namespace {

using testmodule::ModuleFixture;

// Eight threads each run twenty rounds, so a thread records 1 + 20 × 9 + 1 = 182 codes: the
// session opening, nine codes per round and the closing.
constexpr int kThreads = 8;
constexpr int kRounds = 20;

// One thread's work: every code it meets, for the main thread to check.
std::vector<CK_RV> work(CK_FUNCTION_LIST* p11, int id)
{
    std::vector<CK_RV> codes;
    CK_SESSION_HANDLE session = 0;
    // Each thread opens its own session on slot 0, so no two threads share a find, digest or
    // object state.
    codes.push_back(p11->C_OpenSession(0, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session));
    // The label differs per thread, so a find by label in one thread matches none of the objects
    // the other threads create at the same time.
    const std::string label = "thread " + std::to_string(id);
    CK_OBJECT_CLASS dataClass = CKO_DATA;
    CK_ATTRIBUTE templ[] = {{CKA_CLASS, &dataClass, sizeof dataClass},
                            {CKA_LABEL, const_cast<char*>(label.data()), label.size()}};
    for (int round = 0; round < kRounds; ++round) {
        CK_OBJECT_HANDLE object = 0;
        codes.push_back(p11->C_CreateObject(session, templ, 2, &object));
        CK_OBJECT_HANDLE found[4];
        CK_ULONG count = 0;
        // The search uses only the label entry (templ + 1). Each round destroys its object at the
        // end, so one match means the other threads' objects never matched.
        codes.push_back(p11->C_FindObjectsInit(session, templ + 1, 1));
        codes.push_back(p11->C_FindObjects(session, found, 4, &count));
        // A failed check is recorded as CKR_GENERAL_ERROR so that it lands in the same list the
        // main thread compares against CKR_OK.
        codes.push_back(count == 1 && found[0] == object ? CKR_OK : CKR_GENERAL_ERROR);
        codes.push_back(p11->C_FindObjectsFinal(session));
        CK_MECHANISM sha{CKM_SHA256, nullptr, 0};
        CK_BYTE digest[32];
        CK_ULONG digestLength = sizeof digest;
        codes.push_back(p11->C_DigestInit(session, &sha));
        codes.push_back(p11->C_Digest(session, reinterpret_cast<CK_BYTE*>(const_cast<char*>(label.data())),
                                      label.size(), digest, &digestLength));
        CK_BYTE random[16];
        codes.push_back(p11->C_GenerateRandom(session, random, sizeof random));
        codes.push_back(p11->C_DestroyObject(session, object));
    }
    codes.push_back(p11->C_CloseSession(session));
    return codes;
}

TEST_F(ModuleFixture, ThreadsWorkSideBySide)
{
    // CKF_OS_LOCKING_OK with no mutex callbacks lets the module use the operating system's locks
    // for the concurrent calls below.
    CK_C_INITIALIZE_ARGS osLocking{};
    osLocking.flags = CKF_OS_LOCKING_OK;
    ASSERT_EQ(p11->C_Initialize(&osLocking), CKR_OK);
    std::vector<std::vector<CK_RV>> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] { results[i] = work(p11, i); });
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(i);
        // The expected vector has the same length as the thread's list, so the check holds only
        // when every one of its 182 codes is CKR_OK.
        EXPECT_EQ(results[i], std::vector<CK_RV>(results[i].size(), CKR_OK));
    }
}

} // namespace
