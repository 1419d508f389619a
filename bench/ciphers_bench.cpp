// AES-256 over 16 KiB, ours beside OpenSSL in one run; prints the ratios ours / OpenSSL at the end.
// OpenSSL is used as its users use it: each cipher fetched once, one context reused for every message.
// "stream" runs a started context over the 16 KiB (key schedule outside the loop on both sides); "message"
// does a whole message per iteration: key, IV, data and (GCM) the tag, as conv_mes and conv_mes_gcm do.
// ECB and CTR run through the same eight-lane kernels as CBC decryption and GCM; their pair shows what the
// counter costs beyond the block function. Run with --benchmark_repetitions=9
// --benchmark_enable_random_interleaving=true on a loaded machine: the ratios then use medians.
#include "crypto/aead/gcm.h"
#include "crypto/ciphers/aes_dispatch.h"
#include "crypto/modes/convmech.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

namespace {

constexpr size_t kLength = 16 * 1024;
constexpr size_t kTagLength = 16;

struct Data {
    std::vector<uint8_t> key = std::vector<uint8_t>(32, 0x2B);
    std::vector<uint8_t> iv = std::vector<uint8_t>(16, 0x17);
    std::vector<uint8_t> in = std::vector<uint8_t>(kLength, 0x5C);
    std::vector<uint8_t> out = std::vector<uint8_t>(kLength + 32);
};

void countBytes(benchmark::State& state)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLength));
}

// One block mode of ours beside OpenSSL's cipher of the same name.
struct Mode {
    const char* name;
    int ours;
    const char* openssl;
    int encrypt;
};

const Mode kModes[] = {
    {"AES-256-CBC encrypt", CONV_CBC_ENCRYPT, "AES-256-CBC", 1},
    {"AES-256-CBC decrypt", CONV_CBC_DECRYPT, "AES-256-CBC", 0},
    {"AES-256-ECB encrypt", CONV_ECB_ENCRYPT, "AES-256-ECB", 1},
    {"AES-256-ECB decrypt", CONV_ECB_DECRYPT, "AES-256-ECB", 0},
    {"AES-256-CTR", CONV_CTR, "AES-256-CTR", 1},
};

void oursStream(benchmark::State& state, const Mode& mode)
{
    Data d;
    conv_context context;
    conv_start_mode(CONV_AES_256, mode.ours, &context, d.key.data(), d.iv.data());
    for (auto _ : state) {
        conv_do_mode(CONV_AES_256, mode.ours, &context, d.in.data(), d.out.data(), kLength);
        benchmark::DoNotOptimize(d.out.data());
    }
    countBytes(state);
}

void oursMessage(benchmark::State& state, const Mode& mode)
{
    Data d;
    for (auto _ : state) {
        size_t length = kLength;
        conv_mes(CONV_AES_256, mode.ours, CONV_PAD_NONE, d.key.data(), d.iv.data(), d.in.data(), d.out.data(),
                 &length);
        benchmark::DoNotOptimize(d.out.data());
    }
    countBytes(state);
}

