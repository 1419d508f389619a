// The session's cryptographic operations (PKCS#11 v2.20 sections 11.8 to 11.12). Each step holds the session
// lock to its end, the key class's work included; the key's own lock is taken inside by the dispatcher.
#include "pkcs11/framework/P11Mutex.h"
#include "pkcs11/framework/P11Obj.h"
#include "pkcs11/framework/P11Session.h"

namespace {

// Whether a step keeps its operation active, by the step's kind and its result.
enum class StepRule {
    OutputPart,    // single-part or final with output: success ends it unless only the length was asked
    Update,        // update with output: kept on success, on a short buffer and on not-initialised
    KeepAlways,    // digest update and digest key: a failure never ends the digest
    EndOnFailure,  // sign update: any failure ends the sign
    VerifyEnd,     // verify and verify final: ended by everything but not-initialised
    VerifyUpdate,  // verify update: kept on success and on not-initialised
};

bool keepsOperation(StepRule rule, CK_RV rv, bool outputGiven)
{
    const bool retryable = rv == CKR_BUFFER_TOO_SMALL || rv == CKR_OPERATION_NOT_INITIALIZED;
    switch (rule) {
    case StepRule::OutputPart:
        return rv == CKR_OK ? !outputGiven : retryable;
    case StepRule::Update:
        return rv == CKR_OK || retryable;
    case StepRule::KeepAlways:
        return true;
    case StepRule::EndOnFailure:
        return rv == CKR_OK;
    case StepRule::VerifyEnd:
        return rv == CKR_OPERATION_NOT_INITIALIZED;
    case StepRule::VerifyUpdate:
        return rv == CKR_OK || rv == CKR_OPERATION_NOT_INITIALIZED;
    }
    return false;
}

// An Init: refused while any operation is active; the code is set before the class runs, and cleared again
// when it fails. On success the session holds a reference to the key (none for a digest).
template <typename Init>
CK_RV runInit(P11Session* session, CK_ULONG code, P11Obj* key, CK_MECHANISM* mechanism, Init init)
{
    if (session == nullptr || mechanism == nullptr)
        return CKR_ARGUMENTS_BAD;
    P11LockGuard lock(P11Session_lock, session);
    if (lock.rv != CKR_OK)
        return lock.rv;
    if (session->active.code != P11_OP_NONE)
        return CKR_OPERATION_ACTIVE;
    P11ActiveOperation started;
    started.code = code;
    P11Session_setOperationInlock(session, started);
    const CK_RV rv = init();
    if (rv != CKR_OK) {
        P11Session_setOperationInlock(session, {});
        return rv;
    }
    started.key = key;
    P11Session_setOperationInlock(session, started);
    return CKR_OK;
}

// What one step call brings besides its work: the operation and step mode it belongs to, its rule, whether
// its arguments are usable (pointers given for their lengths, an output length pointer) and whether an
// output buffer was given (a length query when not).
struct Step {
    CK_ULONG code;
    P11StepMode mode;
    StepRule rule;
    bool argumentsOk;
    bool outputGiven;
};

// Any other step. A step of an operation that is not active changes nothing: CKR_ARGUMENTS_BAD for unusable
// arguments, else CKR_OPERATION_NOT_INITIALIZED. For the active operation, unusable arguments are its answer
// (kept or ended by the rule like any other); a step of the other mode (C_Digest after C_DigestUpdate, an
// update after C_Digest asked for the length) is refused with CKR_OPERATION_NOT_INITIALIZED, computes
// nothing and leaves the operation as it was.
template <typename Work>
CK_RV runStep(P11Session* session, const Step& step, Work work)
{
    if (session == nullptr)
        return CKR_ARGUMENTS_BAD;
    P11LockGuard lock(P11Session_lock, session);
    if (lock.rv != CKR_OK)
        return lock.rv;
    const P11ActiveOperation& active = session->active;
    if (active.code != step.code)
        return step.argumentsOk ? CKR_OPERATION_NOT_INITIALIZED : CKR_ARGUMENTS_BAD;
    CK_RV rv = CKR_ARGUMENTS_BAD;
    if (step.argumentsOk) {
        if (active.mode != P11StepMode::Open && active.mode != step.mode)
            return CKR_OPERATION_NOT_INITIALIZED;
        if (active.mode == P11StepMode::Open) {
            P11ActiveOperation decided = active;
            decided.mode = step.mode;
            P11Session_setOperationInlock(session, decided);
        }
        rv = work(active.key);
    }
    if (!keepsOperation(step.rule, rv, step.outputGiven))
        P11Session_setOperationInlock(session, {});
    return rv;
}

bool badInput(const CK_BYTE* in, CK_ULONG inLen) { return in == nullptr && inLen > 0; }

} // namespace

// Steps with input and output: the output length pointer is checked before anything reads it.
#define P11SESSION_DATA_STEP(name, code, mode, rule)                                                      \
    CK_RV P11Session_##name(P11Session* session, CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out,               \
                            CK_ULONG* outLen)                                                             \
    {                                                                                                     \
        const bool usable = outLen != nullptr && !badInput(in, inLen);                                    \
        return runStep(session, {code, mode, rule, usable, out != nullptr}, [&](P11Obj* key) {            \
            return P11Obj_##name(key, session, in, inLen, out, outLen);                                   \
        });                                                                                               \
    }
