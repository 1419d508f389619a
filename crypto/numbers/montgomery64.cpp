// Montgomery multiplication on 64-bit limbs with 128-bit products, by finely integrated product scanning
// (Koc, Acar, Kaliski, "Analyzing and comparing Montgomery multiplication algorithms", 1996): the result is
// built column by column in a three-limb accumulator, each column summing the products a_j b_k and q_j n_k of
// its weight, where q is the multiple of n that clears the low half. The square forms each cross product once
// and doubles the column's sum of them.
//
// For the common sizes the limb count is a compile-time constant so that the compiler unrolls the columns.
#include "crypto/numbers/montgomery64.h"

#include "crypto/numbers/mapinternal.h"

#include "crypto/constant_time.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include "crypto/cpu_x86.h"
#endif

namespace {

using u128 = unsigned __int128;

// Three limbs: the running sum of one column and what it carries into the next.
struct Accumulator {
    uint64_t w0 = 0;
    uint64_t w1 = 0;
    uint64_t w2 = 0;

    void multiplyAdd(uint64_t x, uint64_t y)
    {
        const u128 p = static_cast<u128>(x) * y;
        const u128 s = ((static_cast<u128>(w1) << 64) | w0) + p;
        w2 += s < p ? 1 : 0;
        w0 = static_cast<uint64_t>(s);
        w1 = static_cast<uint64_t>(s >> 64);
    }
    void addLimb(uint64_t x)
    {
        const u128 s = ((static_cast<u128>(w1) << 64) | w0) + x;
        w2 += s < x ? 1 : 0;
        w0 = static_cast<uint64_t>(s);
        w1 = static_cast<uint64_t>(s >> 64);
    }
    void add(const Accumulator& other)
    {
        const u128 low = (static_cast<u128>(other.w1) << 64) | other.w0;
        const u128 s = ((static_cast<u128>(w1) << 64) | w0) + low;
        w2 += other.w2 + (s < low ? 1 : 0);
        w0 = static_cast<uint64_t>(s);
        w1 = static_cast<uint64_t>(s >> 64);
    }
    void doubleIt()
    {
        w2 = (w2 << 1) | (w1 >> 63);
        w1 = (w1 << 1) | (w0 >> 63);
        w0 <<= 1;
    }
    // Hands the low limb out and moves to the next column.
    uint64_t shiftOut()
    {
        const uint64_t low = w0;
        w0 = w1;
        w1 = w2;
        w2 = 0;
        return low;
    }
};

// Calls f(j) for j in [begin, end). For 16 limbs (the halves of RSA-2048) the columns are unrolled completely:
// their products then run at the multiplier's throughput. Larger sizes keep the loops, whose unrolled code would
// no longer fit the instruction cache.
template <size_t M, class F>
[[gnu::always_inline]] inline void forColumns(size_t begin, size_t end, F f)
{
    if constexpr (M == 16) {
        _Pragma("GCC unroll 32") for (size_t j = begin; j < end; ++j) f(j);
    } else {
        for (size_t j = begin; j < end; ++j)
            f(j);
    }
}

// r := t - n when t (m limbs below a top limb) is not below n, else t. Branch-free; M as for the columns, so
// that the common sizes run both passes unrolled inside their kernel instead of a call to a loop.
template <size_t M>
[[gnu::always_inline]] inline void reduceOnce(size_t m, const uint64_t* __restrict n, uint64_t* r,
                                              const uint64_t* t, uint64_t top, uint64_t* __restrict difference)
{
    if (M != 0)
        m = M;
    uint64_t borrow = 0;
    forColumns<M>(0, m, [&](size_t j) {
        const u128 diff = static_cast<u128>(t[j]) - n[j] - borrow;
        difference[j] = static_cast<uint64_t>(diff);
        borrow = static_cast<uint64_t>(diff >> 64) & 1;
    });
    const uint64_t keep = 0 - static_cast<uint64_t>(borrow > top);  // t < n: the subtraction borrowed
    forColumns<M>(0, m, [&](size_t j) { r[j] = (t[j] & keep) | (difference[j] & ~keep); });
}

// The columns of a b R^-1 into result (m limbs) and the returned top limb. M is the limb count when known at
// compile time, 0 otherwise. The scratch limbs q and result share no memory with the operands. Columns below m
// choose q_i to clear their low limb; the columns from m on give the result limbs.
template <size_t M>
uint64_t mulColumns(size_t m, const uint64_t* __restrict a, const uint64_t* __restrict b,
                    const uint64_t* __restrict n, uint64_t nprime, uint64_t* __restrict q,
                    uint64_t* __restrict result)
{
    if (M != 0)
        m = M;
    Accumulator acc;
    forColumns<M>(0, m, [&](size_t i) {
        forColumns<M>(0, i, [&](size_t j) { acc.multiplyAdd(a[j], b[i - j]); });
        forColumns<M>(0, i, [&](size_t j) { acc.multiplyAdd(q[j], n[i - j]); });
        acc.multiplyAdd(a[i], b[0]);
        q[i] = acc.w0 * nprime;
        acc.multiplyAdd(q[i], n[0]);
        acc.shiftOut();  // zero by the choice of q_i
    });
    forColumns<M>(m, 2 * m - 1, [&](size_t i) {
        forColumns<M>(i - m + 1, m, [&](size_t j) { acc.multiplyAdd(a[j], b[i - j]); });
        forColumns<M>(i - m + 1, m, [&](size_t j) { acc.multiplyAdd(q[j], n[i - j]); });
        result[i - m] = acc.shiftOut();
    });
    result[m - 1] = acc.w0;
    return acc.w1;
}

// The square's column i: its cross products a_j a_(i-j), j from `first`, once each and doubled, and the
// diagonal square for even i.
template <size_t M>
[[gnu::always_inline]] inline void addSquareColumn(Accumulator& acc, const uint64_t* __restrict a, size_t i, size_t first)
{
    Accumulator cross;
    forColumns<M>(first, (i + 1) / 2, [&](size_t j) { cross.multiplyAdd(a[j], a[i - j]); });
    cross.doubleIt();
    if (i % 2 == 0)
        cross.multiplyAdd(a[i / 2], a[i / 2]);
    acc.add(cross);
}

// The low half of a second reduction, a' R^-1 for a' below n, carried along the lower columns of a product
// whose data it does not share, so that the two serial chains of q run side by side. Column i adds a'_i and
// clears its low limb with q'_i; column m then holds the lowest limb of a' R^-1, which is below n by itself
// (a' + q' n < n + (R - 1) n), so that no final subtraction could change that limb.
template <size_t M>
struct LowOfReduction {
    const uint64_t* __restrict a;
    const uint64_t* __restrict n;
    uint64_t nprime;
    uint64_t* __restrict q;
    Accumulator acc;

