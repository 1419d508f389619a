// The software mechanisms as an application meets them, through a module's function list (loaded with dlopen,
// as a client loads it), in one run with their references:
// - C_SignInit and C_Sign with session keys, beside SoftHSM2 (its own token in a temporary directory, initialised
//   here through C_InitToken and C_InitPIN) and beside OpenSSL's EVP_PKEY_sign with a reused context. Both
//   modules get the same key through C_CreateObject after a user login: RSA-2048 with its Chinese-remainder
//   values, CKM_RSA_PKCS over a SHA-256 DigestInfo (blinded on every side), and DSA-1024 with a 160-bit q,
//   CKM_DSA over a 20-byte hash.
// - AES-256-CBC of 16 KiB: C_EncryptInit and C_Encrypt beside the crypto library's conv_mes over the same
//   message (key schedule included on both sides), which is what the module's layers add to.
#include "crypto/modes/convmech.h"
#include "pkcs11/framework/pkcs11.h"

#include "Pkcs11Module.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/dsa.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<CK_BYTE>;

constexpr size_t kLength = 16 * 1024;
constexpr CK_OBJECT_HANDLE kNoHandle = 0;

using benchsupport::fail;

CK_UTF8CHAR kUserPin[] = "2718";
CK_UTF8CHAR kSoPin[] = "31415";

// A module with a read-write session in which the user is logged in.
struct Token {
    CK_FUNCTION_LIST* p11 = nullptr;
    CK_SESSION_HANDLE session = 0;

    void openAndLogIn(CK_SLOT_ID slot)
    {
        session = benchsupport::openSession(p11, slot, CKF_SERIAL_SESSION | CKF_RW_SESSION);
        if (p11->C_Login(session, CKU_USER, kUserPin, sizeof kUserPin - 1) != CKR_OK)
            fail("cannot log the user in");
    }
};

const Token& ours()
{
    static const Token token = [] {
        Token t;
        t.p11 = benchsupport::loadModule(TORVI_MODULE);
        benchsupport::initializeModule(t.p11, nullptr, "our module");
        t.openAndLogIn(0);
        return t;
    }();
    return token;
}

// SoftHSM2 as its users set it up: a configuration naming a token directory, a token initialised with an SO PIN,
// and a user PIN set by the security officer. The directory is removed when the process ends.
const Token& softHsm()
{
    static const std::string directory = [] {
        char pattern[] = "/tmp/softhsm-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            fail("cannot make a directory for SoftHSM2");
        return std::string(pattern);
    }();
    static const Token token = [] {
        // Registered once the directory's name is made, so that it runs before the name is destroyed.
        std::atexit([] { fs::remove_all(directory); });
        fs::create_directories(directory + "/tokens");
        std::ofstream(directory + "/softhsm2.conf")
            << "directories.tokendir = " << directory << "/tokens\nobjectstore.backend = file\nlog.level = ERROR\n";
        setenv("SOFTHSM2_CONF", (directory + "/softhsm2.conf").c_str(), 1);
        Token t;
        t.p11 = benchsupport::loadModule(SOFTHSM2_MODULE);
        CK_C_INITIALIZE_ARGS args = benchsupport::osLocking();
        benchsupport::initializeModule(t.p11, &args, "SoftHSM2");
        CK_UTF8CHAR label[32];
        std::memset(label, ' ', sizeof label);
        std::memcpy(label, "bench", 5);
        if (t.p11->C_InitToken(benchsupport::firstTokenSlot(t.p11), kSoPin, sizeof kSoPin - 1, label) != CKR_OK)
            fail("cannot initialise a SoftHSM2 token");
        // The initialised token moves to a slot of its own.
        CK_SLOT_ID slots[8];
        CK_ULONG count = 8;
        t.p11->C_GetSlotList(CK_TRUE, slots, &count);
        CK_SLOT_ID slot = 0;
        for (CK_ULONG i = 0; i < count; ++i) {
            CK_TOKEN_INFO info;
            if (t.p11->C_GetTokenInfo(slots[i], &info) == CKR_OK && (info.flags & CKF_TOKEN_INITIALIZED))
                slot = slots[i];
        }
        const CK_SESSION_HANDLE so = benchsupport::openSession(t.p11, slot, CKF_SERIAL_SESSION | CKF_RW_SESSION);
        if (t.p11->C_Login(so, CKU_SO, kSoPin, sizeof kSoPin - 1) != CKR_OK ||
            t.p11->C_InitPIN(so, kUserPin, sizeof kUserPin - 1) != CKR_OK)
            fail("cannot set the SoftHSM2 user PIN");
        t.p11->C_CloseSession(so);
        t.openAndLogIn(slot);
        return t;
    }();
    return token;
}