#define P11SESSION_FINAL_STEP(name, code)                                                                 \
    CK_RV P11Session_##name(P11Session* session, CK_BYTE* out, CK_ULONG* outLen)                          \
    {                                                                                                     \
        const Step step{code, P11StepMode::MultiPart, StepRule::OutputPart, outLen != nullptr,            \
                        out != nullptr};                                                                  \
        return runStep(session, step, [&](P11Obj* key) { return P11Obj_##name(key, session, out, outLen); }); \
    }
#define P11SESSION_INPUT_STEP(name, code, rule)                                                           \
    CK_RV P11Session_##name(P11Session* session, CK_BYTE* in, CK_ULONG inLen)                             \
    {                                                                                                     \
        const Step step{code, P11StepMode::MultiPart, rule, !badInput(in, inLen), false};                 \
        return runStep(session, step, [&](P11Obj* key) { return P11Obj_##name(key, session, in, inLen); }); \
    }
#define P11SESSION_KEY_INIT(name, code)                                                                   \
    CK_RV P11Session_##name(P11Session* session, P11Obj* key, CK_MECHANISM* mechanism)                    \
    {                                                                                                     \
        return runInit(session, code, key, mechanism,                                                     \
                       [&] { return P11Obj_##name(key, session, mechanism); });                          \
    }

constexpr P11StepMode kSingle = P11StepMode::SinglePart;
constexpr P11StepMode kMulti = P11StepMode::MultiPart;

CK_RV P11Session_encryptInit(P11Session* session, CK_MECHANISM* mechanism, P11Obj* key)
{
    return runInit(session, P11_OP_ENCRYPT, key, mechanism,
                   [&] { return P11Obj_encryptInit(key, session, mechanism); });
}
P11SESSION_DATA_STEP(encrypt, P11_OP_ENCRYPT, kSingle, StepRule::OutputPart)
P11SESSION_DATA_STEP(encryptUpdate, P11_OP_ENCRYPT, kMulti, StepRule::Update)
P11SESSION_FINAL_STEP(encryptFinal, P11_OP_ENCRYPT)

CK_RV P11Session_decryptInit(P11Session* session, CK_MECHANISM* mechanism, P11Obj* key)
{
    return runInit(session, P11_OP_DECRYPT, key, mechanism,
                   [&] { return P11Obj_decryptInit(key, session, mechanism); });
}
P11SESSION_DATA_STEP(decrypt, P11_OP_DECRYPT, kSingle, StepRule::OutputPart)
P11SESSION_DATA_STEP(decryptUpdate, P11_OP_DECRYPT, kMulti, StepRule::Update)
P11SESSION_FINAL_STEP(decryptFinal, P11_OP_DECRYPT)

P11SESSION_KEY_INIT(signInit, P11_OP_SIGN)
P11SESSION_DATA_STEP(sign, P11_OP_SIGN, kSingle, StepRule::OutputPart)
P11SESSION_INPUT_STEP(signUpdate, P11_OP_SIGN, StepRule::EndOnFailure)
P11SESSION_FINAL_STEP(signFinal, P11_OP_SIGN)
P11SESSION_KEY_INIT(signRecoverInit, P11_OP_SIGN_RECOVER)
P11SESSION_DATA_STEP(signRecover, P11_OP_SIGN_RECOVER, kSingle, StepRule::OutputPart)

P11SESSION_KEY_INIT(verifyInit, P11_OP_VERIFY)
P11SESSION_INPUT_STEP(verifyUpdate, P11_OP_VERIFY, StepRule::VerifyUpdate)
P11SESSION_INPUT_STEP(verifyFinal, P11_OP_VERIFY, StepRule::VerifyEnd)
P11SESSION_KEY_INIT(verifyRecoverInit, P11_OP_VERIFY_RECOVER)
P11SESSION_DATA_STEP(verifyRecover, P11_OP_VERIFY_RECOVER, kSingle, StepRule::OutputPart)

CK_RV P11Session_verify(P11Session* session, CK_BYTE* data, CK_ULONG dataLen, CK_BYTE* signature,
                        CK_ULONG signatureLen)
{
    const bool usable = !badInput(data, dataLen) && !badInput(signature, signatureLen);
    return runStep(session, {P11_OP_VERIFY, kSingle, StepRule::VerifyEnd, usable, false}, [&](P11Obj* key) {
        return P11Obj_verify(key, session, data, dataLen, signature, signatureLen);
    });
}

CK_RV P11Session_digestInit(P11Session* session, CK_MECHANISM* mechanism)
{
    return runInit(session, P11_OP_DIGEST, nullptr, mechanism,
                   [&] { return P11Session_digestInit_do(session, mechanism); });
}

CK_RV P11Session_digest(P11Session* session, CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out, CK_ULONG* outLen)
{
    const bool usable = outLen != nullptr && !badInput(in, inLen);
    return runStep(session, {P11_OP_DIGEST, kSingle, StepRule::OutputPart, usable, out != nullptr},
                   [&](P11Obj*) { return P11Session_digest_do(session, in, inLen, out, outLen); });
}

CK_RV P11Session_digestUpdate(P11Session* session, CK_BYTE* in, CK_ULONG inLen)
{
    return runStep(session, {P11_OP_DIGEST, kMulti, StepRule::KeepAlways, !badInput(in, inLen), false},
                   [&](P11Obj*) { return P11Session_digestUpdate_do(session, in, inLen); });
}

CK_RV P11Session_digestKey(P11Session* session, P11Obj* key)
{
    if (key == nullptr)
        return CKR_KEY_HANDLE_INVALID;
    return runStep(session, {P11_OP_DIGEST, kMulti, StepRule::KeepAlways, true, false},
                   [&](P11Obj*) { return P11Session_digestKey_do(session, key); });
}

CK_RV P11Session_digestFinal(P11Session* session, CK_BYTE* out, CK_ULONG* outLen)
{
    return runStep(session, {P11_OP_DIGEST, kMulti, StepRule::OutputPart, outLen != nullptr, out != nullptr},
                   [&](P11Obj*) { return P11Session_digestFinal_do(session, out, outLen); });
}
