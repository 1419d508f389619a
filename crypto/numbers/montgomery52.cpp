// Montgomery products in radix 2^52 with vpmadd52luq/vpmadd52huq. A value is 20 digits of 52 bits in five
// 256-bit registers (kept in 24 words, the last 4 zero). Each of the 20 steps adds a b_i and q_i n to the
// accumulator, q_i chosen so that the low digit's 52 bits clear, and moves the accumulator down one digit; the
// high halves of the step's products land at the moved positions. The lanes carry up to 12 bits above their
// digit, so the carries wait until the end of the product.
//
// With n below 2^1024 and R = 2^1040 > 4n, inputs below 2n give a result below 2n (a b / R + n < 2n): the
// values stay below 2n through the exponentiation without a conditional subtraction, and only the last
// product (with 1, giving at most n) is reduced, once, without a branch.
#include "crypto/numbers/montgomery52.h"

#include "crypto/numbers/montgomery64.h"

#include "crypto/constant_time.h"

#include <string.h>

#if defined(__x86_64__)

#include <immintrin.h>

// A build that checks the kernel where the processor or the checker lacks AVX-512 (tests) brings its own target
// and forms of the four AVX-512 instructions.
#ifndef IFMA_TARGET
#define IFMA_TARGET gnu::target("avx512f,avx512ifma,avx512vl")
#endif