    [[gnu::always_inline]] inline void column(size_t i)
    {
        forColumns<M>(0, i, [&](size_t j) { acc.multiplyAdd(q[j], n[i - j]); });
        acc.addLimb(a[i]);
        q[i] = acc.w0 * nprime;
        acc.multiplyAdd(q[i], n[0]);
        acc.shiftOut();
    }
    [[gnu::always_inline]] inline uint64_t lowLimb(size_t m)
    {
        forColumns<M>(1, m, [&](size_t j) { acc.multiplyAdd(q[j], n[m - j]); });
        return acc.w0;
    }
};

// No second reduction.
struct NoSide {
    void column(size_t) {}
};

template <size_t M, class Side>
uint64_t sqrColumns(size_t m, const uint64_t* __restrict a, const uint64_t* __restrict n, uint64_t nprime,
                    uint64_t* __restrict q, uint64_t* __restrict result, Side& side)
{
    if (M != 0)
        m = M;
    Accumulator acc;
    forColumns<M>(0, m, [&](size_t i) {
        addSquareColumn<M>(acc, a, i, 0);
        forColumns<M>(0, i, [&](size_t j) { acc.multiplyAdd(q[j], n[i - j]); });
        side.column(i);
        q[i] = acc.w0 * nprime;
        acc.multiplyAdd(q[i], n[0]);
        acc.shiftOut();
    });
    forColumns<M>(m, 2 * m - 1, [&](size_t i) {
        addSquareColumn<M>(acc, a, i, i - m + 1);
        forColumns<M>(i - m + 1, m, [&](size_t j) { acc.multiplyAdd(q[j], n[i - j]); });
        result[i - m] = acc.shiftOut();
    });
    result[m - 1] = acc.w0;
    return acc.w1;
}

// The columns of a R^-1: the low half as above, then the columns that give the result's limbs.
template <size_t M>
uint64_t reduceColumns(size_t m, const uint64_t* __restrict a, const uint64_t* __restrict n, uint64_t nprime,
                       uint64_t* __restrict q, uint64_t* __restrict result)
{
    if (M != 0)
        m = M;
    LowOfReduction<M> low{a, n, nprime, q, {}};
    forColumns<M>(0, m, [&](size_t i) { low.column(i); });
    Accumulator& acc = low.acc;
    forColumns<M>(m, 2 * m - 1, [&](size_t i) {
        forColumns<M>(i - m + 1, m, [&](size_t j) { acc.multiplyAdd(q[j], n[i - j]); });
        result[i - m] = acc.shiftOut();
    });
    result[m - 1] = acc.w0;
    return acc.w1;
}

template <size_t M>
void mulLimbs(const Montgomery64& ctx, uint64_t* r, const uint64_t* a, const uint64_t* b)
{
    const size_t m = ctx.limbs;
    uint64_t* result = ctx.scratch + m;
    const uint64_t top = mulColumns<M>(m, a, b, ctx.n, ctx.nprime, ctx.scratch, result);
    reduceOnce<M>(m, ctx.n, r, result, top, result + m);
}

template <size_t M>
void sqrLimbs(const Montgomery64& ctx, uint64_t* r, const uint64_t* a)
{
    const size_t m = ctx.limbs;
    uint64_t* result = ctx.scratch + m;
    NoSide none;
    const uint64_t top = sqrColumns<M>(m, a, ctx.n, ctx.nprime, ctx.scratch, result, none);
    reduceOnce<M>(m, ctx.n, r, result, top, result + m);
}

// The second reduction's q' lies where the final subtraction's difference goes, which comes after it.
template <size_t M>
uint64_t sqrAndLowLimbs(const Montgomery64& ctx, uint64_t* r, const uint64_t* a)
{
    const size_t m = M != 0 ? M : ctx.limbs;
    uint64_t* result = ctx.scratch + m;
    LowOfReduction<M> low{a, ctx.n, ctx.nprime, result + m, {}};
    const uint64_t top = sqrColumns<M>(m, a, ctx.n, ctx.nprime, ctx.scratch, result, low);
    const uint64_t lowest = low.lowLimb(m);
    reduceOnce<M>(m, ctx.n, r, result, top, result + m);
    return lowest;
}

template <size_t M>
void reduceLimbs(const Montgomery64& ctx, uint64_t* r, const uint64_t* a)
{
    const size_t m = ctx.limbs;
    uint64_t* result = ctx.scratch + m;
    const uint64_t top = reduceColumns<M>(m, a, ctx.n, ctx.nprime, ctx.scratch, result);
    reduceOnce<M>(m, ctx.n, r, result, top, result + m);
}

} // namespace

