// One table of entry point, library state and bad argument against the code the caller sees. No row may
// crash: every pointer is checked before it is read.
#include <functional>
#include <string>
#include <vector>

#include "ModuleFixture.h"

namespace {

using testmodule::ModuleFixture;

// Uninitialised rows call a library with no C_Initialize; initialised rows first get a fresh
// initialise, a session and a data object.
enum class State { Uninitialised, Initialised };

// What a row's call may use: an open read-write session and a session data object in it.
struct Handles {
    // Stays 0 in uninitialised rows; the test loop fills it before an initialised row runs.
    CK_SESSION_HANDLE session = 0;
    // A data object created in that session, for rows that need a real object beside a bad
    // argument.
    CK_OBJECT_HANDLE object = 0;
};

// The loop opens one session and makes one object per row, and the rows expect these numbers to
// name neither.
constexpr CK_SESSION_HANDLE kUnknownSession = 999;
constexpr CK_OBJECT_HANDLE kUnknownObject = 998;

// One case of the table: a label for the trace, the state to set up, the call, and the code it
// must return.
struct Row {
    // Shown by SCOPED_TRACE with the state appended.
    const char* what;
    // Chooses only the setup; the call itself decides which argument is bad.
    State state;
    // Receives the loaded function list and the row's handles. The lambdas capture nothing and
    // reach the buffers below as namespace variables.
    std::function<CK_RV(CK_FUNCTION_LIST*, const Handles&)> call;
    // Compared exactly with the return value, so where several arguments are wrong a row fixes
    // which check must win.
    CK_RV expected;
};

// Namespace-scope buffers and out-parameters shared by all rows, so capture-free lambdas can point
// into them; their contents are never checked.
CK_BYTE data[] = "abc";
CK_BYTE out[64];
// Reset to sizeof out before each row, since a row may leave another value in it.
CK_ULONG outLen = sizeof out;
// A non-null mechanism for every row that needs one, so that only the argument under test is bad.
CK_MECHANISM rsa{CKM_RSA_PKCS, nullptr, 0};
CK_OBJECT_CLASS dataClass = CKO_DATA;
// A one-attribute template that makes a plain data object. It creates handles.object and serves as
// a well-formed template in rows that test another argument.
CK_ATTRIBUTE dataTemplate[] = {{CKA_CLASS, &dataClass, sizeof dataClass}};
// Out-parameters for new handles; nothing reads them back.
CK_OBJECT_HANDLE newHandle, otherHandle;
CK_SLOT_ID slot;
CK_ULONG count;
CK_INFO info;
CK_SLOT_INFO slotInfo;
CK_SESSION_INFO sessionInfo;
CK_MECHANISM_INFO mechanismInfo;
// Label buffer for C_InitToken, 32 bytes like the token label field.
CK_UTF8CHAR label[32];

// The functions that refuse in every state, with their codes.
std::vector<Row> refusingRows(State state)
{
    // Each function here is refused outright, so the arguments are whatever compiles, null
    // pointers included; rows() adds this list once per state.
    const CK_RV unsupported = CKR_FUNCTION_NOT_SUPPORTED;
    // Seven rows expect CKR_FUNCTION_NOT_SUPPORTED and the last two expect
    // CKR_FUNCTION_NOT_PARALLEL, in both states. This means these refusals come ahead of the
    // initialisation check.
    return {
        {"C_GetOperationState", state, [](auto* p, auto& h) { return p->C_GetOperationState(h.session, out, &outLen); }, unsupported},
        {"C_SetOperationState", state, [](auto* p, auto& h) { return p->C_SetOperationState(h.session, out, 4, 0, 0); }, unsupported},
        {"C_GetObjectSize", state, [](auto* p, auto& h) { return p->C_GetObjectSize(h.session, h.object, nullptr); }, unsupported},
        {"C_DigestEncryptUpdate", state, [](auto* p, auto& h) { return p->C_DigestEncryptUpdate(h.session, nullptr, 4, nullptr, nullptr); }, unsupported},
        {"C_DecryptDigestUpdate", state, [](auto* p, auto& h) { return p->C_DecryptDigestUpdate(h.session, nullptr, 4, nullptr, nullptr); }, unsupported},
        {"C_SignEncryptUpdate", state, [](auto* p, auto& h) { return p->C_SignEncryptUpdate(h.session, nullptr, 4, nullptr, nullptr); }, unsupported},
        {"C_DecryptVerifyUpdate", state, [](auto* p, auto& h) { return p->C_DecryptVerifyUpdate(h.session, nullptr, 4, nullptr, nullptr); }, unsupported},
        {"C_GetFunctionStatus", state, [](auto* p, auto& h) { return p->C_GetFunctionStatus(h.session); }, CKR_FUNCTION_NOT_PARALLEL},
        {"C_CancelFunction", state, [](auto* p, auto& h) { return p->C_CancelFunction(h.session); }, CKR_FUNCTION_NOT_PARALLEL},
    };
}

// Builds the full table: the fixed rows below, then the nine refusing rows for each of the two
// states, 18 more.
std::vector<Row> rows()
{
    // Short names keep each row on one line.
    const State U = State::Uninitialised;
    const State I = State::Initialised;
    // Some rows pin the order of checks. C_GetInfo(NULL) and C_Finalize with a reserved pointer
    // answer CKR_ARGUMENTS_BAD even uninitialised. C_SeedRandom with a null seed and an unknown
    // session also answers CKR_ARGUMENTS_BAD, while C_DestroyObject and C_SignInit with an unknown
    // session answer the session code. A null seed of length 0 is accepted, and a blocking
    // C_WaitForSlotEvent fails instead of waiting.
    std::vector<Row> table = {
        // Before C_Initialize only the argument checks that precede the state test answer otherwise.
        {"C_GetInfo(NULL) first", U, [](auto* p, auto&) { return p->C_GetInfo(nullptr); }, CKR_ARGUMENTS_BAD},
        {"C_GetInfo", U, [](auto* p, auto&) { return p->C_GetInfo(&info); }, CKR_CRYPTOKI_NOT_INITIALIZED},
        {"C_Finalize(reserved) first", U, [](auto* p, auto&) { return p->C_Finalize(&count); }, CKR_ARGUMENTS_BAD},
        {"C_GetSlotList", U, [](auto* p, auto&) { return p->C_GetSlotList(CK_TRUE, nullptr, &count); }, CKR_CRYPTOKI_NOT_INITIALIZED},
        {"C_GetSlotInfo(0, NULL)", U, [](auto* p, auto&) { return p->C_GetSlotInfo(0, nullptr); }, CKR_CRYPTOKI_NOT_INITIALIZED},
        {"C_OpenSession", U, [](auto* p, auto&) { return p->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &newHandle); }, CKR_CRYPTOKI_NOT_INITIALIZED},
        {"C_EncryptUpdate", U, [](auto* p, auto&) { return p->C_EncryptUpdate(1, data, 3, out, &outLen); }, CKR_CRYPTOKI_NOT_INITIALIZED},
        {"C_FindObjectsInit", U, [](auto* p, auto&) { return p->C_FindObjectsInit(1, nullptr, 0); }, CKR_CRYPTOKI_NOT_INITIALIZED},
        {"C_SeedRandom(NULL, 5)", U, [](auto* p, auto&) { return p->C_SeedRandom(1, nullptr, 5); }, CKR_CRYPTOKI_NOT_INITIALIZED},
        {"C_WaitForSlotEvent", U, [](auto* p, auto&) { return p->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr); }, CKR_CRYPTOKI_NOT_INITIALIZED},
        {"C_GetAttributeValue", U, [](auto* p, auto&) { return p->C_GetAttributeValue(1, 1, nullptr, 0); }, CKR_CRYPTOKI_NOT_INITIALIZED},