Bytes bignum(EVP_PKEY* key, const char* name)
{
    BIGNUM* number = nullptr;
    EVP_PKEY_get_bn_param(key, name, &number);
    Bytes bytes(static_cast<size_t>(BN_num_bytes(number)));
    BN_bn2bin(number, bytes.data());
    BN_clear_free(number);
    return bytes;
}

EVP_PKEY* rsaKey()
{
    static EVP_PKEY* key = EVP_RSA_gen(2048);
    return key;
}

EVP_PKEY* dsaKey()
{
    static EVP_PKEY* key = [] {
        EVP_PKEY_CTX* paramsCtx = EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr);
        EVP_PKEY* params = nullptr;
        if (EVP_PKEY_paramgen_init(paramsCtx) != 1 || EVP_PKEY_CTX_set_dsa_paramgen_bits(paramsCtx, 1024) != 1 ||
            EVP_PKEY_CTX_set_dsa_paramgen_q_bits(paramsCtx, 160) != 1 || EVP_PKEY_paramgen(paramsCtx, &params) != 1)
            fail("cannot make DSA-1024 parameters");
        EVP_PKEY_CTX* keyCtx = EVP_PKEY_CTX_new(params, nullptr);
        EVP_PKEY* k = nullptr;
        if (EVP_PKEY_keygen_init(keyCtx) != 1 || EVP_PKEY_keygen(keyCtx, &k) != 1)
            fail("cannot make a DSA-1024 key");
        EVP_PKEY_CTX_free(keyCtx);
        EVP_PKEY_free(params);
        EVP_PKEY_CTX_free(paramsCtx);
        return k;
    }();
    return key;
}

