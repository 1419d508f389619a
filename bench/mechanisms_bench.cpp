// The software mechanisms as an application meets them, through the module's function list (loaded with
// dlopen, as a client loads it), in one run with their references:
// - RSA-2048 PKCS#1 v1.5 signing of a SHA-256 DigestInfo with a session key that has its Chinese-remainder
//   values: C_SignInit and C_Sign (blinded, fixed-window exponentiation, checked) beside OpenSSL's
//   EVP_PKEY_sign, which blinds too.
// - AES-256-CBC of 16 KiB: C_EncryptInit and C_Encrypt beside the crypto library's conv_mes over the same
//   message (key schedule included on both sides), which is what the module's layers add to.
#include "crypto/modes/convmech.h"
#include "pkcs11/framework/pkcs11.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Bytes = std::vector<CK_BYTE>;

constexpr size_t kLength = 16 * 1024;

CK_FUNCTION_LIST* module()
{
    static CK_FUNCTION_LIST* list = [] {
        void* handle = dlopen(TORVI_MODULE, RTLD_NOW);
        auto getList = handle ? reinterpret_cast<CK_C_GetFunctionList>(dlsym(handle, "C_GetFunctionList")) : nullptr;
        CK_FUNCTION_LIST* functions = nullptr;
        if (getList == nullptr || getList(&functions) != CKR_OK || functions->C_Initialize(nullptr) != CKR_OK) {
            std::fprintf(stderr, "cannot load %s\n", TORVI_MODULE);
            std::exit(1);
        }
        return functions;
    }();
    return list;
}

CK_SESSION_HANDLE openSession()
{
    CK_SESSION_HANDLE session = 0;
    module()->C_OpenSession(0, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session);
    return session;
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

// A SHA-256 DigestInfo, what a signing application hands to CKM_RSA_PKCS.
const Bytes kDigestInfo = [] {
    Bytes info{0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65,
               0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
    info.resize(info.size() + 32, 0xA5);
    return info;
}();

void oursRsaSign(benchmark::State& state)
{
    CK_FUNCTION_LIST* p11 = module();
    const CK_SESSION_HANDLE session = openSession();
    EVP_PKEY* key = rsaKey();
    const char* names[] = {OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,         OSSL_PKEY_PARAM_RSA_D,
                           OSSL_PKEY_PARAM_RSA_FACTOR1,   OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
                           OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
    const CK_ATTRIBUTE_TYPE types[] = {CKA_MODULUS,  CKA_PUBLIC_EXPONENT, CKA_PRIVATE_EXPONENT, CKA_PRIME_1,
                                       CKA_PRIME_2,  CKA_EXPONENT_1,      CKA_EXPONENT_2,       CKA_COEFFICIENT};
    std::vector<Bytes> parts;
    for (const char* name : names)
        parts.push_back(bignum(key, name));
    CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY;
    CK_KEY_TYPE rsa = CKK_RSA;
    CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
    std::vector<CK_ATTRIBUTE> templ = {{CKA_CLASS, &privateClass, sizeof privateClass},
                                       {CKA_KEY_TYPE, &rsa, sizeof rsa},
                                       {CKA_TOKEN, &no, sizeof no},
                                       {CKA_PRIVATE, &no, sizeof no},
                                       {CKA_SIGN, &yes, sizeof yes}};
    for (size_t i = 0; i < parts.size(); ++i)
        templ.push_back({types[i], parts[i].data(), parts[i].size()});
    CK_OBJECT_HANDLE handle = 0;
    if (p11->C_CreateObject(session, templ.data(), templ.size(), &handle) != CKR_OK) {
        state.SkipWithError("the module refused the key");
        return;
    }
    CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
    Bytes in = kDigestInfo, signature(256);
    for (auto _ : state) {
        CK_ULONG length = signature.size();
        p11->C_SignInit(session, &mechanism, handle);
        if (p11->C_Sign(session, in.data(), in.size(), signature.data(), &length) != CKR_OK)
            state.SkipWithError("C_Sign failed");
        benchmark::DoNotOptimize(signature.data());
    }
    p11->C_CloseSession(session);
}

void opensslRsaSign(benchmark::State& state)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(rsaKey(), nullptr);
    EVP_PKEY_sign_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    Bytes signature(256);
    for (auto _ : state) {
        size_t length = signature.size();
        if (EVP_PKEY_sign(ctx, signature.data(), &length, kDigestInfo.data(), kDigestInfo.size()) != 1)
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
    CK_FUNCTION_LIST* p11 = module();
    const CK_SESSION_HANDLE session = openSession();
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
    if (p11->C_CreateObject(session, templ, 5, &handle) != CKR_OK) {
        state.SkipWithError("the module refused the key");
        return;
    }
    CK_MECHANISM mechanism{CKM_AES_CBC, d.iv.data(), d.iv.size()};
    for (auto _ : state) {
        CK_ULONG length = d.out.size();
        p11->C_EncryptInit(session, &mechanism, handle);
        if (p11->C_Encrypt(session, d.in.data(), d.in.size(), d.out.data(), &length) != CKR_OK)
            state.SkipWithError("C_Encrypt failed");
        benchmark::DoNotOptimize(d.out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLength));
    p11->C_CloseSession(session);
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
    benchmark::RegisterBenchmark("RSA-2048 PKCS#1 v1.5 sign/C_Sign", oursRsaSign);
    benchmark::RegisterBenchmark("RSA-2048 PKCS#1 v1.5 sign/openssl", opensslRsaSign);
    benchmark::RegisterBenchmark("AES-256-CBC 16 KiB/C_Encrypt", oursAesEncrypt);
    benchmark::RegisterBenchmark("AES-256-CBC 16 KiB/conv_mes", libraryAesEncrypt);
    return benchsupport::runWithRatios(
        argc, argv, "Software mechanisms through the module (lower is better)",
        {{"RSA-2048 PKCS#1 v1.5 signing, C_Sign / OpenSSL (both blinded)", "RSA-2048 PKCS#1 v1.5 sign/C_Sign",
          "RSA-2048 PKCS#1 v1.5 sign/openssl"},
         {"AES-256-CBC of 16 KiB, C_Encrypt / the library call", "AES-256-CBC 16 KiB/C_Encrypt",
          "AES-256-CBC 16 KiB/conv_mes"}});
}
