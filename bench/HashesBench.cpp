// SHA-256 and SHA-1 one-shot hashing at 64 B, 1 KiB and 16 KiB: ours (with the SHA extensions when the
// processor has them, and forced portable) beside OpenSSL's EVP_Digest in the same run. After the table the
// ratios ours / OpenSSL are printed (medians when --benchmark_repetitions is given).

#include "crypto/hashes/HashMechanism.h"
#include "crypto/hashes/ShaExtensions.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

struct Algorithm {
    const char* name;
    unsigned id;
    const EVP_MD* (*openssl)();
};

const Algorithm kAlgorithms[] = {{"SHA-256", HASH_SHA256, EVP_sha256}, {"SHA-1", HASH_SHA1, EVP_sha1}};
const size_t kSizes[] = {64, 1024, 16384};

void hashOurs(benchmark::State& state, unsigned id, size_t size, bool portable)
{
    std::vector<uint8_t> data(size, 0x5a);
    uint8_t digest[kHashMaxDigestLength];
    hash_forcePortable(portable);
    for (auto _ : state) {
        hash_mes(id, 0, data.data(), uint32_t(size), digest);
        benchmark::DoNotOptimize(digest);
    }
    hash_forcePortable(false);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void hashOpenSsl(benchmark::State& state, const EVP_MD* md, size_t size)
{
    std::vector<uint8_t> data(size, 0x5a);
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    for (auto _ : state) {
        EVP_Digest(data.data(), size, digest, &length, md, nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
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
            const EVP_MD* md = algorithm.openssl();
            benchmark::RegisterBenchmark((name + "/ours" + suffix).c_str(),
                                         [=](benchmark::State& s) { hashOurs(s, id, size, false); });
            benchmark::RegisterBenchmark((name + "/ours-portable" + suffix).c_str(),
                                         [=](benchmark::State& s) { hashOurs(s, id, size, true); });
            benchmark::RegisterBenchmark((name + "/openssl" + suffix).c_str(),
                                         [=](benchmark::State& s) { hashOpenSsl(s, md, size); });
            for (const char* variant : {"ours", "ours-portable"})
                pairs.push_back({name + " " + variant + " " + std::to_string(size) + " B", name + "/" + variant + suffix,
                                 name + "/openssl" + suffix});
        }
    }
    const std::string heading = std::string("Ours / OpenSSL (time per hash; SHA extensions ") +
                                (hash_shaExtensionsActive() ? "used" : "not available") + " on this processor):";
    return benchsupport::runWithRatios(argc, argv, heading, pairs);
}
