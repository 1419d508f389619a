// RSA key-pair generation.
#include "crypto/rsa/rsamech.h"

#include "crypto/primes/scratch.h"

using tolvenar::ScratchNumbers;

namespace {

constexpr int kStrongPrimeLimit = 800;   // up to this size the primes are Gordon strong primes
constexpr int kProgressStart = 201;
constexpr int kProgressPerPrime = 100;

void addProgress(map_progress* record, int count, int progress)
{
    if (record && record->counters) {
        record->counters[1] += count;
        record->counters[2] += progress;
    }
}

bool cancelled(const map_progress* record)
{
    return record && record->cancel != 0;
}

map_status finish(map_progress* record)
{
    addProgress(record, 1, 0);
    if (record && record->callback)
        record->callback(record);
    return MAP_OK;
}

// D := E^-1 mod φ with φ = (p - 1)(q - 1) (type 0 raises E by 2 until it is invertible), then n := p · q.
map_status completeKey(dig* n, const dig* p, const dig* q, dig* E, int type, dig* D)
{
    ScratchNumbers scratch;
    dig* pMinusOne = scratch.take(p[0] + 5);
    dig* qMinusOne = scratch.take(q[0] + 5);
    if (!pMinusOne || !qMinusOne)
        return MAP_ALLOCATION | scratch.release();
    map_add_int(p, -1, pMinusOne);
    map_add_int(q, -1, qMinusOne);
    map_mul(pMinusOne, qMinusOne, n);   // φ, kept in n for the moment
    map_status status = map_inv(E, n, D);
    while (type == 0 && status == MAP_NO_INVERSE) {
        map_add_int(E, 2, E);
        status = map_inv(E, n, D);
    }
    if (status == MAP_OK)
        map_mul(p, q, n);
    return status | scratch.release();
}

map_status generateStrong(csprgbg_state* generator, dig* n, int bits, dig* p, uint32_t b, uint32_t c, dig* q,
                          uint32_t d, uint32_t e, dig* E, int type, dig* D, map_progress* record)
{
    addProgress(record, 0, kProgressStart);
    map_setbit(E, 0);
    ScratchNumbers scratch;
    dig* lo = scratch.take(static_cast<size_t>(bits) / 64 + 6);
    dig* hi = scratch.take(static_cast<size_t>(bits) / 64 + 6);
    dig* one = scratch.take(6);
    if (!lo || !hi || !one)
        return MAP_ALLOCATION | scratch.release();
    map_pow2(lo, static_cast<uint32_t>((bits - 1) / 2));
    map_pow2(hi, static_cast<uint32_t>((bits + 1) / 2));
    map_itodig(one, 1);
    map_status status = csprgbg_range(generator, lo, hi, p);
    if (status == MAP_OK)
        status = csprgbg_range(generator, lo, hi, q);
    if (status != MAP_OK)
        return status | scratch.release();

    // type 0: no condition on the primes; type 2: the plain search with E's lowest digit; else the E search.
    const dig* exponent = type == 0 ? one : E;
    const int form = type == 2 ? 1 : 0;
    const int half = bits / 2;
    status = map_str_prime_E_progress(p, half + bits % 2, b, c, exponent, form, record);
    if (status == MAP_OK && cancelled(record))
        status = MAP_PROGRESS_CANCEL;
    if (status != MAP_OK)
        return status | scratch.release();
    addProgress(record, 0, -kProgressPerPrime);
    status = map_str_prime_E_progress(q, half, d, e, exponent, form, record);
    if (status == MAP_OK && cancelled(record))
        status = MAP_PROGRESS_CANCEL;
    if (status != MAP_OK)
        return status | scratch.release();
    addProgress(record, 0, -kProgressPerPrime);

    status = completeKey(n, p, q, E, type, D);
    if (status != MAP_OK)
        return status | scratch.release();
    return finish(record) | scratch.release();
}

// One prime of the upper square-root interval: a random start in [lo, hi) brought to c mod b, then the
// search along steps of b.
map_status searchPrime(csprgbg_state* generator, const dig* lo, const dig* hi, dig* prime, uint32_t b, uint32_t c,
                       const dig* E, int type, ScratchNumbers& scratch, map_progress* record)
{
    dig* step = scratch.take(6);
    dig* one = scratch.take(6);
    if (!step || !one)
        return MAP_ALLOCATION;
    map_itodig(step, b);
    map_itodig(one, 1);
    map_status status = csprgbg_range(generator, lo, hi, prime);
    if (status != MAP_OK)
        return status;
    // Clear the bits below b's top bit and add c.
    for (uint32_t bit = 1; bit < b; bit <<= 1)
        if (prime[0] != 0)
            prime[1] &= ~bit;
    map_add_int(prime, static_cast<int>(c), prime);
    while (map_compare(prime, lo) <= 0)
        map_add(prime, step, prime);
    switch (type) {
    case 1:
        return map_nextprime_E_progress(prime, step, E, record);
    case 2:
        return map_nextprime_progress(prime, step, E[0] == 0 ? 1 : E[1], record);
    case 0:
        return map_nextprime_E_progress(prime, step, one, record);
    default:
        return MAP_INVALID_PARAMETER;
    }
}

map_status generateLarge(csprgbg_state* generator, dig* n, int bits, dig* p, uint32_t b, uint32_t c, dig* q,
                         uint32_t d, uint32_t e, dig* E, int type, dig* D, map_progress* record)
{
    addProgress(record, 0, kProgressStart);
    const size_t words = static_cast<size_t>(bits) / 32 + 5;
    ScratchNumbers scratch;
    dig* lo = scratch.take(words);
    dig* hi = scratch.take(words);
    dig* power = scratch.take(words);
    if (!lo || !hi || !power)
        return MAP_ALLOCATION | scratch.release();
    if (E[0] == 0 || (E[1] & 1) == 0 || map_compare_dig(E, 1) == 0)
        return MAP_INVALID_PARAMETER | scratch.release();

    // Odd bits: [2^((bits-1)/2), floor(sqrt(2^bits))); even: [floor(sqrt(2^(bits-1))), 2^(bits/2)). Then the
    // product of two primes of the interval has exactly `bits` bits.
    int32_t expectedTop;
    map_status status = MAP_OK;
    if (bits % 2 == 1) {
        map_pow2(lo, static_cast<uint32_t>((bits - 1) / 2));
        map_pow2(power, static_cast<uint32_t>(bits));
        status = map_sqrt(power, hi);
        expectedTop = (bits - 1) / 2;
    } else {
        map_pow2(power, static_cast<uint32_t>(bits - 1));
        status = map_sqrt(power, lo);
        map_pow2(hi, static_cast<uint32_t>(bits / 2));
        expectedTop = bits / 2 - 1;
    }
    if (status != MAP_OK)
        return status | scratch.release();

    status = searchPrime(generator, lo, hi, p, b, c, E, type, scratch, record);
    if (status == MAP_OK && cancelled(record))
        status = MAP_PROGRESS_CANCEL;
    if (status != MAP_OK)
        return status | scratch.release();
    addProgress(record, 0, -kProgressPerPrime);
    if (map_topb(p) != expectedTop)
        return MAP_KEYGEN_FAILURE | scratch.release();

    status = searchPrime(generator, lo, hi, q, d, e, E, type, scratch, record);
    if (status == MAP_OK && cancelled(record))
        status = MAP_PROGRESS_CANCEL;
    if (status != MAP_OK)
        return status | scratch.release();
    addProgress(record, 0, -kProgressPerPrime);
    if (map_topb(q) != map_topb(p))
        return MAP_KEYGEN_FAILURE | scratch.release();
    status = scratch.release();

    status |= completeKey(n, p, q, E, type, D);
    if (status != MAP_OK)
        return status;
    if (map_topb(n) != bits - 1)
        return MAP_KEYGEN_FAILURE;
    return finish(record);
}

} // namespace