// A SHA-256 DigestInfo, what a signing application hands to CKM_RSA_PKCS.
const Bytes kDigestInfo = [] {
    Bytes info{0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65,
               0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
    info.resize(info.size() + 32, 0xA5);
    return info;
}();

// A SHA-1 hash, what CKM_DSA signs.
const Bytes kSha1Hash(20, 0x3C);

// A private key's part: its attribute in a token and its parameter in OpenSSL.
struct KeyPart {
    CK_ATTRIBUTE_TYPE type;
    const char* name;
};

// One signature as both modules and OpenSSL are asked for it.
struct Signing {
    EVP_PKEY* (*key)();
    CK_KEY_TYPE keyType;
    std::vector<KeyPart> parts;
    CK_MECHANISM_TYPE mechanism;
    const Bytes* input;
    size_t signatureLength;
};

const Signing kRsaSigning{rsaKey,
                          CKK_RSA,
                          {{CKA_MODULUS, OSSL_PKEY_PARAM_RSA_N},
                           {CKA_PUBLIC_EXPONENT, OSSL_PKEY_PARAM_RSA_E},
                           {CKA_PRIVATE_EXPONENT, OSSL_PKEY_PARAM_RSA_D},
                           {CKA_PRIME_1, OSSL_PKEY_PARAM_RSA_FACTOR1},
                           {CKA_PRIME_2, OSSL_PKEY_PARAM_RSA_FACTOR2},
                           {CKA_EXPONENT_1, OSSL_PKEY_PARAM_RSA_EXPONENT1},
                           {CKA_EXPONENT_2, OSSL_PKEY_PARAM_RSA_EXPONENT2},
                           {CKA_COEFFICIENT, OSSL_PKEY_PARAM_RSA_COEFFICIENT1}},
                          CKM_RSA_PKCS,
                          &kDigestInfo,
                          256};
const Signing kDsaSigning{dsaKey,
                          CKK_DSA,
                          {{CKA_PRIME, OSSL_PKEY_PARAM_FFC_P},
                           {CKA_SUBPRIME, OSSL_PKEY_PARAM_FFC_Q},
                           {CKA_BASE, OSSL_PKEY_PARAM_FFC_G},
                           {CKA_VALUE, OSSL_PKEY_PARAM_PRIV_KEY}},
                          CKM_DSA,
                          &kSha1Hash,
                          40};

// The signing key as a private session key of the token, signing only; kNoHandle when the token refuses it.
CK_OBJECT_HANDLE createSessionKey(const Token& token, const Signing& signing)
{
    EVP_PKEY* key = signing.key();
    std::vector<Bytes> values;
    for (const KeyPart& part : signing.parts)
        values.push_back(bignum(key, part.name));
    CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY;
    CK_KEY_TYPE keyType = signing.keyType;
    CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
    std::vector<CK_ATTRIBUTE> templ = {{CKA_CLASS, &privateClass, sizeof privateClass},
                                       {CKA_KEY_TYPE, &keyType, sizeof keyType},
                                       {CKA_TOKEN, &no, sizeof no},
                                       {CKA_PRIVATE, &yes, sizeof yes},
                                       {CKA_SIGN, &yes, sizeof yes}};
    for (size_t i = 0; i < values.size(); ++i)
        templ.push_back({signing.parts[i].type, values[i].data(), values[i].size()});
    CK_OBJECT_HANDLE handle = kNoHandle;
    if (token.p11->C_CreateObject(token.session, templ.data(), templ.size(), &handle) != CKR_OK)
        return kNoHandle;
    return handle;
}

void tokenSign(benchmark::State& state, const Token& (*token)(), const Signing& signing)
{
    const Token& t = token();
    const CK_OBJECT_HANDLE handle = createSessionKey(t, signing);
    if (handle == kNoHandle) {
        state.SkipWithError("the module refused the key");
        return;
    }
    CK_MECHANISM mechanism{signing.mechanism, nullptr, 0};
    Bytes in = *signing.input, signature(signing.signatureLength);
    for (auto _ : state) {
        CK_ULONG length = signature.size();
        t.p11->C_SignInit(t.session, &mechanism, handle);
        if (t.p11->C_Sign(t.session, in.data(), in.size(), signature.data(), &length) != CKR_OK)
            state.SkipWithError("C_Sign failed");
        benchmark::DoNotOptimize(signature.data());
    }
    t.p11->C_DestroyObject(t.session, handle);
}

void opensslSign(benchmark::State& state, const Signing& signing)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(signing.key(), nullptr);
    EVP_PKEY_sign_init(ctx);
    if (signing.mechanism == CKM_RSA_PKCS)
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    // DSA's encoding is DER; the module's r || s is as long.
    Bytes signature(signing.signatureLength + 16);
    for (auto _ : state) {
        size_t length = signature.size();
        if (EVP_PKEY_sign(ctx, signature.data(), &length, signing.input->data(), signing.input->size()) != 1)
            state.SkipWithError("EVP_PKEY_sign failed");
        benchmark::DoNotOptimize(signature.data());
    }
    EVP_PKEY_CTX_free(ctx);
}

struct AesData {
    Bytes key = Bytes(32, 0x2B);
    Bytes iv = Bytes(16, 0x17);
    Bytes in = Bytes(kLength, 0x5C);
    Bytes out = Bytes(kLength + 32);
};