        // Library, slot and token functions.
        {"C_Finalize(reserved)", I, [](auto* p, auto&) { return p->C_Finalize(&count); }, CKR_ARGUMENTS_BAD},
        {"C_GetSlotList(NULL count)", I, [](auto* p, auto&) { return p->C_GetSlotList(CK_TRUE, &slot, nullptr); }, CKR_ARGUMENTS_BAD},
        {"C_GetSlotInfo(1, NULL)", I, [](auto* p, auto&) { return p->C_GetSlotInfo(1, nullptr); }, CKR_ARGUMENTS_BAD},
        {"C_GetSlotInfo(1)", I, [](auto* p, auto&) { return p->C_GetSlotInfo(1, &slotInfo); }, CKR_SLOT_ID_INVALID},
        {"C_GetTokenInfo(0, NULL)", I, [](auto* p, auto&) { return p->C_GetTokenInfo(0, nullptr); }, CKR_ARGUMENTS_BAD},
        {"C_GetMechanismList(NULL count)", I, [](auto* p, auto&) { return p->C_GetMechanismList(0, nullptr, nullptr); }, CKR_ARGUMENTS_BAD},
        {"C_GetMechanismList(1)", I, [](auto* p, auto&) { return p->C_GetMechanismList(1, nullptr, &count); }, CKR_SLOT_ID_INVALID},
        {"C_GetMechanismInfo(NULL)", I, [](auto* p, auto&) { return p->C_GetMechanismInfo(0, CKM_RSA_PKCS, nullptr); }, CKR_ARGUMENTS_BAD},
        {"C_GetMechanismInfo(1)", I, [](auto* p, auto&) { return p->C_GetMechanismInfo(1, CKM_RSA_PKCS, &mechanismInfo); }, CKR_SLOT_ID_INVALID},
        {"C_InitToken(1)", I, [](auto* p, auto&) { return p->C_InitToken(1, nullptr, 0, label); }, CKR_SLOT_ID_INVALID},
        {"C_InitToken(NULL label)", I, [](auto* p, auto&) { return p->C_InitToken(0, nullptr, 0, nullptr); }, CKR_ARGUMENTS_BAD},
        {"C_WaitForSlotEvent(don't block)", I, [](auto* p, auto&) { return p->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr); }, CKR_NO_EVENT},
        {"C_WaitForSlotEvent(block)", I, [](auto* p, auto&) { return p->C_WaitForSlotEvent(0, nullptr, nullptr); }, CKR_FUNCTION_FAILED},

        // Sessions and login.
        {"C_OpenSession(NULL handle)", I, [](auto* p, auto&) { return p->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, nullptr); }, CKR_ARGUMENTS_BAD},
        {"C_OpenSession(1)", I, [](auto* p, auto&) { return p->C_OpenSession(1, CKF_SERIAL_SESSION, nullptr, nullptr, &newHandle); }, CKR_SLOT_ID_INVALID},
        {"C_CloseAllSessions(1)", I, [](auto* p, auto&) { return p->C_CloseAllSessions(1); }, CKR_SLOT_ID_INVALID},
        {"C_CloseSession(unknown)", I, [](auto* p, auto&) { return p->C_CloseSession(kUnknownSession); }, CKR_SESSION_HANDLE_INVALID},
        {"C_GetSessionInfo(NULL)", I, [](auto* p, auto& h) { return p->C_GetSessionInfo(h.session, nullptr); }, CKR_ARGUMENTS_BAD},
        {"C_GetSessionInfo(unknown)", I, [](auto* p, auto&) { return p->C_GetSessionInfo(kUnknownSession, &sessionInfo); }, CKR_SESSION_HANDLE_INVALID},
        {"C_Login(bad user type)", I, [](auto* p, auto& h) { return p->C_Login(h.session, 7, nullptr, 0); }, CKR_USER_TYPE_INVALID},
        {"C_Login(NULL PIN, length 4)", I, [](auto* p, auto& h) { return p->C_Login(h.session, CKU_USER, nullptr, 4); }, CKR_ARGUMENTS_BAD},
        {"C_InitPIN(NULL PIN, length 4)", I, [](auto* p, auto& h) { return p->C_InitPIN(h.session, nullptr, 4); }, CKR_ARGUMENTS_BAD},
        {"C_SetPIN(NULL old PIN, length 4)", I, [](auto* p, auto& h) { return p->C_SetPIN(h.session, nullptr, 4, nullptr, 0); }, CKR_ARGUMENTS_BAD},

        // Objects.
        {"C_CreateObject(NULL template, count 1)", I, [](auto* p, auto& h) { return p->C_CreateObject(h.session, nullptr, 1, &newHandle); }, CKR_ARGUMENTS_BAD},
        {"C_CreateObject(NULL handle)", I, [](auto* p, auto& h) { return p->C_CreateObject(h.session, dataTemplate, 1, nullptr); }, CKR_ARGUMENTS_BAD},
        {"C_CreateObject(unknown session)", I, [](auto* p, auto&) { return p->C_CreateObject(kUnknownSession, dataTemplate, 1, &newHandle); }, CKR_SESSION_HANDLE_INVALID},
        {"C_CopyObject(unknown object)", I, [](auto* p, auto& h) { return p->C_CopyObject(h.session, kUnknownObject, nullptr, 0, &newHandle); }, CKR_OBJECT_HANDLE_INVALID},
        {"C_CopyObject(NULL handle)", I, [](auto* p, auto& h) { return p->C_CopyObject(h.session, h.object, nullptr, 0, nullptr); }, CKR_ARGUMENTS_BAD},
        {"C_DestroyObject(unknown object)", I, [](auto* p, auto& h) { return p->C_DestroyObject(h.session, kUnknownObject); }, CKR_OBJECT_HANDLE_INVALID},
        {"C_DestroyObject(unknown session first)", I, [](auto* p, auto&) { return p->C_DestroyObject(kUnknownSession, kUnknownObject); }, CKR_SESSION_HANDLE_INVALID},
        {"C_GetAttributeValue(NULL template, count 1)", I, [](auto* p, auto& h) { return p->C_GetAttributeValue(h.session, h.object, nullptr, 1); }, CKR_ARGUMENTS_BAD},
        {"C_GetAttributeValue(unknown session)", I, [](auto* p, auto& h) { return p->C_GetAttributeValue(kUnknownSession, h.object, dataTemplate, 1); }, CKR_SESSION_HANDLE_INVALID},
        {"C_SetAttributeValue(unknown session)", I, [](auto* p, auto& h) { return p->C_SetAttributeValue(kUnknownSession, h.object, nullptr, 0); }, CKR_SESSION_HANDLE_INVALID},
        {"C_GetAttributeValue(unknown object)", I, [](auto* p, auto& h) { return p->C_GetAttributeValue(h.session, kUnknownObject, dataTemplate, 1); }, CKR_OBJECT_HANDLE_INVALID},
        {"C_SetAttributeValue(NULL template, count 1)", I, [](auto* p, auto& h) { return p->C_SetAttributeValue(h.session, h.object, nullptr, 1); }, CKR_ARGUMENTS_BAD},
        {"C_FindObjectsInit(session 0)", I, [](auto* p, auto&) { return p->C_FindObjectsInit(0, nullptr, 0); }, CKR_SESSION_HANDLE_INVALID},
        {"C_FindObjectsInit(NULL template, count 1)", I, [](auto* p, auto& h) { return p->C_FindObjectsInit(h.session, nullptr, 1); }, CKR_ARGUMENTS_BAD},
        {"C_FindObjects(NULL count)", I, [](auto* p, auto& h) { return p->C_FindObjects(h.session, &newHandle, 1, nullptr); }, CKR_ARGUMENTS_BAD},
        {"C_FindObjects(NULL handles, max 4)", I, [](auto* p, auto& h) { return p->C_FindObjects(h.session, nullptr, 4, &count); }, CKR_ARGUMENTS_BAD},

        // Key lookups: the key parameter's own code; the session is resolved first.
        {"C_SignInit(unknown key)", I, [](auto* p, auto& h) { return p->C_SignInit(h.session, &rsa, kUnknownObject); }, CKR_KEY_HANDLE_INVALID},
        {"C_SignInit(unknown session first)", I, [](auto* p, auto&) { return p->C_SignInit(kUnknownSession, &rsa, kUnknownObject); }, CKR_SESSION_HANDLE_INVALID},
        {"C_EncryptInit(unknown key)", I, [](auto* p, auto& h) { return p->C_EncryptInit(h.session, &rsa, kUnknownObject); }, CKR_KEY_HANDLE_INVALID},
        {"C_EncryptInit(NULL mechanism)", I, [](auto* p, auto& h) { return p->C_EncryptInit(h.session, nullptr, h.object); }, CKR_ARGUMENTS_BAD},
        {"C_DecryptInit(unknown key)", I, [](auto* p, auto& h) { return p->C_DecryptInit(h.session, &rsa, kUnknownObject); }, CKR_KEY_HANDLE_INVALID},
        {"C_VerifyInit(unknown key)", I, [](auto* p, auto& h) { return p->C_VerifyInit(h.session, &rsa, kUnknownObject); }, CKR_KEY_HANDLE_INVALID},
        {"C_SignRecoverInit(unknown key)", I, [](auto* p, auto& h) { return p->C_SignRecoverInit(h.session, &rsa, kUnknownObject); }, CKR_KEY_HANDLE_INVALID},
        {"C_VerifyRecoverInit(unknown key)", I, [](auto* p, auto& h) { return p->C_VerifyRecoverInit(h.session, &rsa, kUnknownObject); }, CKR_KEY_HANDLE_INVALID},
        {"C_DigestKey(unknown key)", I, [](auto* p, auto& h) { return p->C_DigestKey(h.session, kUnknownObject); }, CKR_KEY_HANDLE_INVALID},
        {"C_WrapKey(both unknown)", I, [](auto* p, auto& h) { return p->C_WrapKey(h.session, &rsa, kUnknownObject, kUnknownObject, out, &outLen); }, CKR_WRAPPING_KEY_HANDLE_INVALID},
        {"C_WrapKey(unknown key)", I, [](auto* p, auto& h) { return p->C_WrapKey(h.session, &rsa, h.object, kUnknownObject, out, &outLen); }, CKR_KEY_HANDLE_INVALID},
        {"C_WrapKey(NULL length)", I, [](auto* p, auto& h) { return p->C_WrapKey(h.session, &rsa, h.object, h.object, out, nullptr); }, CKR_ARGUMENTS_BAD},
        {"C_UnwrapKey(unknown key)", I, [](auto* p, auto& h) { return p->C_UnwrapKey(h.session, &rsa, kUnknownObject, data, 3, nullptr, 0, &newHandle); }, CKR_UNWRAPPING_KEY_HANDLE_INVALID},
        {"C_UnwrapKey(NULL handle)", I, [](auto* p, auto& h) { return p->C_UnwrapKey(h.session, &rsa, h.object, data, 3, nullptr, 0, nullptr); }, CKR_ARGUMENTS_BAD},
        {"C_DeriveKey(unknown key)", I, [](auto* p, auto& h) { return p->C_DeriveKey(h.session, &rsa, kUnknownObject, nullptr, 0, &newHandle); }, CKR_KEY_HANDLE_INVALID},
        {"C_DeriveKey(NULL mechanism)", I, [](auto* p, auto& h) { return p->C_DeriveKey(h.session, nullptr, h.object, nullptr, 0, &newHandle); }, CKR_ARGUMENTS_BAD},
        {"C_GenerateKey(NULL mechanism)", I, [](auto* p, auto& h) { return p->C_GenerateKey(h.session, nullptr, nullptr, 0, &newHandle); }, CKR_ARGUMENTS_BAD},
        {"C_GenerateKey(NULL handle)", I, [](auto* p, auto& h) { return p->C_GenerateKey(h.session, &rsa, nullptr, 0, nullptr); }, CKR_ARGUMENTS_BAD},
        {"C_GenerateKeyPair(NULL handles)", I, [](auto* p, auto& h) { return p->C_GenerateKeyPair(h.session, &rsa, nullptr, 0, nullptr, 0, nullptr, &otherHandle); }, CKR_ARGUMENTS_BAD},
        {"C_GenerateKeyPair(NULL template, count 2)", I, [](auto* p, auto& h) { return p->C_GenerateKeyPair(h.session, &rsa, nullptr, 2, nullptr, 0, &newHandle, &otherHandle); }, CKR_ARGUMENTS_BAD},

        // Cryptographic steps: pointers first, then the operation state.
        {"C_DigestInit(NULL mechanism)", I, [](auto* p, auto& h) { return p->C_DigestInit(h.session, nullptr); }, CKR_ARGUMENTS_BAD},
        {"C_Digest(NULL length)", I, [](auto* p, auto& h) { return p->C_Digest(h.session, data, 3, out, nullptr); }, CKR_ARGUMENTS_BAD},
        {"C_Digest(NULL data, length 3)", I, [](auto* p, auto& h) { return p->C_Digest(h.session, nullptr, 3, out, &outLen); }, CKR_ARGUMENTS_BAD},
        {"C_Digest(not initialised)", I, [](auto* p, auto& h) { return p->C_Digest(h.session, data, 3, out, &outLen); }, CKR_OPERATION_NOT_INITIALIZED},
        {"C_DigestUpdate(NULL part, length 3)", I, [](auto* p, auto& h) { return p->C_DigestUpdate(h.session, nullptr, 3); }, CKR_ARGUMENTS_BAD},
        {"C_DigestFinal(NULL length)", I, [](auto* p, auto& h) { return p->C_DigestFinal(h.session, out, nullptr); }, CKR_ARGUMENTS_BAD},
        {"C_Encrypt(NULL data, length 5)", I, [](auto* p, auto& h) { return p->C_Encrypt(h.session, nullptr, 5, out, &outLen); }, CKR_ARGUMENTS_BAD},
        {"C_EncryptUpdate(not initialised)", I, [](auto* p, auto& h) { return p->C_EncryptUpdate(h.session, data, 3, out, &outLen); }, CKR_OPERATION_NOT_INITIALIZED},
        {"C_EncryptFinal(NULL length)", I, [](auto* p, auto& h) { return p->C_EncryptFinal(h.session, out, nullptr); }, CKR_ARGUMENTS_BAD},
        {"C_Decrypt(NULL length)", I, [](auto* p, auto& h) { return p->C_Decrypt(h.session, data, 3, out, nullptr); }, CKR_ARGUMENTS_BAD},
        {"C_DecryptUpdate(NULL length)", I, [](auto* p, auto& h) { return p->C_DecryptUpdate(h.session, data, 3, out, nullptr); }, CKR_ARGUMENTS_BAD},
        {"C_DecryptFinal(NULL length)", I, [](auto* p, auto& h) { return p->C_DecryptFinal(h.session, out, nullptr); }, CKR_ARGUMENTS_BAD},
        {"C_Sign(NULL length)", I, [](auto* p, auto& h) { return p->C_Sign(h.session, data, 3, out, nullptr); }, CKR_ARGUMENTS_BAD},
        {"C_SignUpdate(NULL part, length 3)", I, [](auto* p, auto& h) { return p->C_SignUpdate(h.session, nullptr, 3); }, CKR_ARGUMENTS_BAD},
        {"C_SignFinal(NULL length)", I, [](auto* p, auto& h) { return p->C_SignFinal(h.session, nullptr, nullptr); }, CKR_ARGUMENTS_BAD},
        {"C_SignRecover(NULL length)", I, [](auto* p, auto& h) { return p->C_SignRecover(h.session, data, 3, out, nullptr); }, CKR_ARGUMENTS_BAD},
        {"C_Verify(NULL signature, length 4)", I, [](auto* p, auto& h) { return p->C_Verify(h.session, data, 3, nullptr, 4); }, CKR_ARGUMENTS_BAD},
        {"C_VerifyUpdate(NULL part, length 3)", I, [](auto* p, auto& h) { return p->C_VerifyUpdate(h.session, nullptr, 3); }, CKR_ARGUMENTS_BAD},
        {"C_VerifyFinal(NULL signature, length 4)", I, [](auto* p, auto& h) { return p->C_VerifyFinal(h.session, nullptr, 4); }, CKR_ARGUMENTS_BAD},
        {"C_VerifyRecover(NULL length)", I, [](auto* p, auto& h) { return p->C_VerifyRecover(h.session, data, 3, out, nullptr); }, CKR_ARGUMENTS_BAD},
        {"C_SeedRandom(NULL seed, length 5)", I, [](auto* p, auto& h) { return p->C_SeedRandom(h.session, nullptr, 5); }, CKR_ARGUMENTS_BAD},
        {"C_SeedRandom(NULL seed, length 5, unknown session)", I, [](auto* p, auto&) { return p->C_SeedRandom(kUnknownSession, nullptr, 5); }, CKR_ARGUMENTS_BAD},
        {"C_SeedRandom(NULL seed, length 0)", I, [](auto* p, auto& h) { return p->C_SeedRandom(h.session, nullptr, 0); }, CKR_OK},
        {"C_GenerateRandom(NULL buffer, length 4)", I, [](auto* p, auto& h) { return p->C_GenerateRandom(h.session, nullptr, 4); }, CKR_ARGUMENTS_BAD},
    };
    // Uninitialised first, then initialised; this order only shapes the trace, since the library
    // is finalised after each row.
    for (State state : {U, I}) {
        const auto refusing = refusingRows(state);
        table.insert(table.end(), refusing.begin(), refusing.end());
    }
    return table;
}

