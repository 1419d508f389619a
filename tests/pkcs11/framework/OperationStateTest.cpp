// The session's operation state machine: for each step and each kind of outcome, whether the operation is
// kept or ended.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <utility>

#include "CheckedMutexes.h"
#include "ScriptedKey.h"
#include "TokenFixture.h"

namespace {

using testp11::ScriptedKey;
using testp11::TokenFixture;

// Given passes a buffer. Null passes no buffer, which makes an output-producing step a length
// query.
enum class Out { Given, Null };

// One case: init the operation code, script the key's answer, run the step, then check whether the
// session still holds the operation and its key.
struct StepCase {
    const char* step;
    CK_ULONG code;          // the operation that the step belongs to
    Out out;                // whether an output buffer is given
    CK_RV answer;           // what the key class answers
    bool kept;              // whether the operation is still active afterwards
};

using StepCall = std::function<CK_RV(P11Session*, CK_BYTE* out, CK_ULONG* outLen)>;

// Maps a step name to its session call with a fixed 4-byte input. Steps without output ignore the
// buffer arguments, and verify uses the same bytes as data and signature. An unknown name yields
// an empty std::function, which throws std::bad_function_call when called.
StepCall stepFor(const std::string& name)
{
    // Static, because the lambdas capture nothing and so cannot refer to a local array.
    static CK_BYTE in[4] = {1, 2, 3, 4};
    if (name == "encrypt") return [](P11Session* s, CK_BYTE* o, CK_ULONG* l) { return P11Session_encrypt(s, in, 4, o, l); };
    if (name == "encryptUpdate") return [](P11Session* s, CK_BYTE* o, CK_ULONG* l) { return P11Session_encryptUpdate(s, in, 4, o, l); };
    if (name == "encryptFinal") return [](P11Session* s, CK_BYTE* o, CK_ULONG* l) { return P11Session_encryptFinal(s, o, l); };
    if (name == "decrypt") return [](P11Session* s, CK_BYTE* o, CK_ULONG* l) { return P11Session_decrypt(s, in, 4, o, l); };
    if (name == "decryptUpdate") return [](P11Session* s, CK_BYTE* o, CK_ULONG* l) { return P11Session_decryptUpdate(s, in, 4, o, l); };
    if (name == "decryptFinal") return [](P11Session* s, CK_BYTE* o, CK_ULONG* l) { return P11Session_decryptFinal(s, o, l); };
    if (name == "sign") return [](P11Session* s, CK_BYTE* o, CK_ULONG* l) { return P11Session_sign(s, in, 4, o, l); };
    if (name == "signUpdate") return [](P11Session* s, CK_BYTE*, CK_ULONG*) { return P11Session_signUpdate(s, in, 4); };
    if (name == "signFinal") return [](P11Session* s, CK_BYTE* o, CK_ULONG* l) { return P11Session_signFinal(s, o, l); };
    if (name == "signRecover") return [](P11Session* s, CK_BYTE* o, CK_ULONG* l) { return P11Session_signRecover(s, in, 4, o, l); };
    if (name == "verify") return [](P11Session* s, CK_BYTE*, CK_ULONG*) { return P11Session_verify(s, in, 4, in, 4); };
    if (name == "verifyUpdate") return [](P11Session* s, CK_BYTE*, CK_ULONG*) { return P11Session_verifyUpdate(s, in, 4); };
    if (name == "verifyFinal") return [](P11Session* s, CK_BYTE*, CK_ULONG*) { return P11Session_verifyFinal(s, in, 4); };
    if (name == "verifyRecover") return [](P11Session* s, CK_BYTE* o, CK_ULONG* l) { return P11Session_verifyRecover(s, in, 4, o, l); };
    return nullptr;
}

// Every init uses CKM_RSA_PKCS with no parameter, and the scripted key decides the answer. Encrypt
// and decrypt take the mechanism before the key; the sign and verify inits take the key first. Any
// code not listed falls to verify-recover.
CK_RV initFor(P11Session* s, CK_ULONG code, P11Obj* key)
{
    CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
    switch (code) {
    case P11_OP_ENCRYPT: return P11Session_encryptInit(s, &mechanism, key);
    case P11_OP_DECRYPT: return P11Session_decryptInit(s, &mechanism, key);
    case P11_OP_SIGN: return P11Session_signInit(s, key, &mechanism);
    case P11_OP_SIGN_RECOVER: return P11Session_signRecoverInit(s, key, &mechanism);
    case P11_OP_VERIFY: return P11Session_verifyInit(s, key, &mechanism);
    default: return P11Session_verifyRecoverInit(s, key, &mechanism);
    }
}

// A session of the token and a key whose answers a test scripts.
class ScriptedKeySession : public TokenFixture {
protected:
    // The token fixture is set up first, since open() needs its token.
    void SetUp() override
    {
        TokenFixture::SetUp();
        key = testp11::makeScriptedKey();
        session = open();
    }
    void TearDown() override
    {
        // Copied into a P11Obj* because P11Obj_destruct takes the address of a base-class pointer.
        P11Obj* k = key;
        P11Obj_destruct(&k);
        TokenFixture::TearDown();
    }
    ScriptedKey* key = nullptr;
    P11Session* session = nullptr;
};

class OperationState : public ScriptedKeySession, public ::testing::WithParamInterface<StepCase> {};

TEST_P(OperationState, StepKeepsOrEndsItsOperation)
{
    const StepCase& c = GetParam();
    // The answer is scripted only after init succeeds, so it governs the step alone.
    ASSERT_EQ(initFor(session, c.code, key), CKR_OK);
    key->answer = c.answer;
    CK_BYTE out[8];
    CK_ULONG outLen = sizeof out;
    // The step returns the key's answer unchanged; only the operation's survival differs between
    // rows.
    EXPECT_EQ(stepFor(c.step)(session, c.out == Out::Given ? out : nullptr, &outLen), c.answer);
    EXPECT_EQ(session->active.code, c.kept ? c.code : P11_OP_NONE);
    EXPECT_EQ(session->active.key, c.kept ? key : nullptr);
}

constexpr CK_RV kTooSmall = CKR_BUFFER_TOO_SMALL;
constexpr CK_RV kNotInit = CKR_OPERATION_NOT_INITIALIZED;
// An error that is neither buffer-too-small nor not-initialized.
constexpr CK_RV kOther = CKR_DATA_LEN_RANGE;

// Reading the table: sign with a null output and CKR_OK is a length query and keeps the operation,
// while with a buffer it ends it. CKR_BUFFER_TOO_SMALL keeps the operation and other errors end
// it. A not-initialized answer keeps sign but ends signUpdate. Verify ends on CKR_OK and on
// CKR_SIGNATURE_INVALID.
INSTANTIATE_TEST_SUITE_P(Steps, OperationState, ::testing::Values(
    StepCase{"sign", P11_OP_SIGN, Out::Null, CKR_OK, true},
    StepCase{"sign", P11_OP_SIGN, Out::Given, CKR_OK, false},
    StepCase{"sign", P11_OP_SIGN, Out::Given, kTooSmall, true},
    StepCase{"sign", P11_OP_SIGN, Out::Given, kNotInit, true},
    StepCase{"sign", P11_OP_SIGN, Out::Given, kOther, false},
    StepCase{"signUpdate", P11_OP_SIGN, Out::Null, CKR_OK, true},
    StepCase{"signUpdate", P11_OP_SIGN, Out::Null, kNotInit, false},
    StepCase{"signFinal", P11_OP_SIGN, Out::Null, CKR_OK, true},
    StepCase{"signFinal", P11_OP_SIGN, Out::Given, kTooSmall, true},
    StepCase{"signFinal", P11_OP_SIGN, Out::Given, kOther, false},
    StepCase{"signRecover", P11_OP_SIGN_RECOVER, Out::Given, CKR_OK, false},
    StepCase{"encrypt", P11_OP_ENCRYPT, Out::Null, CKR_OK, true},
    StepCase{"encrypt", P11_OP_ENCRYPT, Out::Given, kOther, false},
    StepCase{"encryptUpdate", P11_OP_ENCRYPT, Out::Given, CKR_OK, true},
    StepCase{"encryptUpdate", P11_OP_ENCRYPT, Out::Given, kTooSmall, true},
    StepCase{"encryptUpdate", P11_OP_ENCRYPT, Out::Given, kOther, false},
    StepCase{"encryptFinal", P11_OP_ENCRYPT, Out::Given, CKR_OK, false},
    StepCase{"decrypt", P11_OP_DECRYPT, Out::Given, kTooSmall, true},
    StepCase{"decryptUpdate", P11_OP_DECRYPT, Out::Given, kNotInit, true},
    StepCase{"decryptFinal", P11_OP_DECRYPT, Out::Null, CKR_OK, true},
    StepCase{"verify", P11_OP_VERIFY, Out::Null, CKR_OK, false},
    StepCase{"verify", P11_OP_VERIFY, Out::Null, CKR_SIGNATURE_INVALID, false},
    StepCase{"verify", P11_OP_VERIFY, Out::Null, kNotInit, true},
    StepCase{"verifyUpdate", P11_OP_VERIFY, Out::Null, CKR_OK, true},
    StepCase{"verifyUpdate", P11_OP_VERIFY, Out::Null, kOther, false},
    StepCase{"verifyFinal", P11_OP_VERIFY, Out::Null, CKR_SIGNATURE_INVALID, false},
    StepCase{"verifyRecover", P11_OP_VERIFY_RECOVER, Out::Null, CKR_OK, true},
    StepCase{"verifyRecover", P11_OP_VERIFY_RECOVER, Out::Given, kTooSmall, true}));

// After its first step an operation runs single-part or multi-part. A step of the other mode is refused
// before the key class is asked (it would answer kOther), and the operation stays as it was.
struct ModeCase {
    const char* first; // an update, or a single-part or final call that asks for the length
    const char* second;
    CK_ULONG code;
};

// Lets gtest show a case as "first then second" in its output.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.first << " then " << c.second; }

class StepMode : public ScriptedKeySession, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(StepMode, AStepOfTheOtherModeIsRefusedUncomputed)
{
    const ModeCase& c = GetParam();
    ASSERT_EQ(initFor(session, c.code, key), CKR_OK);
    CK_BYTE out[8];
    CK_ULONG outLen = sizeof out;
    // The first step, with a null output and the key's default CKR_OK, fixes the mode.
    ASSERT_EQ(stepFor(c.first)(session, nullptr, &outLen), CKR_OK);
    key->answer = kOther;
    // CKR_OPERATION_NOT_INITIALIZED instead of the scripted kOther shows that the key was never
    // asked.
    EXPECT_EQ(stepFor(c.second)(session, out, &outLen), CKR_OPERATION_NOT_INITIALIZED);
    EXPECT_EQ(session->active.code, c.code);
    EXPECT_EQ(session->active.key, key);
}

INSTANTIATE_TEST_SUITE_P(Steps, StepMode, ::testing::Values(
    ModeCase{"encryptUpdate", "encrypt", P11_OP_ENCRYPT},
    ModeCase{"encrypt", "encryptUpdate", P11_OP_ENCRYPT},
    ModeCase{"encrypt", "encryptFinal", P11_OP_ENCRYPT},
    ModeCase{"decryptFinal", "decrypt", P11_OP_DECRYPT},
    ModeCase{"sign", "signUpdate", P11_OP_SIGN},
    ModeCase{"signUpdate", "sign", P11_OP_SIGN},
    ModeCase{"verifyUpdate", "verify", P11_OP_VERIFY}));

// A single-part, update or final call with output but no output length pointer: the arguments are the
// active operation's answer, which ends it. The same call for an operation that is not active changes nothing.
TEST_F(TokenFixture, AnOutputStepWithoutALengthPointerEndsItsOperation)
{
    ScriptedKey* key = testp11::makeScriptedKey();
    P11Session* session = open();
    const std::pair<const char*, CK_ULONG> steps[] = {
        {"encrypt", P11_OP_ENCRYPT}, {"encryptUpdate", P11_OP_ENCRYPT}, {"encryptFinal", P11_OP_ENCRYPT},
        {"decrypt", P11_OP_DECRYPT}, {"decryptFinal", P11_OP_DECRYPT},   {"sign", P11_OP_SIGN},
        {"signFinal", P11_OP_SIGN},  {"signRecover", P11_OP_SIGN_RECOVER}, {"verifyRecover", P11_OP_VERIFY_RECOVER},
    };
    CK_BYTE out[8];
    // With no operation active the call answers CKR_ARGUMENTS_BAD and changes nothing. After init
    // the same call ends the operation, which leaves the next case's init free to succeed.
    for (const auto& [step, code] : steps) {
        SCOPED_TRACE(step);
        EXPECT_EQ(stepFor(step)(session, out, nullptr), CKR_ARGUMENTS_BAD) << "no operation active";
        ASSERT_EQ(initFor(session, code, key), CKR_OK);
        EXPECT_EQ(stepFor(step)(session, out, nullptr), CKR_ARGUMENTS_BAD);
        EXPECT_EQ(session->active.code, P11_OP_NONE);
        EXPECT_EQ(session->active.key, nullptr);
    }
    P11Obj* owner = key;
    P11Obj_destruct(&owner);
}

TEST_F(TokenFixture, AStepOfAnotherOperationLeavesTheActiveOneAlone)
{
    ScriptedKey* key = testp11::makeScriptedKey();
    P11Session* session = open();
    CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
    ASSERT_EQ(P11Session_verifyInit(session, key, &mechanism), CKR_OK);
    CK_BYTE data[1] = {0};
    // A step of another operation is refused without touching the active verify.
    EXPECT_EQ(P11Session_signUpdate(session, data, 1), CKR_OPERATION_NOT_INITIALIZED);
    EXPECT_EQ(session->active.code, P11_OP_VERIFY);
    EXPECT_EQ(P11Session_signInit(session, key, &mechanism), CKR_OPERATION_ACTIVE);
    EXPECT_EQ(session->active.code, P11_OP_VERIFY);
    CK_ULONG length = 0;
    // The missing length pointer is reported as CKR_ARGUMENTS_BAD, while the same call with a
    // length pointer answers CKR_OPERATION_NOT_INITIALIZED.
    EXPECT_EQ(P11Session_sign(session, data, 1, nullptr, nullptr), CKR_ARGUMENTS_BAD) << "no output length";
    EXPECT_EQ(P11Session_sign(session, data, 1, nullptr, &length), CKR_OPERATION_NOT_INITIALIZED);
    EXPECT_EQ(session->active.code, P11_OP_VERIFY);

    // A failed init leaves no operation; a key destroyed while its operation runs lives until it ends.
    EXPECT_EQ(P11Session_verifyFinal(session, data, 1), CKR_OK);
    // The key makes the init fail, and the session is left with P11_OP_NONE.
    key->answer = CKR_KEY_TYPE_INCONSISTENT;
    EXPECT_EQ(P11Session_signInit(session, key, &mechanism), CKR_KEY_TYPE_INCONSISTENT);
    EXPECT_EQ(session->active.code, P11_OP_NONE);
    key->answer = CKR_OK;
    ASSERT_EQ(P11Session_signInit(session, key, &mechanism), CKR_OK);
    P11Obj* owner = key;
    // The key is destroyed while sign is active, yet the sign that follows still succeeds with it.
    ASSERT_EQ(P11Obj_destruct(&owner), CKR_OK);
    EXPECT_EQ(P11Session_sign(session, data, 1, data, &length), CKR_OK);
}

TEST_F(TokenFixture, WrapLocksEachKeyOnceInAddressOrder)
{
    // The application's mutexes here refuse a second lock by the same thread.
    ASSERT_EQ(P11Token_destruct(&token), CKR_OK);
    build(testp11::checkedMutexes());
    testp11::resetLockOrder();
    ScriptedKey* a = testp11::makeScriptedKey();
    ScriptedKey* b = testp11::makeScriptedKey();
    CK_MECHANISM mechanism{CKM_DES_ECB, nullptr, 0};
    CK_ULONG length = 0;
    // The first argument is the wrapping key and the fourth the key to wrap. A key wrapping itself
    // must be locked once; a with b and b with a must both lock in address order. a was the
    // wrapping key twice.
    EXPECT_EQ(P11Obj_wrapKey(a, nullptr, &mechanism, a, nullptr, &length), CKR_OK) << "a key that wraps itself";
    EXPECT_EQ(P11Obj_wrapKey(a, nullptr, &mechanism, b, nullptr, &length), CKR_OK);
    EXPECT_EQ(P11Obj_wrapKey(b, nullptr, &mechanism, a, nullptr, &length), CKR_OK);
    EXPECT_EQ(a->wraps, 2);
    // A null wrapping key and a null key to wrap each give their own handle error.
    EXPECT_EQ(P11Obj_wrapKey(nullptr, nullptr, &mechanism, a, nullptr, &length), CKR_WRAPPING_KEY_HANDLE_INVALID);
    EXPECT_EQ(P11Obj_wrapKey(a, nullptr, &mechanism, nullptr, nullptr, &length), CKR_KEY_HANDLE_INVALID);
    // No refused lock and no order violation, and a nonzero lock count shows the application's
    // mutexes were the ones used.
    EXPECT_EQ(testp11::lockErrors(), 0);
    EXPECT_EQ(testp11::lockOrderViolation(), "");
    EXPECT_GT(testp11::mutexCalls().locks, 0u) << "the keys were locked by other means than the application's";
    for (P11Obj* k : {static_cast<P11Obj*>(a), static_cast<P11Obj*>(b)})
        P11Obj_destruct(&k);
}

} // namespace
