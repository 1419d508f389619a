// Modular exponentiation for secret exponents: fixed windows over Montgomery arithmetic. Every window costs
// the same squarings and one product, and the product's table entry is read by a masked pass over the whole
// table, so neither the branches nor the memory addresses depend on the exponent's bits. The exponent's
// length is taken from the caller (the bit length of its bound: the modulus, or a group order), not from the
// exponent's value.
#include "crypto/numbers/mapinternal.h"
#include "crypto/numbers/montgomery52.h"
#include "crypto/numbers/montgomery64.h"

#include "crypto/constant_time.h"

#include <cstring>
#include <memory>
#include <new>

#include <string.h>

namespace {

constexpr unsigned kWindow = 5;
constexpr size_t kEntries = size_t{1} << kWindow;
// Room for the work of a 32-limb modulus (2048 bits) with an exponent as long.
constexpr size_t kStackLimbs = 39 * 32 + 32 + 2;

// Four limbs, one AVX2 register where the processor has it (two SSE2 registers otherwise).
using Lanes = uint64_t __attribute__((vector_size(32)));

// out := table[index], reading every entry with a mask that is all ones for the wanted entry only. M is the
// limb count when it is a multiple of 4 known at compile time (the halves of RSA-2048 and RSA-4096): the
// entry then runs through whole registers. 0 takes any count, a limb at a time.
template <size_t M>
[[gnu::always_inline]] inline void selectEntryOf(const uint64_t* __restrict table, size_t m, uint64_t index,
                                                 uint64_t* __restrict out)
{
    if constexpr (M != 0) {
        Lanes sum[M / 4] = {};
        for (size_t i = 0; i < kEntries; ++i) {
            const uint64_t mask = 0 - uint64_t{ct::equalMask(static_cast<uint32_t>(i), static_cast<uint32_t>(index)) & 1u};
            const Lanes masks = {mask, mask, mask, mask};
            const uint64_t* entry = table + i * M;
            for (size_t k = 0; k < M / 4; ++k) {
                Lanes limbs;
                std::memcpy(&limbs, entry + 4 * k, sizeof limbs);
                sum[k] |= limbs & masks;
            }
        }
        std::memcpy(out, sum, sizeof sum);
    } else {
        std::memset(out, 0, m * sizeof(uint64_t));
        for (size_t i = 0; i < kEntries; ++i) {
            const uint64_t mask = 0 - uint64_t{ct::equalMask(static_cast<uint32_t>(i), static_cast<uint32_t>(index)) & 1u};
            const uint64_t* entry = table + i * m;
            for (size_t j = 0; j < m; ++j)
                out[j] |= entry[j] & mask;
        }
    }
}

#if defined(__x86_64__)
template <size_t M>
[[gnu::target("avx2")]] void selectEntryAvx2(const uint64_t* table, uint64_t index, uint64_t* out)
{
    selectEntryOf<M>(table, M, index, out);
}
#else
template <size_t M>
void selectEntryAvx2(const uint64_t* table, uint64_t index, uint64_t* out)
{
    selectEntryOf<M>(table, M, index, out);
}
#endif

void selectEntry(const uint64_t* table, size_t m, uint64_t index, uint64_t* out, bool avx2)
{
    switch (m) {
    case 16: return avx2 ? selectEntryAvx2<16>(table, index, out) : selectEntryOf<16>(table, m, index, out);
    case 32: return avx2 ? selectEntryAvx2<32>(table, index, out) : selectEntryOf<32>(table, m, index, out);
    default: return selectEntryOf<0>(table, m, index, out);
    }
}

// The exponent bits that a run covers: every digit of `bits`, or of a longer exponent (which no valid key
// has). Lengths only: no digit of the exponent is read, so nothing here depends on its value.
uint32_t coveredBits(const dig* e, uint32_t bits)
{
    const uint32_t digits = (bits + 31) / 32;
    return 32 * (e[0] > digits ? e[0] : digits);
}

} // namespace