// Runs every row from its own start: the library is finalised after each one, so no row sees
// another's session, object or operation state.
TEST_F(ModuleFixture, EveryEntryPointAnswersBadArgumentsAndStatesWithItsCode)
{
    // rows() builds the table afresh; the lambdas hold no state, so the rows do not depend on
    // their order.
    for (const Row& row : rows()) {
        // The label plus the state identifies a failing row, since the refusing rows appear under
        // the same name in both states.
        SCOPED_TRACE(std::string(row.what) + (row.state == State::Initialised ? ", initialised" : ", uninitialised"));
        Handles handles;
        // Uninitialised rows call straight into the module with both handles still 0.
        if (row.state == State::Initialised) {
            initialize();
            // This session is what h.session means inside the rows.
            handles.session = openSession();
            // An ASSERT failure here ends the whole test, not only this row, since every row runs
            // inside one test.
            ASSERT_EQ(p11->C_CreateObject(handles.session, dataTemplate, 1, &handles.object), CKR_OK);
        }
        // A row that reports a length through outLen may change it, so each row starts with the
        // full 64.
        outLen = sizeof out;
        // Only the return code is compared; no output buffer or later state is checked.
        EXPECT_EQ(row.call(p11, handles), row.expected);
        // Returns the library to uninitialised for the next row; in uninitialised rows this call's
        // result is ignored.
        p11->C_Finalize(nullptr);
    }
}