void oursAesEncrypt(benchmark::State& state)
{
    const Token& t = ours();
    AesData d;
    CK_OBJECT_CLASS secretClass = CKO_SECRET_KEY;
    CK_KEY_TYPE aes = CKK_AES;
    CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
    CK_ATTRIBUTE templ[] = {{CKA_CLASS, &secretClass, sizeof secretClass},
                            {CKA_KEY_TYPE, &aes, sizeof aes},
                            {CKA_TOKEN, &no, sizeof no},
                            {CKA_ENCRYPT, &yes, sizeof yes},
                            {CKA_VALUE, d.key.data(), d.key.size()}};
    CK_OBJECT_HANDLE handle = 0;
    if (t.p11->C_CreateObject(t.session, templ, 5, &handle) != CKR_OK) {
        state.SkipWithError("the module refused the key");
        return;
    }
    CK_MECHANISM mechanism{CKM_AES_CBC, d.iv.data(), d.iv.size()};
    for (auto _ : state) {
        CK_ULONG length = d.out.size();
        t.p11->C_EncryptInit(t.session, &mechanism, handle);
        if (t.p11->C_Encrypt(t.session, d.in.data(), d.in.size(), d.out.data(), &length) != CKR_OK)
            state.SkipWithError("C_Encrypt failed");
        benchmark::DoNotOptimize(d.out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLength));
    t.p11->C_DestroyObject(t.session, handle);
}

void libraryAesEncrypt(benchmark::State& state)
{
    AesData d;
    for (auto _ : state) {
        size_t length = kLength;
        conv_mes(CONV_AES_256, CONV_CBC_ENCRYPT, CONV_PAD_NONE, d.key.data(), d.iv.data(), d.in.data(),
                 d.out.data(), &length);
        benchmark::DoNotOptimize(d.out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLength));
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("RSA-2048 PKCS#1 v1.5 sign/C_Sign", tokenSign, ours, kRsaSigning);
    benchmark::RegisterBenchmark("RSA-2048 PKCS#1 v1.5 sign/SoftHSM2", tokenSign, softHsm, kRsaSigning);
    benchmark::RegisterBenchmark("RSA-2048 PKCS#1 v1.5 sign/openssl", opensslSign, kRsaSigning);
    benchmark::RegisterBenchmark("DSA-1024 sign/C_Sign", tokenSign, ours, kDsaSigning);
    benchmark::RegisterBenchmark("DSA-1024 sign/SoftHSM2", tokenSign, softHsm, kDsaSigning);
    benchmark::RegisterBenchmark("DSA-1024 sign/openssl", opensslSign, kDsaSigning);
    benchmark::RegisterBenchmark("AES-256-CBC 16 KiB/C_Encrypt", oursAesEncrypt);
    benchmark::RegisterBenchmark("AES-256-CBC 16 KiB/conv_mes", libraryAesEncrypt);
    return benchsupport::runWithRatios(
        argc, argv, "Software mechanisms through the module (lower is better)",
        {{"RSA-2048 PKCS#1 v1.5 signing, C_Sign / SoftHSM2 C_Sign", "RSA-2048 PKCS#1 v1.5 sign/C_Sign",
          "RSA-2048 PKCS#1 v1.5 sign/SoftHSM2"},
         {"RSA-2048 PKCS#1 v1.5 signing, C_Sign / OpenSSL (all blinded)", "RSA-2048 PKCS#1 v1.5 sign/C_Sign",
          "RSA-2048 PKCS#1 v1.5 sign/openssl"},
         {"DSA-1024 signing, C_Sign / SoftHSM2 C_Sign", "DSA-1024 sign/C_Sign", "DSA-1024 sign/SoftHSM2"},
         {"DSA-1024 signing, C_Sign / OpenSSL", "DSA-1024 sign/C_Sign", "DSA-1024 sign/openssl"},
         {"AES-256-CBC of 16 KiB, C_Encrypt / the library call", "AES-256-CBC 16 KiB/C_Encrypt",
          "AES-256-CBC 16 KiB/conv_mes"}});
}
