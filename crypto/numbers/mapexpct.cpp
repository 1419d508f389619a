// Modular exponentiation for secret exponents: fixed windows over Montgomery arithmetic. Every window costs
// the same squarings and one product, and the product's table entry is read by a masked pass over the whole
// table, so neither the branches nor the memory addresses depend on the exponent's bits. The exponent's
// length is taken from the caller (the bit length of its modulus), not from the exponent.
#include "crypto/numbers/mapinternal.h"
#include "crypto/numbers/montgomery64.h"

#include <cstring>
#include <memory>
#include <new>

#include <string.h>

namespace {

constexpr unsigned kWindow = 5;
constexpr size_t kEntries = size_t{1} << kWindow;

// All ones when a equals b, else 0, without a comparison the compiler could turn into a branch.
uint64_t equalMask(uint64_t a, uint64_t b)
{
    const uint64_t difference = a ^ b;
    return ((difference | (0 - difference)) >> 63) - 1;
}

// out := table[index], reading every entry. M is the limb count when known at compile time (the halves of
// RSA-2048 and RSA-4096), 0 otherwise: a fixed count lets the compiler unroll and vectorise the masking.
template <size_t M>
void selectEntryOf(const uint64_t* __restrict table, size_t m, uint64_t index, uint64_t* __restrict out)
{
    if (M != 0)
        m = M;
    std::memset(out, 0, m * sizeof(uint64_t));
    for (size_t i = 0; i < kEntries; ++i) {
        const uint64_t mask = equalMask(i, index);
        const uint64_t* entry = table + i * m;
        for (size_t j = 0; j < m; ++j)
            out[j] |= entry[j] & mask;
    }
}

void selectEntry(const uint64_t* table, size_t m, uint64_t index, uint64_t* out)
{
    switch (m) {
    case 16: return selectEntryOf<16>(table, m, index, out);
    case 32: return selectEntryOf<32>(table, m, index, out);
    default: return selectEntryOf<0>(table, m, index, out);
    }
}

// The window of kWindow bits of the exponent's limbs that ends at bit `low` (bits above the top read as 0).
uint64_t windowAt(const uint64_t* limbs, size_t count, size_t low)
{
    uint64_t bits = 0;
    for (unsigned k = 0; k < kWindow; ++k) {
        const size_t bit = low + k;
        const size_t limb = bit / 64;
        const uint64_t word = limb < count ? limbs[limb] : 0; // the count is public
        bits |= ((word >> (bit % 64)) & 1) << k;
    }
    return bits;
}

} // namespace

map_status map_mexp_consttime(const dig* b, const dig* e, uint32_t bits, const dig* n, dig* out)
{
    if (n[0] == 0 || !map_testbit(n, 0) || bits == 0 || map_topb(e) >= static_cast<int32_t>(bits))
        return MAP_INVALID_PARAMETER;
    const size_t m = (n[0] + 1) / 2;
    const size_t exponentLimbs = (bits + 63) / 64;
    // Modulus, one, accumulator, selected entry, table, exponent, scratch.
    const size_t limbCount = 4 * m + kEntries * m + exponentLimbs + 3 * m + 2;
    std::unique_ptr<uint64_t[]> work(new (std::nothrow) uint64_t[limbCount]);
    MapTemporaries t{static_cast<uint32_t>(4 * m + 6), n[0] + 5, n[0] + 5};
    if (!work || !t.ok())
        return MAP_ALLOCATION | t.release();
    uint64_t* modulus = work.get();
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
        const size_t windows = (bits + kWindow - 1) / kWindow;
        for (size_t w = windows; w-- > 0;) {
            for (unsigned k = 0; k < kWindow; ++k)
                montgomery64_sqr(ctx, x, x);
            selectEntry(table, m, windowAt(exponent, exponentLimbs, w * kWindow), selected);
            montgomery64_mul(ctx, x, x, selected);
        }
        // Out of Montgomery form: a product with 1 divides by R.
        std::memset(one, 0, m * sizeof(uint64_t));
        one[0] = 1;
        montgomery64_mul(ctx, x, x, one);
        montgomery64_to_dig(out, x, m);
    }
    explicit_bzero(work.get(), limbCount * sizeof(uint64_t));
    return status | t.release();
}