namespace {

constexpr size_t kLimbs = 16;
constexpr size_t kDigits = 20;
constexpr size_t kLanes = 24;
constexpr uint64_t kDigitMask = (uint64_t{1} << 52) - 1;
constexpr unsigned kWindow = 5;
constexpr size_t kEntries = size_t{1} << kWindow;

struct alignas(64) Digits {
    uint64_t d[kLanes];
};

// The two exponentiations' moduli and -n^-1 mod 2^52.
struct ModulusPair {
    Digits n[2];
    uint64_t nprime[2];
};

// 16 limbs into 20 digits of 52 bits.
void toDigits(Digits& out, const uint64_t* limbs)
{
    for (size_t i = 0; i < kLanes; ++i) {
        const size_t bit = 52 * i;
        const size_t limb = bit / 64;
        const unsigned shift = bit % 64;
        uint64_t value = 0;
        if (limb < kLimbs)
            value = limbs[limb] >> shift;
        if (shift > 12 && limb + 1 < kLimbs)
            value |= limbs[limb + 1] << (64 - shift);
        out.d[i] = i < kDigits ? value & kDigitMask : 0;
    }
}

// Normalised digits of a value below 2^1024 back into 16 limbs.
void fromDigits(uint64_t* limbs, const Digits& x)
{
    for (size_t j = 0; j < kLimbs; ++j)
        limbs[j] = 0;
    for (size_t i = 0; i < kDigits; ++i) {
        const size_t bit = 52 * i;
        const size_t limb = bit / 64;
        const unsigned shift = bit % 64;
        if (limb < kLimbs)
            limbs[limb] |= x.d[i] << shift;
        if (shift > 12 && limb + 1 < kLimbs)
            limbs[limb + 1] |= x.d[i] >> (64 - shift);
    }
}

// x := x - n when x is not below n. Branch-free.
void reduceOnce(uint64_t* x, const uint64_t* n)
{
    uint64_t difference[kLimbs];
    uint64_t borrow = 0;
    for (size_t j = 0; j < kLimbs; ++j) {
        const unsigned __int128 d = static_cast<unsigned __int128>(x[j]) - n[j] - borrow;
        difference[j] = static_cast<uint64_t>(d);
        borrow = static_cast<uint64_t>(d >> 64) & 1;
    }
    const uint64_t keep = 0 - borrow;  // x < n: the subtraction borrowed
    for (size_t j = 0; j < kLimbs; ++j)
        x[j] = (x[j] & keep) | (difference[j] & ~keep);
    explicit_bzero(difference, sizeof difference);
}

// r[h] := a[h] b[h] R^-1 mod n[h] (below 2 n[h]) for both h, for a[h], b[h] below 2 n[h]. r[h] may be a[h] or b[h].
// The digits run in five 256-bit registers: the 20 lanes fit exactly, and the 256-bit forms of the multiply-adds
// issue on two ports where the 512-bit ones have one. The loops over the halves and the registers unroll.
[[IFMA_TARGET]] void mulPair(const ModulusPair& m, Digits* const r[2], const Digits* const a[2],
                             const Digits* const b[2])
{
    constexpr int kRegisters = kDigits / 4;
    const __m256i zero = _mm256_setzero_si256();
    __m256i x[2][kRegisters], n[2][kRegisters], acc[2][kRegisters];
    _Pragma("GCC unroll 5") for (int h = 0; h < 2; ++h)
        _Pragma("GCC unroll 5") for (int j = 0; j < kRegisters; ++j) {
            x[h][j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(a[h]->d + 4 * j));
            n[h][j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(m.n[h].d + 4 * j));
            acc[h][j] = zero;
        }
    // Each step's products go into registers of their own and join the accumulator by plain additions: only
    // those additions, q_i's computation and the moves lie on the path from one step to the next.
    for (size_t i = 0; i < kDigits; ++i) {
        __m256i low[2][kRegisters], high[2][kRegisters];
        _Pragma("GCC unroll 5") for (int h = 0; h < 2; ++h) {
            const __m256i bi = _mm256_set1_epi64x(static_cast<long long>(b[h]->d[i]));
            _Pragma("GCC unroll 5") for (int j = 0; j < kRegisters; ++j) {
                low[h][j] = _mm256_add_epi64(acc[h][j], _mm256_madd52lo_epu64(zero, x[h][j], bi));
                high[h][j] = _mm256_madd52hi_epu64(zero, x[h][j], bi);
            }
        }
        _Pragma("GCC unroll 5") for (int h = 0; h < 2; ++h) {
            const uint64_t digit = static_cast<uint64_t>(low[h][0][0]);
            const __m256i qi = _mm256_set1_epi64x(static_cast<long long>((digit * m.nprime[h]) & kDigitMask));
            _Pragma("GCC unroll 5") for (int j = 0; j < kRegisters; ++j) {
                acc[h][j] = _mm256_madd52lo_epu64(low[h][j], n[h][j], qi);
                high[h][j] = _mm256_madd52hi_epu64(high[h][j], n[h][j], qi);
            }
        }
        _Pragma("GCC unroll 5") for (int h = 0; h < 2; ++h) {
            // The low digit is now a multiple of 2^52: its carry goes to the next, and the digits move down. (The
            // zero-masking forms of the moves spare GCC's warning about the unmasked forms' undefined operand.)
            const __m256i carry = _mm256_maskz_srli_epi64(1, acc[h][0], 52);
            _Pragma("GCC unroll 5") for (int j = 0; j < kRegisters; ++j)
                acc[h][j] = _mm256_maskz_alignr_epi64(0xf, j + 1 < kRegisters ? acc[h][j + 1] : zero, acc[h][j], 1);
            acc[h][0] = _mm256_add_epi64(acc[h][0], carry);
            _Pragma("GCC unroll 5") for (int j = 0; j < kRegisters; ++j)
                acc[h][j] = _mm256_add_epi64(acc[h][j], high[h][j]);
        }
    }
    _Pragma("GCC unroll 5") for (int h = 0; h < 2; ++h)
        _Pragma("GCC unroll 5") for (int j = 0; j < kRegisters; ++j)
            _mm256_store_si256(reinterpret_cast<__m256i*>(r[h]->d + 4 * j), acc[h][j]);
    // The carries of both, interleaved.
    uint64_t carry[2] = {0, 0};
    for (size_t i = 0; i < kDigits; ++i)
        _Pragma("GCC unroll 3") for (int h = 0; h < 2; ++h) {
            const uint64_t digit = r[h]->d[i] + carry[h];
            r[h]->d[i] = digit & kDigitMask;
            carry[h] = digit >> 52;
        }
}

// out[h] := table[h][index[h]], reading every entry of both tables with a mask that is all ones for the wanted one.
[[IFMA_TARGET]] void selectPair(const Digits (*table)[kEntries], const uint64_t index[2], Digits out[2])
{
    constexpr int kRegisters = kDigits / 4;
    for (int h = 0; h < 2; ++h) {
        __m256i sum[kRegisters] = {};
        for (size_t i = 0; i < kEntries; ++i) {
            const uint64_t mask =
                0 - uint64_t{ct::equalMask(static_cast<uint32_t>(i), static_cast<uint32_t>(index[h])) & 1u};
            const __m256i masks = _mm256_set1_epi64x(static_cast<long long>(mask));
            _Pragma("GCC unroll 5") for (int j = 0; j < kRegisters; ++j) {
                const __m256i entry = _mm256_load_si256(reinterpret_cast<const __m256i*>(table[h][i].d + 4 * j));
                sum[j] = _mm256_or_si256(sum[j], _mm256_and_si256(entry, masks));
            }
        }
        _Pragma("GCC unroll 5") for (int j = 0; j < kRegisters; ++j)
            _mm256_store_si256(reinterpret_cast<__m256i*>(out[h].d + 4 * j), sum[j]);
    }
}

struct Work {
    ModulusPair modulus;
    Digits x[2];
    Digits selected[2];
    Digits table[2][kEntries];
};

} // namespace