namespace {

std::atomic<bool> forcedPortable{false};

Montgomery64Paths detectedPaths()
{
    Montgomery64Paths paths;
#if defined(__x86_64__)
    const char* value = std::getenv("TORVI_CRYPTO_PORTABLE");
    if (value && std::strcmp(value, "1") == 0)
        return paths;
    paths.avx2 = cpu_x86_has7(kCpuAvx2);
    paths.adx = cpu_x86_has7(kCpuBmi2 | kCpuAdx);
    paths.ifma = cpu_x86_has7(kCpuAvx512f | kCpuAvx512Ifma | kCpuAvx512Vl);
#endif
    return paths;
}

} // namespace

Montgomery64Paths montgomery64_paths()
{
    static const Montgomery64Paths detected = detectedPaths();
    return forcedPortable.load(std::memory_order_relaxed) ? Montgomery64Paths{} : detected;
}

void montgomery64_force_portable(bool portable)
{
    forcedPortable.store(portable, std::memory_order_relaxed);
}

uint64_t montgomery64_nprime(uint64_t n0)
{
    uint64_t inverse = n0;  // correct to 3 bits for odd n0
    for (int i = 0; i < 5; ++i)
        inverse *= 2 - n0 * inverse;
    return 0 - inverse;
}

void montgomery64_mul(const Montgomery64& ctx, uint64_t* r, const uint64_t* a, const uint64_t* b)
{
    switch (ctx.limbs) {
    case 16: return mulLimbs<16>(ctx, r, a, b);
    case 24: return mulLimbs<24>(ctx, r, a, b);
    case 32: return mulLimbs<32>(ctx, r, a, b);
    case 48: return mulLimbs<48>(ctx, r, a, b);
    case 64: return mulLimbs<64>(ctx, r, a, b);
    default: return mulLimbs<0>(ctx, r, a, b);
    }
}

