// Plain forms of the four AVX-512 instructions of the IFMA Montgomery kernel, force-included into a second
// build of crypto/numbers/montgomery52.cpp for the constant-time check: memcheck executes no AVX-512, so the
// check runs the kernel's own code (its branches, addresses and table reads) on AVX2 with these in the
// instructions' place. The forms follow Intel's definitions lane by lane; on a processor with IFMA the check
// compares this build's results with the hardware kernel's.
#pragma once

#include <immintrin.h>

#include <cstdint>

#define IFMA_TARGET gnu::target("avx2")

namespace ifma52emulation {

constexpr uint64_t kLow52 = (uint64_t{1} << 52) - 1;

// a + the low (high) 52 bits of the 104-bit product of b's and c's low 52 bits, in each lane.
template <bool High>
[[gnu::target("avx2")]] inline __m256i madd52(__m256i a, __m256i b, __m256i c)
{
    __m256i r;
    for (int i = 0; i < 4; ++i) {
        const unsigned __int128 product =
            static_cast<unsigned __int128>(static_cast<uint64_t>(b[i]) & kLow52) * (static_cast<uint64_t>(c[i]) & kLow52);
        const uint64_t part = High ? static_cast<uint64_t>(product >> 52) : static_cast<uint64_t>(product) & kLow52;
        r[i] = static_cast<long long>(static_cast<uint64_t>(a[i]) + part);
    }
    return r;
}

// Lanes of a shifted right by `count` bits where mask k has their bit, zero elsewhere.
[[gnu::target("avx2")]] inline __m256i maskzSrli(unsigned k, __m256i a, unsigned count)
{
    __m256i r;
    for (int i = 0; i < 4; ++i)
        r[i] = (k >> i) & 1 ? static_cast<long long>(static_cast<uint64_t>(a[i]) >> count) : 0;
    return r;
}

// The 8 lanes of high:low moved down by `count` lanes, the lower four kept where mask k has their bit.
[[gnu::target("avx2")]] inline __m256i maskzAlignr(unsigned k, __m256i high, __m256i low, unsigned count)
{
    __m256i r;
    for (unsigned i = 0; i < 4; ++i) {
        const unsigned from = i + count;
        const long long lane = from < 4 ? low[from] : from < 8 ? high[from - 4] : 0;
        r[i] = (k >> i) & 1 ? lane : 0;
    }
    return r;
}

} // namespace ifma52emulation

#undef _mm256_madd52lo_epu64
#undef _mm256_madd52hi_epu64
#undef _mm256_maskz_srli_epi64
#undef _mm256_maskz_alignr_epi64
#define _mm256_madd52lo_epu64(a, b, c) ifma52emulation::madd52<false>(a, b, c)
#define _mm256_madd52hi_epu64(a, b, c) ifma52emulation::madd52<true>(a, b, c)
#define _mm256_maskz_srli_epi64(k, a, count) ifma52emulation::maskzSrli(k, a, count)
#define _mm256_maskz_alignr_epi64(k, high, low, count) ifma52emulation::maskzAlignr(k, high, low, count)