map_status map_mexp_consttime(const dig* b, const dig* e, uint32_t bits, const dig* n, dig* out)
{
    if (n[0] == 0 || !map_testbit(n, 0) || bits == 0)
        return MAP_INVALID_PARAMETER;
    const size_t m = (n[0] + 1) / 2;
    const uint32_t exponentBits = coveredBits(e, bits);
    const size_t exponentLimbs = (exponentBits + 63) / 64;
    // Modulus, one, accumulator, selected entry, table, exponent, scratch.
    const size_t limbCount = 4 * m + kEntries * m + exponentLimbs + 3 * m + 2;
    // The halves of RSA-4096 and anything smaller work on the stack, without an allocation per call.
    alignas(64) uint64_t stackWork[kStackLimbs];
    std::unique_ptr<uint64_t[]> heapWork;
    if (limbCount > kStackLimbs)
        heapWork.reset(new (std::nothrow) uint64_t[limbCount]);
    uint64_t* const work = limbCount > kStackLimbs ? heapWork.get() : stackWork;
    MapTemporaries t{static_cast<uint32_t>(4 * m + 6), n[0] + 5, n[0] + 5};
    if (!work || !t.ok())
        return MAP_ALLOCATION | t.release();
    uint64_t* modulus = work;
    uint64_t* one = modulus + m;
    uint64_t* x = one + m;
    uint64_t* selected = x + m;
    uint64_t* table = selected + m;
    uint64_t* exponent = table + kEntries * m;
    uint64_t* scratch = exponent + exponentLimbs;

    // R^2 mod n and b mod n, as numbers.
    dig* rSquared = t[0];
    map_pow2(rSquared, static_cast<uint32_t>(128 * m));
    map_status status = map_fulldiv(rSquared, n, nullptr, t[1]);
    status |= map_fulldiv(b, n, nullptr, t[2]);
    if (status == MAP_OK) {
        montgomery64_from_dig(modulus, m, n);
        const Montgomery64 ctx{m, modulus, montgomery64_nprime(modulus[0]), scratch};
        montgomery64_from_dig(x, m, t[1]); // R^2 mod n
        std::memset(one, 0, m * sizeof(uint64_t));
        one[0] = 1;
        montgomery64_mul(ctx, one, one, x); // R mod n
        // table[i] = b^i R mod n.
        std::memcpy(table, one, m * sizeof(uint64_t));
        montgomery64_from_dig(table + m, m, t[2]);
        montgomery64_mul(ctx, table + m, table + m, x);
        for (size_t i = 2; i < kEntries; ++i)
            montgomery64_mul(ctx, table + i * m, table + (i - 1) * m, table + m);
        montgomery64_from_dig(exponent, exponentLimbs, e);

        std::memcpy(x, one, m * sizeof(uint64_t));
        const bool avx2 = montgomery64_paths().avx2;
        const size_t windows = (exponentBits + kWindow - 1) / kWindow;
        for (size_t w = windows; w-- > 0;) {
            for (unsigned k = 0; k < kWindow; ++k)
                montgomery64_sqr(ctx, x, x);
            selectEntry(table, m, montgomery64_window(exponent, exponentLimbs, w * kWindow, kWindow), selected, avx2);
            montgomery64_mul(ctx, x, x, selected);
        }
        // Out of Montgomery form: a product with 1 divides by R.
        std::memset(one, 0, m * sizeof(uint64_t));
        one[0] = 1;
        montgomery64_mul(ctx, x, x, one);
        montgomery64_to_dig(out, x, m);
    }
    explicit_bzero(work, limbCount * sizeof(uint64_t));
    return status | t.release();
}

map_status map_mexp2_consttime(const dig* b1, const dig* e1, uint32_t bits1, const dig* n1, dig* out1,
                               const dig* b2, const dig* e2, uint32_t bits2, const dig* n2, dig* out2)
{
    constexpr size_t kPairLimbs = 16;
    constexpr uint32_t kRBits = 1040;  // R of the radix-2^52 kernel: 20 digits
    const auto fits = [](const dig* e, uint32_t bits, const dig* n) {
        return (n[0] + 1) / 2 == kPairLimbs && map_testbit(n, 0) && bits != 0 && coveredBits(e, bits) <= 64 * kPairLimbs;
    };
    if (!montgomery64_paths().ifma || !fits(e1, bits1, n1) || !fits(e2, bits2, n2)) {
        const map_status status = map_mexp_consttime(b1, e1, bits1, n1, out1);
        return status != MAP_OK ? status : map_mexp_consttime(b2, e2, bits2, n2, out2);
    }

    // R^2 mod n and b mod n, as numbers, and then as limbs.
    MapTemporaries t{2 * kRBits / 32 + 6, n1[0] + 5, n1[0] + 5, n2[0] + 5, n2[0] + 5};
    if (!t.ok())
        return MAP_ALLOCATION | t.release();
    struct Limbs {
        uint64_t modulus[kPairLimbs], base[kPairLimbs], rSquared[kPairLimbs], exponent[kPairLimbs],
            out[kPairLimbs];
    } limbs[2];
    const dig* b[2] = {b1, b2};
    const dig* e[2] = {e1, e2};
    const dig* n[2] = {n1, n2};
    dig* rSquared = t[0];
    map_pow2(rSquared, 2 * kRBits);
    map_status status = MAP_OK;
    for (int h = 0; h < 2 && status == MAP_OK; ++h) {
        status = map_fulldiv(rSquared, n[h], nullptr, t[1 + 2 * h]);
        status |= map_fulldiv(b[h], n[h], nullptr, t[2 + 2 * h]);
        if (status == MAP_OK) {
            montgomery64_from_dig(limbs[h].modulus, kPairLimbs, n[h]);
            montgomery64_from_dig(limbs[h].rSquared, kPairLimbs, t[1 + 2 * h]);
            montgomery64_from_dig(limbs[h].base, kPairLimbs, t[2 + 2 * h]);
            montgomery64_from_dig(limbs[h].exponent, kPairLimbs, e[h]);
        }
    }
    if (status == MAP_OK) {
        const Montgomery52Power first{limbs[0].modulus, limbs[0].base, limbs[0].rSquared, limbs[0].exponent,
                                      limbs[0].out};
        const Montgomery52Power second{limbs[1].modulus, limbs[1].base, limbs[1].rSquared, limbs[1].exponent,
                                       limbs[1].out};
        const uint32_t covered1 = coveredBits(e1, bits1), covered2 = coveredBits(e2, bits2);
        montgomery52_exp_pair_1024(first, second, covered1 > covered2 ? covered1 : covered2);
        montgomery64_to_dig(out1, limbs[0].out, kPairLimbs);
        montgomery64_to_dig(out2, limbs[1].out, kPairLimbs);
    }
    explicit_bzero(limbs, sizeof limbs);
    return status | t.release();
}
