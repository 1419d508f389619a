// Products and inverses of secret numbers (module mapsecret): the product in Montgomery arithmetic, whose steps
// and memory accesses do not depend on the operands' digits, and the inverse of a blinded operand, whose
// Euclidean steps see only a number that the blinding made random.
#include "crypto/numbers/mapinternal.h"
#include "crypto/numbers/montgomery64.h"

#include <memory>
#include <new>

#include <string.h>

map_status map_mmul_consttime(const dig* a, const dig* b, const dig* n, dig* out)
{
    if (n[0] == 0 || !map_testbit(n, 0))
        return MAP_INVALID_PARAMETER;
    const size_t m = (n[0] + 1) / 2;
    const uint32_t digits = static_cast<uint32_t>(2 * m);
    const size_t limbCount = 7 * m + 2; // modulus, R^2, the two operands, scratch
    std::unique_ptr<uint64_t[]> work(new (std::nothrow) uint64_t[limbCount]);
    MapTemporaries t{static_cast<uint32_t>(4 * m + 6), n[0] + 5, n[0] + 5, n[0] + 5};
    if (!work || !t.ok())
        return MAP_ALLOCATION | t.release();

    dig* rSquared = t[0];
    map_pow2(rSquared, static_cast<uint32_t>(128 * m));
    map_status status = map_fulldiv(rSquared, n, nullptr, t[1]);
    // Operands of more digits than n has limbs hold (which no valid key gives) are reduced first. Below R, the
    // two products stay below 2n before their last subtraction, so a and b need not be below n.
    const dig* x = a;
    const dig* y = b;
    if (status == MAP_OK && a[0] > digits) {
        status = map_fulldiv(a, n, nullptr, t[2]);
        x = t[2];
    }
    if (status == MAP_OK && b[0] > digits) {
        status = map_fulldiv(b, n, nullptr, t[3]);
        y = t[3];
    }
    if (status == MAP_OK) {
        uint64_t* modulus = work.get();
        uint64_t* r2 = modulus + m;
        uint64_t* product = r2 + m;
        uint64_t* factor = product + m;
        uint64_t* scratch = factor + m;
        montgomery64_from_dig(modulus, m, n);
        montgomery64_from_dig(r2, m, t[1]);
        montgomery64_from_dig(product, m, x);
        montgomery64_from_dig(factor, m, y);
        const Montgomery64 ctx{m, modulus, montgomery64_nprime(modulus[0]), scratch};
        montgomery64_mul(ctx, product, product, r2);     // x R mod n
        montgomery64_mul(ctx, product, product, factor); // x y mod n
        montgomery64_to_dig(out, product, m);
    }
    explicit_bzero(work.get(), limbCount * sizeof(uint64_t));
    return status | t.release();
}

map_status map_inv_blinded(const dig* a, const dig* blind, const dig* n, dig* out)
{
    MapTemporaries t{n[0] + 5, n[0] + 5};
    if (!t.ok())
        return MAP_ALLOCATION | t.release();
    map_status status = map_mmul_consttime(a, blind, n, t[0]);
    if (status == MAP_OK)
        status = map_inv(t[0], n, t[1]);
    if (status == MAP_OK)
        status = map_mmul_consttime(t[1], blind, n, out);
    return status | t.release();
}
