// SHA-256 and SHA-1 one-shot hashing at 64 B, 1 KiB and 16 KiB: ours (with the SHA extensions when the
// processor has them, and forced portable) beside OpenSSL's EVP_Digest in the same run. After the table the
// ratios ours / OpenSSL are printed (medians when --benchmark_repetitions is given).

#include "crypto/hashes/HashMechanism.h"
#include "crypto/hashes/ShaExtensions.h"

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

// Prints the usual table and remembers each benchmark's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Iteration || median) {
                Entry& entry = times_[run.run_name.function_name];
                if (median || !entry.median)
                    entry = {run.GetAdjustedRealTime(), median};
            }
        }
    }

    void printRatios() const
    {
        std::printf("\nRatio ours / OpenSSL (time per hash, lower is better)\n");
        for (const Algorithm& algorithm : kAlgorithms) {
            for (size_t size : kSizes) {
                const std::string suffix = "/" + std::to_string(size);
                const auto openssl = times_.find(std::string(algorithm.name) + "/openssl" + suffix);
                if (openssl == times_.end())
                    continue;
                for (const char* variant : {"/ours", "/ours-portable"}) {
                    const auto ours = times_.find(std::string(algorithm.name) + variant + suffix);
                    if (ours != times_.end())
                        std::printf("  %-8s %-15s %6zu B: %.3f\n", algorithm.name, variant + 1, size,
                                    ours->second.time / openssl->second.time);
                }
            }
        }
        std::printf("SHA extensions %s on this processor.\n", shaExtensions ? "used" : "not available");
    }

    bool shaExtensions = false;

private:
    struct Entry {
        double time;
        bool median;
    };
    std::map<std::string, Entry> times_;
};

} // namespace

int main(int argc, char** argv)
{
    for (const Algorithm& algorithm : kAlgorithms) {
        for (size_t size : kSizes) {
            const std::string suffix = "/" + std::to_string(size);
            const unsigned id = algorithm.id;
            const EVP_MD* md = algorithm.openssl();
            benchmark::RegisterBenchmark((std::string(algorithm.name) + "/ours" + suffix).c_str(),
                                         [=](benchmark::State& s) { hashOurs(s, id, size, false); });
            benchmark::RegisterBenchmark((std::string(algorithm.name) + "/ours-portable" + suffix).c_str(),
                                         [=](benchmark::State& s) { hashOurs(s, id, size, true); });
            benchmark::RegisterBenchmark((std::string(algorithm.name) + "/openssl" + suffix).c_str(),
                                         [=](benchmark::State& s) { hashOpenSsl(s, md, size); });
        }
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    reporter.shaExtensions = hash_shaExtensionsActive();
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
