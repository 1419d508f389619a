// SHA-256 and SHA-1 one-shot hashing at 64 B, 1 KiB and 16 KiB, and HMAC-SHA-256 of 1 KiB: ours (with the
// SHA extensions when the processor has them, and forced portable) beside OpenSSL in the same run. OpenSSL is
// used as its users use it: the digest (and the MAC) fetched once, one context reused for every message; the
// HMAC key is given with every message on both sides. After the table the ratios ours / OpenSSL are printed
// (medians when --benchmark_repetitions is given; add --benchmark_enable_random_interleaving=true on a
// loaded machine).

#include "crypto/hashes/HashMechanism.h"
#include "crypto/hashes/ShaExtensions.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// One algorithm under three names: id selects it in hash_mes, openssl is the digest name given to
// EVP_MD_fetch, and name prefixes the benchmark and ratio labels.
struct Algorithm {
    const char* name;
    unsigned id;
    const char* openssl;
};

const Algorithm kAlgorithms[] = {{"SHA-256", HASH_SHA256, "SHA256"}, {"SHA-1", HASH_SHA1, "SHA1"}};
constexpr size_t kHmacSize = 1024;
const size_t kSizes[] = {64, 1024, 16384};

void hashOurs(benchmark::State& state, unsigned id, size_t size, bool portable)
{
    std::vector<uint8_t> data(size, 0x5a);
    uint8_t digest[kHashMaxDigestLength];
    // The portable switch is set before timing and set back to false afterwards, so it does not
    // carry over into the benchmarks that run next.
    hash_forcePortable(portable);
    for (auto _ : state) {
        hash_mes(id, 0, data.data(), uint32_t(size), digest);
        benchmark::DoNotOptimize(digest);
    }
    hash_forcePortable(false);
    // Bytes per iteration times the iteration count, so Google Benchmark reports throughput in
    // bytes per second.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void hashOpenSsl(benchmark::State& state, const char* name, size_t size)
{
    std::vector<uint8_t> data(size, 0x5a);
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    // The digest is fetched and the context allocated once, outside the loop; each iteration only
    // reinitialises the context, so fetching and allocation are not timed.
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    for (auto _ : state) {
        EVP_DigestInit_ex2(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, data.data(), size);
        EVP_DigestFinal_ex(ctx, digest, &length);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void hmacOurs(benchmark::State& state, bool portable)
{
    // The same 32-byte key and 1 KiB message are used on both sides.
    std::vector<uint8_t> key(32, 0x0b), data(kHmacSize, 0x5a);
    uint8_t mac[kHashMaxDigestLength];
    hash_forcePortable(portable);
    for (auto _ : state) {
        hmac_mes(HASH_SHA256, key.data(), uint32_t(key.size()), data.data(), uint32_t(data.size()), mac);
        benchmark::DoNotOptimize(mac);
    }
    hash_forcePortable(false);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kHmacSize));
}

void hmacOpenSsl(benchmark::State& state)
{
    std::vector<uint8_t> key(32, 0x0b), data(kHmacSize, 0x5a);
    uint8_t mac[EVP_MAX_MD_SIZE];
    size_t length = 0;
    EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(hmac);
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    // The digest is set once on the context; EVP_MAC_init inside the loop passes only the key and
    // no parameters.
    EVP_MAC_CTX_set_params(ctx, params);
    for (auto _ : state) {
        EVP_MAC_init(ctx, key.data(), key.size(), nullptr);
        EVP_MAC_update(ctx, data.data(), data.size());
        EVP_MAC_final(ctx, mac, &length, sizeof mac);
        benchmark::DoNotOptimize(mac);
    }
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(hmac);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kHmacSize));
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<benchsupport::RatioPair> pairs;
    for (const Algorithm& algorithm : kAlgorithms) {
        for (size_t size : kSizes) {
            const std::string suffix = "/" + std::to_string(size);
            const std::string name = algorithm.name;
            const unsigned id = algorithm.id;
            const char* md = algorithm.openssl;
            // The lambdas capture by value, copying id, size and md, because they run after this
            // loop's locals are gone.
            benchmark::RegisterBenchmark((name + "/ours" + suffix).c_str(),
                                         [=](benchmark::State& s) { hashOurs(s, id, size, false); });
            benchmark::RegisterBenchmark((name + "/ours-portable" + suffix).c_str(),
                                         [=](benchmark::State& s) { hashOurs(s, id, size, true); });
            benchmark::RegisterBenchmark((name + "/openssl" + suffix).c_str(),
                                         [=](benchmark::State& s) { hashOpenSsl(s, md, size); });
            // Each algorithm and size yields two ratios, the default and the portable variant,
            // both against the same OpenSSL row: 2 algorithms × 3 sizes × 2 = 12 pairs, plus 2 for
            // HMAC below.
            for (const char* variant : {"ours", "ours-portable"})
                pairs.push_back({name + " " + variant + " " + std::to_string(size) + " B", name + "/" + variant + suffix,
                                 name + "/openssl" + suffix});
        }
    }
    benchmark::RegisterBenchmark("HMAC-SHA-256/ours/1024", [](benchmark::State& s) { hmacOurs(s, false); });
    benchmark::RegisterBenchmark("HMAC-SHA-256/ours-portable/1024", [](benchmark::State& s) { hmacOurs(s, true); });
    benchmark::RegisterBenchmark("HMAC-SHA-256/openssl/1024", hmacOpenSsl);
    for (const char* variant : {"ours", "ours-portable"})
        pairs.push_back({std::string("HMAC-SHA-256 ") + variant + " 1024 B",
                         std::string("HMAC-SHA-256/") + variant + "/1024", "HMAC-SHA-256/openssl/1024"});
    // hash_shaExtensionsActive is queried here, and the heading states whether the processor
    // offered the SHA extensions.
    const std::string heading = std::string("Ours / OpenSSL (time per hash; SHA extensions ") +
                                (hash_shaExtensionsActive() ? "used" : "not available") + " on this processor):";
    return benchsupport::runWithRatios(argc, argv, heading, pairs);
}
