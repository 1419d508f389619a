// AES-256-GCM over 16 KiB, the RSA-2048 private operation with the Chinese remainder theorem, and RSA-2048
// key generation, each beside OpenSSL in the same run. Prints the ratios ours / OpenSSL of the median times.
#include "crypto/aead/gcm.h"
#include "crypto/rsa/rsamech.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Each GCM iteration seals this many bytes. The same number feeds SetBytesProcessed, so the report
// shows throughput beside time.
constexpr size_t kGcmBytes = 16 * 1024;

// Random key, nonce, 16 bytes of additional data and plaintext, drawn once before the timed loop,
// so both libraries seal inputs of the same shape.
struct GcmInput {
    std::vector<uint8_t> key = std::vector<uint8_t>(32);
    std::vector<uint8_t> iv = std::vector<uint8_t>(12);
    std::vector<uint8_t> aad = std::vector<uint8_t>(16);
    std::vector<uint8_t> plain = std::vector<uint8_t>(kGcmBytes);
    // Room for the ciphertext followed by the 16-byte tag, which the OpenSSL benchmark writes at
    // offset kGcmBytes.
    std::vector<uint8_t> sealed = std::vector<uint8_t>(kGcmBytes + 16);

    GcmInput()
    {
        RAND_bytes(key.data(), 32);
        RAND_bytes(iv.data(), 12);
        RAND_bytes(aad.data(), 16);
        RAND_bytes(plain.data(), static_cast<int>(plain.size()));
    }
};

void gcmOurs(benchmark::State& state)
{
    GcmInput in;
    for (auto _ : state) {
        size_t length = 0;
        // One call over the whole buffer, set against the five OpenSSL calls below that together
        // make one sealing.
        conv_mes_gcm(6, 1, in.key.data(), in.iv.data(), in.iv.size(), 16, in.aad.data(), in.aad.size(),
                     in.plain.data(), in.plain.size(), in.sealed.data(), &length);
        // Keeps the compiler from discarding the output as unused.
        benchmark::DoNotOptimize(in.sealed.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kGcmBytes));
}

void gcmOpenSsl(benchmark::State& state)
{
    GcmInput in;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int length = 0;
        // Initialising with key and IV inside the loop puts the key setup into every iteration.
        // The single call in gcmOurs also takes the raw key each time.
        EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, in.key.data(), in.iv.data());
        // A null output buffer makes this update take the additional data only.
        EVP_EncryptUpdate(ctx, nullptr, &length, in.aad.data(), static_cast<int>(in.aad.size()));
        EVP_EncryptUpdate(ctx, in.sealed.data(), &length, in.plain.data(), static_cast<int>(in.plain.size()));
        // For GCM nothing is left to flush, so this writes no bytes. The tag is fetched
        // separately, right after the ciphertext.
        EVP_EncryptFinal_ex(ctx, in.sealed.data() + length, &length);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, in.sealed.data() + kGcmBytes);
        benchmark::DoNotOptimize(in.sealed.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kGcmBytes));
}

// One RSA-2048 key, made by OpenSSL, in both libraries' forms.
struct RsaKey {
    // Default member initializers run in declaration order, so the key exists before the
    // constructor body reads its factors.
    EVP_PKEY* pkey = EVP_RSA_gen(2048);
    private_modulus record{};
    std::vector<uint8_t> input = std::vector<uint8_t>(256);

    // Copies one named RSA parameter out of the OpenSSL key as big-endian bytes and reads them
    // into a newly allocated number, which the caller frees with map_xfree.
    static dig* number(EVP_PKEY* key, const char* name)
    {
        BIGNUM* b = nullptr;
        EVP_PKEY_get_bn_param(key, name, &b);
        std::vector<uint8_t> bytes(static_cast<size_t>(BN_num_bytes(b)));
        BN_bn2bin(b, bytes.data());
        BN_free(b);
        dig* x = map_xalloc(static_cast<uint32_t>(bytes.size() / 4 + 6));
        map_sreadb(MAP_BIG_ENDIAN, static_cast<uint32_t>(bytes.size()), bytes.data(), x);
        return x;
    }

