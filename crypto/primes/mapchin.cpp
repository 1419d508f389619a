// Chinese-remainder exponentiation (module mapchin).
#include "crypto/primes/mapprime.h"

#include "crypto/primes/scratch.h"

using tolvenar::ScratchNumbers;

namespace {

// The record's numbers in allocation order, for release.
dig** slot(private_modulus* r, int i)
{
    // Index i is the field allocated i-th in map_prepare_private_modulus, so its check loop and
    // the release loop walk the same seven fields.
    dig** slots[] = {&r->n, &r->p, &r->q, &r->dp, &r->dq, &r->pInverse, &r->qInverse};
    return slots[i];
}

// m := (c mod prime)^exponent mod prime, on a private copy of prime (map_exp writes its modulus).
map_status halfExponent(const dig* c, const dig* prime, const dig* exponent, ScratchNumbers& scratch, dig* m)
{
    dig* modulus = scratch.copyOf(prime);
    // c is reduced first so map_exp gets a base below its modulus; the remainder is below prime,
    // so prime[0] + 5 words hold it.
    dig* reduced = scratch.take(prime[0] + 5);
    if (!modulus || !reduced)
        return MAP_ALLOCATION;
    const map_status status = map_fulldiv(c, modulus, nullptr, reduced);
    if (status != MAP_OK)
        return status;
    return map_exp(reduced, exponent, modulus, m);
}

// m1 := c^dp mod p and m2 := c^dq mod q, the two halves that both recombinations start from.
map_status halfExponents(const dig* c, const private_modulus* r, ScratchNumbers& scratch, dig* m1, dig* m2)
{
    const map_status status = halfExponent(c, r->p, r->dp, scratch, m1);
    if (status != MAP_OK)
        return status;
    return halfExponent(c, r->q, r->dq, scratch, m2);
}

// reduced := c mod prime.
map_status reduceBy(const dig* c, const dig* prime, ScratchNumbers& scratch, dig*& reduced)
{
    reduced = scratch.take(prime[0] + 5);
    if (!reduced)
        return MAP_ALLOCATION;
    return map_fulldiv(c, prime, nullptr, reduced);
}

// m1 := c^dp mod p and m2 := c^dq mod q with the exponentiation for secret exponents, side by side.
map_status halfExponentsConsttime(const dig* c, const private_modulus* r, ScratchNumbers& scratch, dig* m1, dig* m2)
{
    dig* c1 = nullptr;
    dig* c2 = nullptr;
    map_status status = reduceBy(c, r->p, scratch, c1);
    if (status == MAP_OK)
        status = reduceBy(c, r->q, scratch, c2);
    if (status != MAP_OK)
        return status;
    // The lengths passed are the bit lengths of the primes, not of dp and dq, so the step count
    // follows the primes rather than the secret exponents.
    return map_mexp2_consttime(c1, r->dp, static_cast<uint32_t>(map_topb(r->p) + 1), r->p, m1, c2, r->dq,
                               static_cast<uint32_t>(map_topb(r->q) + 1), r->q, m2);
}

} // namespace

map_status map_prepare_private_modulus(const dig* p, const dig* q, const dig* d, private_modulus* record)
{
    private_modulus* r = record;
    // p·q has at most p[0] + q[0] digits, so `both` words hold n; the exponents and inverses get
    // the same size.
    const size_t both = p[0] + q[0] + 5;
    r->n = map_xalloc(static_cast<uint32_t>(both));
    r->p = map_xalloc(p[0] + 5);
    r->q = map_xalloc(q[0] + 5);
    r->dp = map_xalloc(static_cast<uint32_t>(both));
    r->dq = map_xalloc(static_cast<uint32_t>(both));
    r->pInverse = map_xalloc(static_cast<uint32_t>(both));
    r->qInverse = map_xalloc(static_cast<uint32_t>(both));
    // All seven allocations are tried before any is checked, so on failure each field holds a
    // number or null for map_free_private_modulus.
    for (int i = 0; i < 7; ++i)
        if (!*slot(r, i))
            return MAP_ALLOCATION;

    ScratchNumbers scratch;
    dig* minusOne = scratch.take(both);
    if (!minusOne)
        return MAP_ALLOCATION;
    map_mul(p, q, r->n);
    map_copy(p, r->p);
    map_copy(q, r->q);
    // minusOne holds p - 1 and then q - 1; dp and dq are the remainders of d by them.
    map_add_int(p, -1, minusOne);
    map_status status = map_fulldiv(d, minusOne, nullptr, r->dp);
    if (status == MAP_OK) {
        map_add_int(q, -1, minusOne);
        status = map_fulldiv(d, minusOne, nullptr, r->dq);
    }
    if (status == MAP_OK)
        status = map_inv(p, q, r->pInverse);
    if (status == MAP_OK)
        status = map_inv(q, p, r->qInverse);
    return status | scratch.release();
}

map_status map_free_private_modulus(private_modulus* record)
{
    map_status status = MAP_OK;
    for (int i = 0; i < 7; ++i) {
        dig** number = slot(record, i);
        // Every field is released even after a failing release, the failures ORed into one status.
        status |= map_xfree(*number);
        *number = nullptr;
    }
    return status;
}

