// Montgomery multiplication on 64-bit limbs with 128-bit products: coarsely integrated operand scanning for the
// product (Koc, Acar, Kaliski, "Analyzing and comparing Montgomery multiplication algorithms", 1996), and for
// the square a full square that forms each cross product once, followed by a separate reduction.
#include "crypto/numbers/montgomery64.h"

#include "crypto/numbers/mapinternal.h"

#include <cstring>

namespace {

using u128 = unsigned __int128;

// r := t - n when t (m limbs and a top carry) is not below n, else t. Branch-free.
void reduceOnce(const Montgomery64& ctx, uint64_t* r, const uint64_t* t, uint64_t top)
{
    const size_t m = ctx.limbs;
    uint64_t* d = ctx.scratch + 2 * m + 2;  // apart from the 2 m + 2 limbs that the products use
    uint64_t borrow = 0;
    for (size_t j = 0; j < m; ++j) {
        const u128 diff = static_cast<u128>(t[j]) - ctx.n[j] - borrow;
        d[j] = static_cast<uint64_t>(diff);
        borrow = static_cast<uint64_t>(diff >> 64) & 1;
    }
    // Keep t when the subtraction borrowed beyond the top carry.
    const uint64_t keep = 0 - static_cast<uint64_t>(borrow > top);
    for (size_t j = 0; j < m; ++j)
        r[j] = (t[j] & keep) | (d[j] & ~keep);
}

} // namespace

uint64_t montgomery64_nprime(uint64_t n0)
{
    uint64_t inverse = n0;  // correct to 3 bits for odd n0
    for (int i = 0; i < 5; ++i)
        inverse *= 2 - n0 * inverse;
    return 0 - inverse;
}

void montgomery64_mul(const Montgomery64& ctx, uint64_t* r, const uint64_t* a, const uint64_t* b)
{
    const size_t m = ctx.limbs;
    const uint64_t* n = ctx.n;
    uint64_t* t = ctx.scratch;  // m + 1 limbs: t < 2n throughout
    std::memset(t, 0, (m + 1) * sizeof(uint64_t));
    for (size_t i = 0; i < m; ++i) {
        const uint64_t bi = b[i];
        u128 p = static_cast<u128>(a[0]) * bi + t[0];
        const uint64_t q = static_cast<uint64_t>(p) * ctx.nprime;
        u128 s = static_cast<u128>(q) * n[0] + static_cast<uint64_t>(p);  // low limb becomes 0
        uint64_t carryP = static_cast<uint64_t>(p >> 64);
        uint64_t carryS = static_cast<uint64_t>(s >> 64);
        for (size_t j = 1; j < m; ++j) {
            p = static_cast<u128>(a[j]) * bi + t[j] + carryP;
            carryP = static_cast<uint64_t>(p >> 64);
            s = static_cast<u128>(q) * n[j] + static_cast<uint64_t>(p) + carryS;
            carryS = static_cast<uint64_t>(s >> 64);
            t[j - 1] = static_cast<uint64_t>(s);
        }
        const u128 top = static_cast<u128>(t[m]) + carryP + carryS;
        t[m - 1] = static_cast<uint64_t>(top);
        t[m] = static_cast<uint64_t>(top >> 64);
    }
    reduceOnce(ctx, r, t, t[m]);
}

void montgomery64_sqr(const Montgomery64& ctx, uint64_t* r, const uint64_t* a)
{
    const size_t m = ctx.limbs;
    const uint64_t* n = ctx.n;
    uint64_t* t = ctx.scratch;  // 2 m limbs of the square
    std::memset(t, 0, 2 * m * sizeof(uint64_t));
    // Cross products a_i a_j, i < j.
    for (size_t i = 0; i + 1 < m; ++i) {
        const uint64_t ai = a[i];
        uint64_t carry = 0;
        for (size_t j = i + 1; j < m; ++j) {
            const u128 p = static_cast<u128>(ai) * a[j] + t[i + j] + carry;
            t[i + j] = static_cast<uint64_t>(p);
            carry = static_cast<uint64_t>(p >> 64);
        }
        t[i + m] = carry;
    }
    // Doubled, plus the squares on the diagonal.
    uint64_t shifted = 0;
    uint64_t carry = 0;
    for (size_t i = 0; i < m; ++i) {
        const u128 sq = static_cast<u128>(a[i]) * a[i];
        const uint64_t lo = t[2 * i];
        const uint64_t hi = t[2 * i + 1];
        u128 v = static_cast<u128>((lo << 1) | shifted) + static_cast<uint64_t>(sq) + carry;
        t[2 * i] = static_cast<uint64_t>(v);
        v = static_cast<u128>((hi << 1) | (lo >> 63)) + static_cast<uint64_t>(sq >> 64) + static_cast<uint64_t>(v >> 64);
        t[2 * i + 1] = static_cast<uint64_t>(v);
        carry = static_cast<uint64_t>(v >> 64);
        shifted = hi >> 63;
    }
    // Reduction: add q_i n at limb i, clearing limbs 0 .. m - 1.
    uint64_t top = 0;
    for (size_t i = 0; i < m; ++i) {
        const uint64_t q = t[i] * ctx.nprime;
        uint64_t c = 0;
        for (size_t j = 0; j < m; ++j) {
            const u128 p = static_cast<u128>(q) * n[j] + t[i + j] + c;
            t[i + j] = static_cast<uint64_t>(p);
            c = static_cast<uint64_t>(p >> 64);
        }
        const u128 v = static_cast<u128>(t[i + m]) + c + top;
        t[i + m] = static_cast<uint64_t>(v);
        top = static_cast<uint64_t>(v >> 64);
    }
    reduceOnce(ctx, r, t + m, top);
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
    x[0] = static_cast<uint32_t>(2 * count);
    map_normalize(x);
}
