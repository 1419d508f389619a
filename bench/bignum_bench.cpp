// 2048-bit modular exponentiation with a 2048-bit exponent: ours (map_exp) beside OpenSSL's BN_mod_exp_mont,
// both with the Montgomery set-up inside each call. Prints the ratio ours / OpenSSL of the median times, and a
// paired figure that is steadier on a busy machine: the median over rounds of the ratio of one call each, run
// back to back and timed in thread CPU time.
#include "crypto/numbers/map.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <openssl/bn.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kBits = 2048;

struct Operands {
    std::vector<unsigned char> base, exponent, modulus;

    Operands() : base(kBits / 8), exponent(kBits / 8), modulus(kBits / 8)
    {
        // Fixed pseudo-random bytes: the same operands for both sides and every run.
        uint64_t state = 0x9E3779B97F4A7C15ull;
        // Each byte is the top 8 bits of a 64-bit linear congruential step, filling base, then
        // exponent, then modulus.
        for (auto* v : {&base, &exponent, &modulus})
            for (auto& byte : *v) {
                state = state * 6364136223846793005ull + 1442695040888963407ull;
                byte = static_cast<unsigned char>(state >> 56);
            }
        // Setting the top bit makes the modulus exactly 2048 bits; setting the bottom bit makes it
        // odd, which Montgomery reduction needs.
        modulus.front() |= 0x80;
        modulus.back() |= 1;
        // Setting the top bit makes the exponent a full 2048 bits long.
        exponent.front() |= 0x80;
        // Clearing the base's top bit keeps it below the modulus, whose top bit is set.
        base.front() &= 0x7F;
    }
};

const Operands& operands()
{
    // Built on first use and then shared, so both sides and the paired timing use identical
    // numbers.
    static const Operands o;
    return o;
}

dig* load(const std::vector<unsigned char>& bytes)
{
    // For 256 bytes, the size passed is 256 * 8 / 32 + 5 = 69.
    dig* x = map_xalloc(static_cast<uint32_t>(bytes.size()) * 8 / 32 + 5);
    map_sreadb(MAP_BIG_ENDIAN, static_cast<uint32_t>(bytes.size()), bytes.data(), x);
    return x;
}

void ours(benchmark::State& state)
{
    const Operands& o = operands();
    dig* b = load(o.base);
    dig* e = load(o.exponent);
    dig* n = load(o.modulus);
    dig* out = map_xalloc(kBits / 32 + 5);
    for (auto _ : state) {
        // A failing call marks the benchmark as skipped, with this message, instead of reporting a
        // time.
        if (map_exp(b, e, n, out) != MAP_OK)
            state.SkipWithError("map_exp failed");
        benchmark::DoNotOptimize(out);
    }
    map_xfree(out);
    map_xfree(n);
    map_xfree(e);
    map_xfree(b);
}

void openssl(benchmark::State& state)
{
    const Operands& o = operands();
    BIGNUM* b = BN_bin2bn(o.base.data(), static_cast<int>(o.base.size()), nullptr);
    BIGNUM* e = BN_bin2bn(o.exponent.data(), static_cast<int>(o.exponent.size()), nullptr);
    BIGNUM* n = BN_bin2bn(o.modulus.data(), static_cast<int>(o.modulus.size()), nullptr);
    BIGNUM* out = BN_new();
    BN_CTX* ctx = BN_CTX_new();
    for (auto _ : state) {
        // The last argument is null, so no precomputed Montgomery context is supplied and
        // BN_mod_exp_mont builds one on each call.
        if (BN_mod_exp_mont(out, b, e, n, ctx, nullptr) != 1)
            state.SkipWithError("BN_mod_exp_mont failed");
        benchmark::DoNotOptimize(out);
    }
    BN_CTX_free(ctx);
    BN_free(out);
    BN_free(n);
    BN_free(e);
    BN_free(b);
}

// Seven repetitions with aggregates only; the reporter takes its ratio from the medians of the
// seven.
BENCHMARK(ours)->Name("modexp2048/ours")->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(openssl)->Name("modexp2048/openssl")->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

double threadSeconds()
{
    timespec t{};
    // Thread CPU time leaves out time spent descheduled, which wall time on a busy machine would
    // add to one side of a pair.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void printPairedRatio(int rounds)
{
    const Operands& o = operands();
    dig* b = load(o.base);
    dig* e = load(o.exponent);
    dig* n = load(o.modulus);
    dig* out = map_xalloc(kBits / 32 + 5);
    BIGNUM* sb = BN_bin2bn(o.base.data(), static_cast<int>(o.base.size()), nullptr);
    BIGNUM* se = BN_bin2bn(o.exponent.data(), static_cast<int>(o.exponent.size()), nullptr);
    BIGNUM* sn = BN_bin2bn(o.modulus.data(), static_cast<int>(o.modulus.size()), nullptr);
    BIGNUM* sout = BN_new();
    BN_CTX* ctx = BN_CTX_new();
    std::vector<double> ratios;
    for (int i = 0; i < rounds; ++i) {
        const double t0 = threadSeconds();
        map_exp(b, e, n, out);
        const double t1 = threadSeconds();
        BN_mod_exp_mont(sout, sb, se, sn, ctx, nullptr);
        const double t2 = threadSeconds();
        // Each round's ratio compares two calls made back to back, so a slow spell tends to affect
        // both.
        ratios.push_back((t1 - t0) / (t2 - t1));
    }
    std::sort(ratios.begin(), ratios.end());
    // With 201 rounds, the sorted index 201 / 2 = 100 is the exact middle.
    std::printf("modexp2048 paired ratio ours/openssl (median of %d rounds): %.2f\n", rounds, ratios[ratios.size() / 2]);
    BN_CTX_free(ctx);
    BN_free(sout);
    BN_free(sn);
    BN_free(se);
    BN_free(sb);
    map_xfree(out);
    map_xfree(n);
    map_xfree(e);
    map_xfree(b);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter("2048-bit modular exponentiation, ours / OpenSSL (median time):",
                                         {{"modexp2048", "modexp2048/ours", "modexp2048/openssl"}});
    // The reporter collects results while the benchmarks run; printRatios then prints the median
    // ratio, and the paired timing runs only after every benchmark has finished.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    printPairedRatio(201);
    benchmark::Shutdown();
    return 0;
}
