// Carry-less multiplication in GF(2^128) for GHASH (x86-64 PCLMULQDQ), shared by the hash alone and by GCM's
// combined counter-and-hash loop. Values are byte-reflected: bit 127 of a register is bit 0 of the SP 800-38D
// block. Only for code that has checked ghash_clmul_available().
#pragma once

#if defined(__x86_64__) || defined(__i386__)

#include <cstddef>
#include <cstdint>
#include <immintrin.h>

#define TORVI_CLMUL __attribute__((target("pclmul,ssse3,sse4.1")))

namespace ghash_clmul {

TORVI_CLMUL inline __m128i reflect(__m128i v)
{
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm_shuffle_epi8(v, reverse);
}

TORVI_CLMUL inline __m128i loadReflected(const uint8_t* p)
{
    return reflect(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// lo, hi ^= a · b as a 256-bit carry-less product.
TORVI_CLMUL inline void multiplyAccumulate(__m128i a, __m128i b, __m128i& lo, __m128i& hi)
{
    const __m128i low = _mm_clmulepi64_si128(a, b, 0x00);
    const __m128i high = _mm_clmulepi64_si128(a, b, 0x11);
    const __m128i middle = _mm_xor_si128(_mm_clmulepi64_si128(a, b, 0x10), _mm_clmulepi64_si128(a, b, 0x01));
    lo = _mm_xor_si128(lo, _mm_xor_si128(low, _mm_slli_si128(middle, 8)));
    hi = _mm_xor_si128(hi, _mm_xor_si128(high, _mm_srli_si128(middle, 8)));
}

// The reflected 256-bit product (lo, hi) shifted left by one bit and reduced to 128 bits.
TORVI_CLMUL inline __m128i reduce(__m128i lo, __m128i hi)
{
    __m128i carryLo = _mm_srli_epi32(lo, 31);
    __m128i carryHi = _mm_srli_epi32(hi, 31);
    lo = _mm_slli_epi32(lo, 1);
    hi = _mm_slli_epi32(hi, 1);
    const __m128i acrossHalves = _mm_srli_si128(carryLo, 12);
    carryHi = _mm_slli_si128(carryHi, 4);
    carryLo = _mm_slli_si128(carryLo, 4);
    lo = _mm_or_si128(lo, carryLo);
    hi = _mm_or_si128(_mm_or_si128(hi, carryHi), acrossHalves);

    __m128i a = _mm_slli_epi32(lo, 31);
    const __m128i b = _mm_slli_epi32(lo, 30);
    const __m128i c = _mm_slli_epi32(lo, 25);
    a = _mm_xor_si128(_mm_xor_si128(a, b), c);
    const __m128i spill = _mm_srli_si128(a, 4);
    lo = _mm_xor_si128(lo, _mm_slli_si128(a, 12));
    __m128i d = _mm_xor_si128(_mm_xor_si128(_mm_srli_epi32(lo, 1), _mm_srli_epi32(lo, 2)), _mm_srli_epi32(lo, 7));
    d = _mm_xor_si128(d, spill);
    lo = _mm_xor_si128(lo, d);
    return _mm_xor_si128(hi, lo);
}

TORVI_CLMUL inline __m128i multiply(__m128i a, __m128i b)
{
    __m128i lo = _mm_setzero_si128();
    __m128i hi = _mm_setzero_si128();
    multiplyAccumulate(a, b, lo, hi);
    return reduce(lo, hi);
}

// Karatsuba: the products of the low halves, the high halves and the halves' sums, kept apart until the
// block group ends.
struct Accumulator {
    __m128i lo;
    __m128i hi;
    __m128i mid;
};

TORVI_CLMUL inline void karatsuba(__m128i a, __m128i b, Accumulator& acc)
{
    acc.lo = _mm_xor_si128(acc.lo, _mm_clmulepi64_si128(a, b, 0x00));
    acc.hi = _mm_xor_si128(acc.hi, _mm_clmulepi64_si128(a, b, 0x11));
    const __m128i aSum = _mm_xor_si128(a, _mm_shuffle_epi32(a, 0x4E));
    const __m128i bSum = _mm_xor_si128(b, _mm_shuffle_epi32(b, 0x4E));
    acc.mid = _mm_xor_si128(acc.mid, _mm_clmulepi64_si128(aSum, bSum, 0x00));
}

TORVI_CLMUL inline __m128i reduceAccumulator(const Accumulator& acc)
{
    const __m128i middle = _mm_xor_si128(acc.mid, _mm_xor_si128(acc.lo, acc.hi));
    return reduce(_mm_xor_si128(acc.lo, _mm_slli_si128(middle, 8)), _mm_xor_si128(acc.hi, _mm_srli_si128(middle, 8)));
}

// The shift-free form of the product, for a loop that multiplies by fixed key powers. A power is "twisted" once:
// B' = B · x^-1 mod P, a left shift of the reflected value by one bit, adding x^-1 (0xC2 || 0 .. 0 || 01) when
// the shifted-out coefficient was set. The reflected product of a and B' then needs no shift, and its 256 bits
// reduce with two multiplications by the constant: reduceTwisted(a · B') = a · B.
TORVI_CLMUL inline __m128i twist(__m128i b)
{
    const __m128i xInverse = _mm_set_epi64x(static_cast<long long>(0xC200000000000000ULL), 1);
    const __m128i carry = _mm_srai_epi32(_mm_shuffle_epi32(b, 0xFF), 31);
    const __m128i shifted = _mm_or_si128(_mm_slli_epi64(b, 1), _mm_slli_si128(_mm_srli_epi64(b, 63), 8));
    return _mm_xor_si128(shifted, _mm_and_si128(carry, xInverse));
}

TORVI_CLMUL inline __m128i reduceTwisted(__m128i lo, __m128i hi)
{
    const __m128i constant = _mm_set_epi64x(static_cast<long long>(0xC200000000000000ULL), 1);
    __m128i t = _mm_clmulepi64_si128(lo, constant, 0x10);
    lo = _mm_xor_si128(_mm_shuffle_epi32(lo, 0x4E), t);
    t = _mm_clmulepi64_si128(lo, constant, 0x10);
    lo = _mm_xor_si128(_mm_shuffle_epi32(lo, 0x4E), t);
    return _mm_xor_si128(lo, hi);
}

// acc += a · b with four multiplications, mid gathering both cross products. Beside the AES rounds this beats
// Karatsuba's three: the multiplier has room for the fourth, while the halves' sums would take the vector
// units that the rounds need.
TORVI_CLMUL inline void schoolbook(__m128i a, __m128i b, Accumulator& acc)
{
    acc.lo = _mm_xor_si128(acc.lo, _mm_clmulepi64_si128(a, b, 0x00));
    acc.hi = _mm_xor_si128(acc.hi, _mm_clmulepi64_si128(a, b, 0x11));
    const __m128i cross = _mm_xor_si128(_mm_clmulepi64_si128(a, b, 0x10), _mm_clmulepi64_si128(a, b, 0x01));
    acc.mid = _mm_xor_si128(acc.mid, cross);
}

// The reduced value of a schoolbook accumulation of products with twisted powers.
TORVI_CLMUL inline __m128i reduceTwistedSchoolbook(const Accumulator& acc)
{
    return reduceTwisted(_mm_xor_si128(acc.lo, _mm_slli_si128(acc.mid, 8)),
                         _mm_xor_si128(acc.hi, _mm_srli_si128(acc.mid, 8)));
}

// x := (x XOR d0) · H^n XOR d1 · H^(n-1) ... XOR d(n-1) · H for n = 1 .. 8 blocks, reduced once. powers[i] is
// H^(i+1), reflected.
TORVI_CLMUL inline __m128i hashBlocks(__m128i x, const __m128i* powers, const uint8_t* data, size_t n)
{
    Accumulator acc{_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    karatsuba(_mm_xor_si128(x, loadReflected(data)), powers[n - 1], acc);
    for (size_t i = 1; i < n; ++i)
        karatsuba(loadReflected(data + 16 * i), powers[n - 1 - i], acc);
    return reduceAccumulator(acc);
}

} // namespace ghash_clmul

#endif
