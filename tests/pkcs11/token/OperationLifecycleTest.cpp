// The life of a cryptographic operation as a caller drives it through the module: one table of call
// sequences and the answer to each call, then whether the operation is still active. An operation kind is
// described once (its Init, single-part call, update and final); a new kind adds itself and its rows.
//
// Rules under test (PKCS#11 v2.20 section 11): a single-part or final call ends the operation on every
// answer but CKR_BUFFER_TOO_SMALL and a successful length query, unusable arguments included; after the
// Init the steps run either single-part or multi-part, and a step of the other mode is refused with
// CKR_OPERATION_NOT_INITIALIZED without computing anything.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ModuleFixture.h"

namespace {

using testmodule::ModuleFixture;
using Bytes = std::vector<CK_BYTE>;

Bytes fromHex(const std::string& hex)
{
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<CK_BYTE>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Every call with input feeds the same piece; `expected(n)` is the output after n pieces went in.
struct OperationKind {
    std::function<CK_RV(CK_FUNCTION_LIST*, CK_SESSION_HANDLE)> init;
    std::function<CK_RV(CK_FUNCTION_LIST*, CK_SESSION_HANDLE, CK_BYTE*, CK_ULONG, CK_BYTE*, CK_ULONG*)> single;
    std::function<CK_RV(CK_FUNCTION_LIST*, CK_SESSION_HANDLE, CK_BYTE*, CK_ULONG, CK_BYTE*, CK_ULONG*)> update;
    std::function<CK_RV(CK_FUNCTION_LIST*, CK_SESSION_HANDLE, CK_BYTE*, CK_ULONG*)> final;
    std::function<Bytes(int pieces)> expected;
};

CK_MECHANISM sha256{CKM_SHA256, nullptr, 0};

// SHA-256 of "", "abc" and "abcabc" (FIPS 180-2 gives the first two).
const OperationKind digest{
    [](CK_FUNCTION_LIST* p, CK_SESSION_HANDLE s) { return p->C_DigestInit(s, &sha256); },
    [](CK_FUNCTION_LIST* p, CK_SESSION_HANDLE s, CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out, CK_ULONG* outLen) {
        return p->C_Digest(s, in, inLen, out, outLen);
    },
    [](CK_FUNCTION_LIST* p, CK_SESSION_HANDLE s, CK_BYTE* in, CK_ULONG inLen, CK_BYTE*, CK_ULONG*) {
        return p->C_DigestUpdate(s, in, inLen);
    },
    [](CK_FUNCTION_LIST* p, CK_SESSION_HANDLE s, CK_BYTE* out, CK_ULONG* outLen) {
        return p->C_DigestFinal(s, out, outLen);
    },
    [](int pieces) {
        static const char* const hex[] = {
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
            "bbb59da3af939f7af5f360f2ceb80a496e3bae1cd87dde426db0ae40677e1c2c",
        };
        return fromHex(hex[pieces]);
    },
};

// AES-128-CBC with PKCS#7 padding under a session key made for each Init; openssl enc gave the cipher texts
// of "", "abc" and "abcabc". The updates of three bytes stay below a block and return nothing.
CK_BYTE aesKeyValue[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
CK_BYTE aesIv[16] = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
CK_MECHANISM aesCbcPad{CKM_AES_CBC_PAD, aesIv, sizeof aesIv};

CK_RV aesKeyInit(CK_FUNCTION_LIST* p, CK_SESSION_HANDLE s)
{
    CK_OBJECT_CLASS secret = CKO_SECRET_KEY;
    CK_KEY_TYPE aes = CKK_AES;
    CK_BBOOL yes = CK_TRUE;
    CK_ATTRIBUTE templ[] = {
        {CKA_CLASS, &secret, sizeof secret}, {CKA_KEY_TYPE, &aes, sizeof aes},
        {CKA_VALUE, aesKeyValue, sizeof aesKeyValue}, {CKA_ENCRYPT, &yes, sizeof yes},
    };
    CK_OBJECT_HANDLE key = 0;
    const CK_RV rv = p->C_CreateObject(s, templ, 4, &key);
    return rv != CKR_OK ? rv : p->C_EncryptInit(s, &aesCbcPad, key);
}

const OperationKind aesEncryption{
    aesKeyInit,
    [](CK_FUNCTION_LIST* p, CK_SESSION_HANDLE s, CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out, CK_ULONG* outLen) {
        return p->C_Encrypt(s, in, inLen, out, outLen);
    },
    [](CK_FUNCTION_LIST* p, CK_SESSION_HANDLE s, CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out, CK_ULONG* outLen) {
        return p->C_EncryptUpdate(s, in, inLen, out, outLen);
    },
    [](CK_FUNCTION_LIST* p, CK_SESSION_HANDLE s, CK_BYTE* out, CK_ULONG* outLen) {
        return p->C_EncryptFinal(s, out, outLen);
    },
    [](int pieces) {
        static const char* const hex[] = {
            "efddc425a6fa0c5f25e444092eb0f503",
            "ba531ab49213c52f3ac482de024dedbb",
            "809c7697de2fa835f89bdcfe4388ede8",
        };
        return fromHex(hex[pieces]);
    },
};

// HMAC-SHA256 under a generic secret made for each Init; openssl dgst -mac HMAC gave the MACs of "", "abc" and
// "abcabc" under the key 00 01 .. 1f.
CK_BYTE hmacKeyValue[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                            16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
CK_MECHANISM hmacSha256{CKM_SHA256_HMAC, nullptr, 0};

CK_RV hmacKeyInit(CK_FUNCTION_LIST* p, CK_SESSION_HANDLE s)
{
    CK_OBJECT_CLASS secret = CKO_SECRET_KEY;
    CK_KEY_TYPE generic = CKK_GENERIC_SECRET;
    CK_BBOOL yes = CK_TRUE;
    CK_ATTRIBUTE templ[] = {
        {CKA_CLASS, &secret, sizeof secret}, {CKA_KEY_TYPE, &generic, sizeof generic},
        {CKA_VALUE, hmacKeyValue, sizeof hmacKeyValue}, {CKA_SIGN, &yes, sizeof yes},
    };
    CK_OBJECT_HANDLE key = 0;
    const CK_RV rv = p->C_CreateObject(s, templ, 4, &key);
    return rv != CKR_OK ? rv : p->C_SignInit(s, &hmacSha256, key);
}

const OperationKind hmacSigning{
    hmacKeyInit,
    [](CK_FUNCTION_LIST* p, CK_SESSION_HANDLE s, CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out, CK_ULONG* outLen) {
        return p->C_Sign(s, in, inLen, out, outLen);
    },
    [](CK_FUNCTION_LIST* p, CK_SESSION_HANDLE s, CK_BYTE* in, CK_ULONG inLen, CK_BYTE*, CK_ULONG*) {
        return p->C_SignUpdate(s, in, inLen);
    },
    [](CK_FUNCTION_LIST* p, CK_SESSION_HANDLE s, CK_BYTE* out, CK_ULONG* outLen) {
        return p->C_SignFinal(s, out, outLen);
    },
    [](int pieces) {
        static const char* const hex[] = {
            "d38b42096d80f45f826b44a9d5607de72496a415d3f4a1a8c88e3bb9da8dc1cb",
            "f0133729c4163dede81e21cd47839256da58171238c8a0d874397c73b14e1e47",
            "64e22f2070665e9228a92922e433424e86c296b41c765d2e8cb7d60843d18325",
        };
        return fromHex(hex[pieces]);
    },
};

enum class Step { Init, Single, Update, Final };

// How a call passes its buffers.
enum class Args {
    Room,        // input, and an output buffer with room
    LengthQuery, // no output buffer: asks for the length
    Short,       // an output buffer of one byte
    NoLength,    // no output length pointer
    NoInput,     // no input for a non-zero input length
};

struct Call {
    Step step;
    Args args;
    CK_RV answer;
};

enum class After { Active, Ended };

struct Row {
    const char* name;
    const OperationKind* kind;
    std::vector<Call> calls;
    After after;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

constexpr CK_RV OK = CKR_OK;
constexpr CK_RV kTooSmall = CKR_BUFFER_TOO_SMALL;
constexpr CK_RV kBad = CKR_ARGUMENTS_BAD;
constexpr CK_RV kNotInit = CKR_OPERATION_NOT_INITIALIZED;
constexpr Call kInit{Step::Init, Args::Room, OK};
constexpr After kActive = After::Active;
constexpr After kEnded = After::Ended;

const std::vector<Row> kDigestRows = {
    {"SinglePart", &digest, {kInit, {Step::Single, Args::Room, OK}}, kEnded},
    {"SinglePartAfterALengthQuery", &digest,
     {kInit, {Step::Single, Args::LengthQuery, OK}, {Step::Single, Args::Room, OK}}, kEnded},
    {"SinglePartAfterAShortBuffer", &digest,
     {kInit, {Step::Single, Args::Short, kTooSmall}, {Step::Single, Args::Room, OK}}, kEnded},
    {"ALengthQueryKeepsIt", &digest, {kInit, {Step::Single, Args::LengthQuery, OK}}, kActive},
    {"SinglePartWithoutALengthPointerEndsIt", &digest, {kInit, {Step::Single, Args::NoLength, kBad}}, kEnded},
    {"SinglePartWithoutItsInputEndsIt", &digest, {kInit, {Step::Single, Args::NoInput, kBad}}, kEnded},
    {"NoLengthPointerAfterALengthQueryEndsIt", &digest,
     {kInit, {Step::Single, Args::LengthQuery, OK}, {Step::Single, Args::NoLength, kBad}}, kEnded},
    {"Parts", &digest,
     {kInit, {Step::Update, Args::Room, OK}, {Step::Update, Args::Room, OK}, {Step::Final, Args::Room, OK}}, kEnded},
    {"FinalAfterALengthQueryAndAShortBuffer", &digest,
     {kInit, {Step::Update, Args::Room, OK}, {Step::Final, Args::LengthQuery, OK}, {Step::Final, Args::Short, kTooSmall},
      {Step::Final, Args::Room, OK}},
     kEnded},
    {"FinalWithoutALengthPointerEndsIt", &digest,
     {kInit, {Step::Update, Args::Room, OK}, {Step::Final, Args::NoLength, kBad}}, kEnded},
    {"AFailedDigestUpdateKeepsIt", &digest,
     {kInit, {Step::Update, Args::NoInput, kBad}, {Step::Final, Args::Room, OK}}, kEnded},
    {"SinglePartAfterAnUpdateIsRefused", &digest,
     {kInit, {Step::Update, Args::Room, OK}, {Step::Single, Args::Room, kNotInit}, {Step::Final, Args::Room, OK}},
     kEnded},
    {"SinglePartAfterAFinalLengthQueryIsRefused", &digest,
     {kInit, {Step::Final, Args::LengthQuery, OK}, {Step::Single, Args::Room, kNotInit}}, kActive},
    {"UpdateAfterASinglePartLengthQueryIsRefused", &digest,
     {kInit, {Step::Single, Args::LengthQuery, OK}, {Step::Update, Args::Room, kNotInit}, {Step::Single, Args::Room, OK}},
     kEnded},
    {"FinalAfterASinglePartShortBufferIsRefused", &digest,
     {kInit, {Step::Single, Args::Short, kTooSmall}, {Step::Final, Args::Room, kNotInit}}, kActive},
    {"ASecondInitIsRefused", &digest, {kInit, {Step::Init, Args::Room, CKR_OPERATION_ACTIVE}}, kActive},
    {"StepsWithoutAnInit", &digest,
     {{Step::Single, Args::Room, kNotInit}, {Step::Update, Args::Room, kNotInit}, {Step::Final, Args::Room, kNotInit},
      {Step::Single, Args::NoLength, kBad}},
     kEnded},
};

const std::vector<Row> kEncryptionRows = {
    {"SinglePart", &aesEncryption, {kInit, {Step::Single, Args::Room, OK}}, kEnded},
    {"SinglePartAfterALengthQueryAndAShortBuffer", &aesEncryption,
     {kInit, {Step::Single, Args::LengthQuery, OK}, {Step::Single, Args::Short, kTooSmall},
      {Step::Single, Args::Room, OK}},
     kEnded},
    {"SinglePartWithoutItsInputEndsIt", &aesEncryption, {kInit, {Step::Single, Args::NoInput, kBad}}, kEnded},
    {"Parts", &aesEncryption,
     {kInit, {Step::Update, Args::Room, OK}, {Step::Update, Args::LengthQuery, OK}, {Step::Update, Args::Room, OK},
      {Step::Final, Args::LengthQuery, OK}, {Step::Final, Args::Short, kTooSmall}, {Step::Final, Args::Room, OK}},
     kEnded},
    {"NoFinalBeforeTheUpdates", &aesEncryption, {kInit, {Step::Final, Args::Room, OK}}, kEnded},
    {"SinglePartAfterAnUpdateIsRefused", &aesEncryption,
     {kInit, {Step::Update, Args::Room, OK}, {Step::Single, Args::Room, kNotInit}, {Step::Final, Args::Room, OK}},
     kEnded},
    {"FinalAfterASinglePartLengthQueryIsRefused", &aesEncryption,
     {kInit, {Step::Single, Args::LengthQuery, OK}, {Step::Final, Args::Room, kNotInit}}, kActive},
};

const std::vector<Row> kSigningRows = {
    {"SinglePartAfterALengthQueryAndAShortBuffer", &hmacSigning,
     {kInit, {Step::Single, Args::LengthQuery, OK}, {Step::Single, Args::Short, kTooSmall},
      {Step::Single, Args::Room, OK}},
     kEnded},
    {"Parts", &hmacSigning,
     {kInit, {Step::Update, Args::Room, OK}, {Step::Update, Args::Room, OK}, {Step::Final, Args::LengthQuery, OK},
      {Step::Final, Args::Short, kTooSmall}, {Step::Final, Args::Room, OK}},
     kEnded},
    {"NoData", &hmacSigning, {kInit, {Step::Final, Args::Room, OK}}, kEnded},
    {"SinglePartAfterAnUpdateIsRefused", &hmacSigning,
     {kInit, {Step::Update, Args::Room, OK}, {Step::Single, Args::Room, kNotInit}, {Step::Final, Args::Room, OK}},
     kEnded},
    {"SinglePartWithoutItsInputEndsIt", &hmacSigning, {kInit, {Step::Single, Args::NoInput, kBad}}, kEnded},
};

class OperationLifecycle : public ModuleFixture, public ::testing::WithParamInterface<Row> {
protected:
    // Runs one call; a call that computed an output is compared with what the pieces fed so far give.
    void run(const Call& call, std::size_t index)
    {
        const OperationKind& kind = *GetParam().kind;
        CK_BYTE piece[] = {'a', 'b', 'c'};
        CK_BYTE* in = call.args == Args::NoInput ? nullptr : piece;
        Bytes out(64, 0);
        CK_ULONG outLen = call.args == Args::Short ? 1 : out.size();
        CK_BYTE* outBuffer = call.args == Args::LengthQuery ? nullptr : out.data();
        CK_ULONG* outLenPointer = call.args == Args::NoLength ? nullptr : &outLen;
        CK_RV rv = CKR_GENERAL_ERROR;
        switch (call.step) {
        case Step::Init:
            rv = kind.init(p11, session);
            break;
        case Step::Single:
            rv = kind.single(p11, session, in, sizeof piece, outBuffer, outLenPointer);
            break;
        case Step::Update:
            rv = kind.update(p11, session, in, sizeof piece, outBuffer, outLenPointer);
            break;
        case Step::Final:
            rv = kind.final(p11, session, outBuffer, outLenPointer);
            break;
        }
        SCOPED_TRACE("call " + std::to_string(index));
        ASSERT_EQ(rv, call.answer);
        if (rv != CKR_OK && rv != CKR_BUFFER_TOO_SMALL)
            return;
        // A length query computes nothing, at an update as at a single-part call.
        const bool fed = (call.step == Step::Update || call.step == Step::Single) && call.args != Args::LengthQuery &&
                         (call.step == Step::Update || call.args == Args::Room);
        if (rv == CKR_OK && fed)
            ++pieces;
        const bool outputs = call.step == Step::Single || call.step == Step::Final;
        if (!outputs)
            return;
        const Bytes expected = kind.expected(pieces);
        EXPECT_EQ(outLen, expected.size()) << "the length the caller is told";
        if (rv == CKR_OK && call.args == Args::Room) {
            EXPECT_EQ(Bytes(out.begin(), out.begin() + outLen), expected);
        }
    }

    CK_SESSION_HANDLE session = 0;
    int pieces = 0;
};

TEST_P(OperationLifecycle, AnswersEachCallAndKeepsOrEndsTheOperation)
{
    initialize();
    session = openSession();
    const Row& row = GetParam();
    for (std::size_t i = 0; i < row.calls.size(); ++i)
        ASSERT_NO_FATAL_FAILURE(run(row.calls[i], i));
    // A new Init is refused exactly while the operation is still active.
    EXPECT_EQ(row.kind->init(p11, session), row.after == After::Active ? CKR_OPERATION_ACTIVE : CKR_OK);
}

INSTANTIATE_TEST_SUITE_P(Digest, OperationLifecycle, ::testing::ValuesIn(kDigestRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(HmacSigning, OperationLifecycle, ::testing::ValuesIn(kSigningRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(AesCbcPadEncryption, OperationLifecycle, ::testing::ValuesIn(kEncryptionRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

} // namespace