    RsaKey()
    {
        dig* p = number(pkey, OSSL_PKEY_PARAM_RSA_FACTOR1);
        dig* q = number(pkey, OSSL_PKEY_PARAM_RSA_FACTOR2);
        dig* d = number(pkey, OSSL_PKEY_PARAM_RSA_D);
        // The record is built from p, q and d alone. The three temporaries are freed right after,
        // and the record is released in the destructor.
        map_prepare_private_modulus(p, q, d, &record);
        map_xfree(p);
        map_xfree(q);
        map_xfree(d);
        RAND_bytes(input.data(), 256);
        // A 2048-bit modulus has a top byte of 0x80 or more, so a leading 0x01 is enough.
        input[0] = 0x01;   // below the modulus
    }
    ~RsaKey()
    {
        map_free_private_modulus(&record);
        EVP_PKEY_free(pkey);
    }
};

// Built once on first use and shared by both private-operation benchmarks. Both therefore use the
// same key and input, and the 2048-bit generation stays outside their timed loops.
RsaKey& rsaKey()
{
    static RsaKey key;
    return key;
}

void rsaPrivateOurs(benchmark::State& state)
{
    RsaKey& key = rsaKey();
    dig* c = map_xalloc(70);
    dig* out = map_xalloc(70);
    // The 256 input bytes are read once, and every iteration repeats the same private operation on
    // them.
    map_sreadb(MAP_BIG_ENDIAN, 256, key.input.data(), c);
    for (auto _ : state) {
        map_exp_chinese_lean(c, &key.record, out);
        benchmark::DoNotOptimize(out);
    }
    map_xfree(c);
    map_xfree(out);
}

void rsaPrivateOpenSsl(benchmark::State& state)
{
    RsaKey& key = rsaKey();
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key.pkey, nullptr);
    EVP_PKEY_decrypt_init(ctx);
    // Without padding the decryption is the bare private-key exponentiation, matching the unpadded
    // operation on the other side.
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING);
    std::vector<uint8_t> out(256);
    for (auto _ : state) {
        size_t length = out.size();
        EVP_PKEY_decrypt(ctx, out.data(), &length, key.input.data(), key.input.size());
        benchmark::DoNotOptimize(out.data());
    }
    EVP_PKEY_CTX_free(ctx);
}

void keygenOurs(benchmark::State& state)
{
    // The generator is seeded once from OpenSSL's random source, so successive key generations
    // draw from one stream.
    uint8_t seed[64];
    RAND_bytes(seed, sizeof seed);
    csprgbg_state generator;
    csprgbg_init(&generator, seed, sizeof seed, nullptr, 0);
    dig* n = map_xalloc(80);
    dig* p = map_xalloc(80);
    dig* q = map_xalloc(80);
    dig* E = map_xalloc(10);
    dig* D = map_xalloc(80);
    for (auto _ : state) {
        // Set inside the loop so every call starts from exponent 65537, which is also
        // EVP_RSA_gen's default.
        map_itodig(E, 65537);
        const map_status status = rsa_generate_rsa_key(&generator, n, 2048, p, 2, 1, q, 2, 1, E, 1, D);
        if (status != MAP_OK)
            state.SkipWithError("key generation failed");
    }
    for (dig* x : {n, p, q, E, D})
        map_xfree(x);
    csprgbg_exit(&generator);
}

void keygenOpenSsl(benchmark::State& state)
{
    for (auto _ : state)
        EVP_PKEY_free(EVP_RSA_gen(2048));
}

BENCHMARK(gcmOurs)->Name("gcm256_16k/ours")->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(gcmOpenSsl)->Name("gcm256_16k/openssl")->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(rsaPrivateOurs)->Name("rsa2048_private/ours")->Unit(benchmark::kMicrosecond)->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(rsaPrivateOpenSsl)->Name("rsa2048_private/openssl")->Unit(benchmark::kMicrosecond)->Repetitions(9)
    ->ReportAggregatesOnly(true);
// Generation time swings with how long the prime search takes, so each repetition times one key.
// An odd count of 41 gives a single middle value for the median.
BENCHMARK(keygenOurs)->Name("rsa2048_keygen/ours")->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(41)
    ->ReportAggregatesOnly(true);
BENCHMARK(keygenOpenSsl)->Name("rsa2048_keygen/openssl")->Unit(benchmark::kMillisecond)->Iterations(1)
    ->Repetitions(41)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    std::vector<benchsupport::RatioPair> pairs;
    // These names must match the Name strings registered above, with ours first so each ratio is
    // ours over OpenSSL.
    for (const char* name : {"gcm256_16k", "rsa2048_private", "rsa2048_keygen"})
        pairs.push_back({name, std::string(name) + "/ours", std::string(name) + "/openssl"});
    return benchsupport::runWithRatios(argc, argv, "Ours / OpenSSL (median time):", pairs);
}