void opensslStream(benchmark::State& state, const Mode& mode)
{
    Data d;
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, mode.openssl, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex2(ctx, cipher, d.key.data(), d.iv.data(), mode.encrypt, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    for (auto _ : state) {
        int written = 0;
        EVP_CipherUpdate(ctx, d.out.data(), &written, d.in.data(), int(kLength));
        benchmark::DoNotOptimize(d.out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    countBytes(state);
}

void opensslMessage(benchmark::State& state, const Mode& mode)
{
    Data d;
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, mode.openssl, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int written = 0, final = 0;
        EVP_CipherInit_ex2(ctx, cipher, d.key.data(), d.iv.data(), mode.encrypt, nullptr);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_CipherUpdate(ctx, d.out.data(), &written, d.in.data(), int(kLength));
        EVP_CipherFinal_ex(ctx, d.out.data() + written, &final);
        benchmark::DoNotOptimize(d.out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    countBytes(state);
}

// GCM sealing of one message with a 12-byte IV, no additional data and a 16-byte tag.
void oursGcm(benchmark::State& state)
{
    Data d;
    for (auto _ : state) {
        size_t length = 0;
        conv_mes_gcm(CONV_AES_256, 1, d.key.data(), d.iv.data(), 12, kTagLength, nullptr, 0, d.in.data(), kLength,
                     d.out.data(), &length);
        benchmark::DoNotOptimize(d.out.data());
    }
    countBytes(state);
}

// The 16 KiB through a started context: the eight-lane counter mode with the hash, without the per-message
// setup (key schedule, hash key powers, tag).
void oursGcmStream(benchmark::State& state)
{
    Data d;
    gcm_context context;
    conv_start_gcm(CONV_AES_256, 1, d.key.data(), d.iv.data(), 12, nullptr, 0, &context);
    for (auto _ : state) {
        conv_do_gcm(&context, d.in.data(), d.out.data(), kLength);
        benchmark::DoNotOptimize(d.out.data());
    }
    countBytes(state);
}

void opensslGcmStream(benchmark::State& state)
{
    Data d;
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex2(ctx, cipher, d.key.data(), d.iv.data(), nullptr);
    for (auto _ : state) {
        int written = 0;
        EVP_EncryptUpdate(ctx, d.out.data(), &written, d.in.data(), int(kLength));
        benchmark::DoNotOptimize(d.out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    countBytes(state);
}

// The key given with every message, as conv_mes_gcm takes it; rekey false gives only the new IV, which our
// interface has no form for (a user of it runs the key schedule per message).
void opensslGcm(benchmark::State& state, bool rekey)
{
    Data d;
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex2(ctx, cipher, d.key.data(), nullptr, nullptr);
    for (auto _ : state) {
        int written = 0, final = 0;
        EVP_EncryptInit_ex2(ctx, nullptr, rekey ? d.key.data() : nullptr, d.iv.data(), nullptr);
        EVP_EncryptUpdate(ctx, d.out.data(), &written, d.in.data(), int(kLength));
        EVP_EncryptFinal_ex(ctx, d.out.data() + written, &final);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, int(kTagLength), d.out.data() + kLength);
        benchmark::DoNotOptimize(d.out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    countBytes(state);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<benchsupport::RatioPair> pairs;
    for (const Mode& mode : kModes) {
        const std::string name = mode.name;
        for (const char* form : {"stream", "message"}) {
            const std::string ours = name + "/" + form + "/ours";
            const std::string reference = name + "/" + form + "/openssl";
            const bool stream = std::string(form) == "stream";
            benchmark::RegisterBenchmark(ours.c_str(), stream ? oursStream : oursMessage, mode);
            benchmark::RegisterBenchmark(reference.c_str(), stream ? opensslStream : opensslMessage, mode);
            pairs.push_back({name + " " + form, ours, reference});
        }
    }
    benchmark::RegisterBenchmark("AES-256-GCM seal/message/ours", oursGcm);
    benchmark::RegisterBenchmark("AES-256-GCM seal/message/openssl", opensslGcm, true);
    benchmark::RegisterBenchmark("AES-256-GCM seal/new-iv-only/openssl", opensslGcm, false);
    benchmark::RegisterBenchmark("AES-256-GCM seal/stream/ours", oursGcmStream);
    benchmark::RegisterBenchmark("AES-256-GCM seal/stream/openssl", opensslGcmStream);
    pairs.push_back({"AES-256-GCM seal stream", "AES-256-GCM seal/stream/ours", "AES-256-GCM seal/stream/openssl"});
    pairs.push_back({"AES-256-GCM seal message", "AES-256-GCM seal/message/ours", "AES-256-GCM seal/message/openssl"});
    pairs.push_back({"AES-256-GCM vs new IV only", "AES-256-GCM seal/message/ours",
                     "AES-256-GCM seal/new-iv-only/openssl"});
    pairs.push_back({"ours CTR / ours ECB encrypt", "AES-256-CTR/stream/ours", "AES-256-ECB encrypt/stream/ours"});

    const std::string heading = std::string("AES-256, 16 KiB, ours / OpenSSL (time; ")
                                + (aes_hardware_enabled() ? "processor instructions" : "portable") + " AES path):";
    return benchsupport::runWithRatios(argc, argv, heading, pairs);
}