// There is one slot, numbered 0, whether or not only slots with a token are asked for.
TEST_F(ModuleFixture, SlotListCountsAndFillsTheOneSlot)
{
    initialize();
    for (CK_BBOOL present : {CK_FALSE, CK_TRUE}) {
        // Starting at 7 shows the module writes the count instead of leaving it.
        CK_ULONG n = 7;
        // A null list asks only for the count.
        ASSERT_EQ(p11->C_GetSlotList(present, nullptr, &n), CKR_OK);
        EXPECT_EQ(n, 1u);
    }
    // Filled with 5 so that a write of slot 0 can be seen.
    CK_SLOT_ID slots[2] = {5, 5};
    CK_ULONG n = 0;
    // A count of 0 is too small for one slot; the needed count must still come back in n.
    EXPECT_EQ(p11->C_GetSlotList(CK_TRUE, slots, &n), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(n, 1u) << "the needed count comes back with CKR_BUFFER_TOO_SMALL";
    // n tells the module how many entries slots holds.
    n = 2;
    // With room for two, the call succeeds and lowers n to the one slot written.
    ASSERT_EQ(p11->C_GetSlotList(CK_TRUE, slots, &n), CKR_OK);
    EXPECT_EQ(n, 1u);
    // slots[1] is not checked.
    EXPECT_EQ(slots[0], 0u);
}

TEST_F(ModuleFixture, InfoNamesTheLibrary)
{
    initialize();
    CK_INFO libraryInfo;
    ASSERT_EQ(p11->C_GetInfo(&libraryInfo), CKR_OK);
    // Cryptoki version 2.20: major 2, minor 20.
    EXPECT_EQ(libraryInfo.cryptokiVersion.major, 2);
    EXPECT_EQ(libraryInfo.cryptokiVersion.minor, 20);
    // No library flags are set.
    EXPECT_EQ(libraryInfo.flags, 0u);
    // Only the first nine bytes are compared, since the field is padded with blanks to its full
    // width.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(libraryInfo.manufacturerID), 9), "Torvi A/S");
}

} // namespace