void montgomery52_exp_pair_1024(const Montgomery52Power& first, const Montgomery52Power& second, uint32_t bits)
{
    const Montgomery52Power* power[2] = {&first, &second};
    Work w;
    Digits* x[2] = {&w.x[0], &w.x[1]};
    Digits* selected[2] = {&w.selected[0], &w.selected[1]};
    for (int h = 0; h < 2; ++h) {
        toDigits(w.modulus.n[h], power[h]->modulus);
        w.modulus.nprime[h] = montgomery64_nprime(power[h]->modulus[0]) & kDigitMask;
        toDigits(w.x[h], power[h]->rSquared);
        toDigits(w.table[h][1], power[h]->base);
        w.table[h][0] = Digits{};
        w.table[h][0].d[0] = 1;
    }
    // table[h][0] = R mod n, table[h][1] = b R mod n, table[h][i] = b^i R mod n.
    {
        Digits* r[2] = {&w.table[0][0], &w.table[1][0]};
        const Digits* a[2] = {&w.table[0][0], &w.table[1][0]};
        mulPair(w.modulus, r, a, x);
        Digits* r1[2] = {&w.table[0][1], &w.table[1][1]};
        const Digits* a1[2] = {&w.table[0][1], &w.table[1][1]};
        mulPair(w.modulus, r1, a1, x);
    }
    for (size_t i = 2; i < kEntries; ++i) {
        Digits* r[2] = {&w.table[0][i], &w.table[1][i]};
        const Digits* a[2] = {&w.table[0][i - 1], &w.table[1][i - 1]};
        const Digits* b[2] = {&w.table[0][1], &w.table[1][1]};
        mulPair(w.modulus, r, a, b);
    }

    const Digits* xs[2] = {x[0], x[1]};
    const Digits* chosen[2] = {selected[0], selected[1]};
    w.x[0] = w.table[0][0];
    w.x[1] = w.table[1][0];
    const size_t windows = (bits + kWindow - 1) / kWindow;
    for (size_t window = windows; window-- > 0;) {
        for (unsigned k = 0; k < kWindow; ++k)
            mulPair(w.modulus, x, xs, xs);
        const uint64_t index[2] = {montgomery64_window(first.exponent, kLimbs, window * kWindow, kWindow),
                                   montgomery64_window(second.exponent, kLimbs, window * kWindow, kWindow)};
        selectPair(w.table, index, w.selected);
        mulPair(w.modulus, x, xs, chosen);
    }
    // Out of Montgomery form: a product with 1 divides by R and gives at most n.
    for (int h = 0; h < 2; ++h) {
        w.selected[h] = Digits{};
        w.selected[h].d[0] = 1;
    }
    mulPair(w.modulus, x, xs, chosen);
    for (int h = 0; h < 2; ++h) {
        fromDigits(power[h]->out, w.x[h]);
        reduceOnce(power[h]->out, power[h]->modulus);
    }
    explicit_bzero(&w, sizeof w);
}

#else

void montgomery52_exp_pair_1024(const Montgomery52Power&, const Montgomery52Power&, uint32_t)
{
    __builtin_trap();  // montgomery64_paths().ifma is never on here
}

#endif