map_status rsa_generate_rsa_key_progress(csprgbg_state* generator, dig* n, int bits, dig* p, uint32_t b, uint32_t c,
                                         dig* q, uint32_t d, uint32_t e, dig* E, int type, dig* D,
                                         map_progress* record)
{
    // A public exponent of 0 or 1 would make an identity key; 2 is no RSA exponent. A step that is no power
    // of two of at least 2, or a residue that is even or not below it, would never reach an odd prime.
    auto powerOfTwo = [](uint32_t v) { return v >= 2 && (v & (v - 1)) == 0; };
    if (bits <= 0 || !E || map_compare_dig(E, 3) < 0 || !powerOfTwo(b) || !powerOfTwo(d) || c >= b || e >= d
        || c % 2 == 0 || e % 2 == 0)
        return MAP_INVALID_PARAMETER;
    if (bits <= kStrongPrimeLimit)
        return generateStrong(generator, n, bits, p, b, c, q, d, e, E, type, D, record);
    return generateLarge(generator, n, bits, p, b, c, q, d, e, E, type, D, record);
}

map_status rsa_generate_rsa_key(csprgbg_state* generator, dig* n, int bits, dig* p, uint32_t b, uint32_t c, dig* q,
                                uint32_t d, uint32_t e, dig* E, int type, dig* D)
{
    return rsa_generate_rsa_key_progress(generator, n, bits, p, b, c, q, d, e, E, type, D, nullptr);
}