map_status map_exp_chinese_lean(const dig* c, const private_modulus* record, dig* out)
{
    if (c[0] == 0) {
        out[0] = 0;
        return MAP_OK;
    }
    const private_modulus* r = record;
    const size_t words = r->n[0] + 5;
    ScratchNumbers scratch;
    dig* m1 = scratch.take(words);
    dig* m2 = scratch.take(words);
    dig* h = scratch.take(words);
    dig* product = scratch.take(2 * words);
    // A private copy of q is the modulus for map_mod and map_mmul below, so the record is only
    // read.
    dig* q = scratch.copyOf(r->q);
    if (!m1 || !m2 || !h || !product || !q)
        return MAP_ALLOCATION | scratch.release();
    map_status status = halfExponents(c, r, scratch, m1, m2);
    if (status != MAP_OK)
        return status | scratch.release();

    // h := (m2 - m1) · p^-1 mod q; out := m1 + h · p.
    if (map_compare(m2, m1) >= 0) {
        // With m2 < q and m1 < p, m2 - m1 is already below q. Otherwise h = (m1 - m2) mod q is
        // negated as q - h, 0 staying 0. Example: q = 5, m1 = 6, m2 = 2: h = 4, then 5 - 4 = 1,
        // which is -4 mod 5.
        map_sub(m2, m1, h);
    } else {
        map_sub(m1, m2, h);
        status = map_mod(h, q, product);
        if (h[0] != 0)
            map_sub(q, h, h);
    }
    if (status == MAP_OK)
        status = map_mmul(h, r->pInverse, product, q);
    if (status == MAP_OK) {
        // m2 is free and holds h·p; with m1 <= p - 1 and h <= q - 1 the sum is below p + (q - 1)·p
        // = n, so no final reduction is needed.
        map_mul(product, r->p, m2);
        map_add(m2, m1, out);
    }
    return status | scratch.release();
}

map_status map_exp_chinese(const dig* c, const private_modulus* record, dig* out)
{
    if (c[0] == 0) {
        out[0] = 0;
        return MAP_OK;
    }
    const private_modulus* r = record;
    const size_t words = r->n[0] + 5;
    ScratchNumbers scratch;
    dig* m1 = scratch.take(words);
    dig* m2 = scratch.take(words);
    dig* a = scratch.take(2 * words);
    dig* b = scratch.take(2 * words);
    dig* n = scratch.copyOf(r->n);
    if (!m1 || !m2 || !a || !b || !n)
        return MAP_ALLOCATION | scratch.release();
    map_status status = halfExponents(c, r, scratch, m1, m2);
    // out := ((m1 · q) · (q^-1 mod p) mod n + (m2 · p) · (p^-1 mod q) mod n) mod n.
    if (status == MAP_OK) {
        // The first term is m1 mod p and 0 mod q, the second 0 mod p and m2 mod q; m1 and m2 are
        // reused for the two products reduced mod n.
        map_mul(m1, r->q, a);
        status = map_mmul(a, r->qInverse, m1, n);
    }
    if (status == MAP_OK) {
        map_mul(m2, r->p, b);
        status = map_mmul(b, r->pInverse, m2, n);
    }
    if (status == MAP_OK)
        status = map_madd(m1, m2, out, n);
    return status | scratch.release();
}

map_status map_exp_chinese_consttime(const dig* c, const private_modulus* record, dig* out)
{
    const private_modulus* r = record;
    const size_t words = r->n[0] + 5;
    ScratchNumbers scratch;
    dig* m1 = scratch.take(words);
    dig* m2 = scratch.take(words);
    dig* h = scratch.take(words);
    dig* product = scratch.take(2 * words);
    dig* p = scratch.copyOf(r->p);
    if (!m1 || !m2 || !h || !product || !p)
        return MAP_ALLOCATION | scratch.release();
    map_status status = halfExponentsConsttime(c, r, scratch, m1, m2);
    // h := (m1 - m2) · q^-1 mod p, through m1 + p - (m2 mod p) to stay positive; out := m2 + h · q.
    if (status == MAP_OK) {
        // m2 < q may exceed p, so a copy of it is reduced mod p before the subtraction.
        map_copy(m2, h);
        status = map_mod(h, p, product);
    }
    if (status == MAP_OK) {
        // Since h < p, m1 + p - h is positive. Example: p = 7, m1 = 2, m2 = 10: h = 3, 2 + 7 - 3 =
        // 6, which is 2 - 10 mod 7.
        map_add(m1, p, product);
        status = map_sub(product, h, m1);
    }
    if (status == MAP_OK)
        status = map_mmul(m1, r->qInverse, h, p);
    if (status == MAP_OK) {
        // out = m2 + h·q is below q + (p - 1)·q = n, since m2 <= q - 1 and h <= p - 1.
        map_mul(h, r->q, product);
        map_add(product, m2, out);
    }
    return status | scratch.release();
}
