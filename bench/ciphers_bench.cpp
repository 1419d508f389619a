// AES-256-CBC over 16 KiB, ours beside OpenSSL's EVP in one run; prints the ratio ours / OpenSSL at the end.
// "one-shot" includes the key schedule (conv_mes; EVP init with the key), "stream" reuses a started context.
#include "crypto/ciphers/aes_dispatch.h"
#include "crypto/modes/convmech.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr size_t kLength = 16 * 1024;

struct Data {
    std::vector<uint8_t> key = std::vector<uint8_t>(32, 0x2B);
    std::vector<uint8_t> iv = std::vector<uint8_t>(16, 0x17);
    std::vector<uint8_t> in = std::vector<uint8_t>(kLength, 0x5C);
    std::vector<uint8_t> out = std::vector<uint8_t>(kLength + 32);
};

void ours_oneShot(benchmark::State& state, int mode)
{
    Data d;
    for (auto _ : state) {
        size_t length = kLength;
        conv_mes(CONV_AES_256, mode, CONV_PAD_NONE, d.key.data(), d.iv.data(), d.in.data(), d.out.data(), &length);
        benchmark::DoNotOptimize(d.out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLength));
}

void ours_stream(benchmark::State& state, int mode)
{
    Data d;
    conv_context context;
    conv_start_mode(CONV_AES_256, mode, &context, d.key.data(), d.iv.data());
    for (auto _ : state) {
        conv_do_mode(CONV_AES_256, mode, &context, d.in.data(), d.out.data(), kLength);
        benchmark::DoNotOptimize(d.out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLength));
}

void openssl_oneShot(benchmark::State& state, int encrypt)
{
    Data d;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int written = 0, final = 0;
        EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, d.key.data(), d.iv.data(), encrypt);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_CipherUpdate(ctx, d.out.data(), &written, d.in.data(), int(kLength));
        EVP_CipherFinal_ex(ctx, d.out.data() + written, &final);
        benchmark::DoNotOptimize(d.out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLength));
}

void openssl_stream(benchmark::State& state, int encrypt)
{
    Data d;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, d.key.data(), d.iv.data(), encrypt);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    for (auto _ : state) {
        int written = 0;
        EVP_CipherUpdate(ctx, d.out.data(), &written, d.in.data(), int(kLength));
        benchmark::DoNotOptimize(d.out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLength));
}

BENCHMARK_CAPTURE(ours_oneShot, encrypt, int(CONV_CBC_ENCRYPT));
BENCHMARK_CAPTURE(openssl_oneShot, encrypt, 1);
BENCHMARK_CAPTURE(ours_oneShot, decrypt, int(CONV_CBC_DECRYPT));
BENCHMARK_CAPTURE(openssl_oneShot, decrypt, 0);
BENCHMARK_CAPTURE(ours_stream, encrypt, int(CONV_CBC_ENCRYPT));
BENCHMARK_CAPTURE(openssl_stream, encrypt, 1);
BENCHMARK_CAPTURE(ours_stream, decrypt, int(CONV_CBC_DECRYPT));
BENCHMARK_CAPTURE(openssl_stream, decrypt, 0);

} // namespace

int main(int argc, char** argv)
{
    const std::string heading = std::string("AES-256-CBC, 16 KiB, ours / OpenSSL (time; ") +
                                (aes_hardware_enabled() ? "processor instructions" : "portable") + " AES path):";
    std::vector<benchsupport::RatioPair> pairs;
    for (const char* kind : {"oneShot/encrypt", "oneShot/decrypt", "stream/encrypt", "stream/decrypt"})
        pairs.push_back({kind, std::string("ours_") + kind, std::string("openssl_") + kind});
    return benchsupport::runWithRatios(argc, argv, heading, pairs);
}