void montgomery64_sqr(const Montgomery64& ctx, uint64_t* r, const uint64_t* a)
{
    switch (ctx.limbs) {
    case 16: return sqrLimbs<16>(ctx, r, a);
    case 24: return sqrLimbs<24>(ctx, r, a);
    case 32: return sqrLimbs<32>(ctx, r, a);
    case 48: return sqrLimbs<48>(ctx, r, a);
    case 64: return sqrLimbs<64>(ctx, r, a);
    default: return sqrLimbs<0>(ctx, r, a);
    }
}

void montgomery64_reduce(const Montgomery64& ctx, uint64_t* r, const uint64_t* a)
{
    switch (ctx.limbs) {
    case 16: return reduceLimbs<16>(ctx, r, a);
    case 32: return reduceLimbs<32>(ctx, r, a);
    default: return reduceLimbs<0>(ctx, r, a);
    }
}

uint64_t montgomery64_sqr_low(const Montgomery64& ctx, uint64_t* r, const uint64_t* a)
{
    switch (ctx.limbs) {
    case 16: return sqrAndLowLimbs<16>(ctx, r, a);
    case 32: return sqrAndLowLimbs<32>(ctx, r, a);
    default: return sqrAndLowLimbs<0>(ctx, r, a);
    }
}

uint64_t montgomery64_window(const uint64_t* limbs, size_t count, size_t low, unsigned width)
{
    uint64_t bits = 0;
    for (unsigned k = 0; k < width; ++k) {
        const size_t bit = low + k;
        const size_t limb = bit / 64;
        const uint64_t word = limb < count ? limbs[limb] : 0;
        bits |= ((word >> (bit % 64)) & 1) << k;
    }
    return bits;
}

void montgomery64_from_dig(uint64_t* limbs, size_t count, const dig* x)
{
    const size_t len = x[0];
    for (size_t i = 0; i < count; ++i) {
        const uint64_t lo = 2 * i < len ? x[2 * i + 1] : 0;
        const uint64_t hi = 2 * i + 1 < len ? x[2 * i + 2] : 0;
        limbs[i] = lo | (hi << 32);
    }
}

void montgomery64_to_dig(dig* x, const uint64_t* limbs, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        x[2 * i + 1] = static_cast<uint32_t>(limbs[i]);
        x[2 * i + 2] = static_cast<uint32_t>(limbs[i] >> 32);
    }
    // The length without a branch on the digits, which may be a secret's: the last non-zero one.
    uint32_t length = 0;
    for (uint32_t i = 1; i <= 2 * count; ++i)
        length = ct::select(ct::isZeroMask(x[i]), length, i);
    x[0] = length;
}
