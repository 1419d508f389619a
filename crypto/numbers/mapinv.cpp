// Greatest common divisor, modular inverse, and the Jacobi and Legendre symbols.
#include "crypto/numbers/mapinternal.h"

#include <utility>

map_status map_gcd(const dig* a, const dig* b, dig* out)
{
    const uint32_t words = map_max_len(a, b) + 5;
    MapTemporaries t{words, words, words};
    if (!t.ok())
        return MAP_ALLOCATION | t.release();
    dig* x = t[0];
    dig* y = t[1];
    dig* quotient = t[2];
    map_copy(a, x);
    map_copy(b, y);
    map_status status = MAP_OK;
    while (y[0] != 0 && status == MAP_OK) {
        status = map_div(x, y, quotient);  // x := x mod y
        std::swap(x, y);
    }
    if (status == MAP_OK)
        map_copy(x, out);
    return status | t.release();
}

// Extended Euclid keeping only the cofactor u of a, with its sign as the parity of the step count: after k
// steps r1 = (-1)^k u1 a (mod n).
map_status map_inv(const dig* a, const dig* n, dig* out)
{
    const uint32_t words = 2 * map_max_len(a, n) + 5;
    MapTemporaries t{words, words, words, words, words, words, words, words};
    if (!t.ok())
        return MAP_ALLOCATION | t.release();
    dig* r0 = t[0];
    dig* r1 = t[1];
    dig* u0 = t[2];
    dig* u1 = t[3];
    dig* quotient = t[4];
    dig* product = t[5];
    dig* modulus = t[6];
    dig* scratch = t[7];
    map_copy(n, r0);
    map_copy(a, r1);
    map_copy(n, modulus);
    map_itodig(u0, 0);
    map_itodig(u1, 1);
    bool positive = true;
    map_status status = MAP_OK;
    while (r1[0] != 0) {
        // r0 := r0 mod r1. Most quotients are small: then subtracting beats a long division, which shifts
        // both numbers to normalise the divisor.
        if (r0[0] == r1[0] && r0[r0[0]] / (uint64_t{r1[r1[0]]} + 1) < 8) {
            uint32_t q = 0;
            while (map_compare(r0, r1) >= 0) {
                map_sub(r0, r1, scratch);
                std::swap(r0, scratch);
                ++q;
            }
            map_itodig(quotient, q);
        } else {
            status = map_div(r0, r1, quotient);
            if (status != MAP_OK)
                break;
        }
        std::swap(r0, r1);
        // The cofactors stay below max(a, n) (|u_k| <= n / r_(k-1)): they are reduced once, at the end.
        map_mul(quotient, u1, product);
        map_add(product, u0, product);
        std::swap(u0, u1);
        std::swap(u1, product);
        positive = !positive;
    }
    if (status == MAP_OK)
        status = map_div(u0, modulus, scratch);
    if (status == MAP_OK) {
        if (map_compare_dig(r0, 1) != 0) {
            map_itodig(out, 0);
            status = MAP_NO_INVERSE;
        } else {
            if (positive)
                map_sub(modulus, u0, out);
            else
                map_copy(u0, out);
            if (map_compare(out, modulus) == 0)  // n = 1: everything is 0 modulo 1
                out[0] = 0;
        }
    }
    return status | t.release();
}

namespace {

// Removes the factors 2 of x, flipping the sign for each when the odd number whose lowest digit is `low` is 3
// or 5 modulo 8 ((2 / n) = -1 exactly then).
void removeTwos(dig* x, uint32_t low, int* sign)
{
    uint32_t zeros = 0;
    while (x[0] != 0 && x[1] == 0) {
        map_sright(x, 32);
        zeros += 32;
    }
    if (x[0] == 0)
        return;
    const unsigned bits = static_cast<unsigned>(__builtin_ctz(x[1]));
    map_sright(x, bits);
    zeros += bits;
    if ((zeros & 1) != 0 && ((low * low - 1) & 8) != 0)
        *sign = -*sign;
}

} // namespace

map_status map_jacobi(const dig* a, const dig* n, int* result)
{
    if (n[0] == 0)
        return MAP_DIVISION_BY_ZERO;
    if (!map_testbit(a, 0) && !map_testbit(n, 0)) {
        *result = 0;
        return MAP_OK;
    }
    const uint32_t words = map_max_len(a, n) + 5;
    MapTemporaries t{words, words, words};
    if (!t.ok())
        return MAP_ALLOCATION | t.release();
    dig* x = t[0];
    dig* m = t[1];
    dig* quotient = t[2];
    map_copy(a, x);
    map_copy(n, m);
    int unusedSign = 1;
    removeTwos(m, 1, &unusedSign);  // the symbol is taken over n's odd part

    map_status status = map_div(x, m, quotient);
    int sign = 1;
    if (map_compare_dig(m, 1) == 0) {  // (a / 1) = 1 for every a
        *result = 1;
        return status | t.release();
    }
    removeTwos(x, m[1], &sign);
    for (;;) {
        if (x[0] == 0) {
            sign = 0;
            break;
        }
        if (map_compare_dig(x, 1) == 0)
            break;
        std::swap(x, m);  // reciprocity: (x / m) = (m / x) unless both are 3 modulo 4
        const uint32_t oldM = x[1];
        const uint32_t oldX = m[1];
        status |= map_div(x, m, quotient);
        if (x[0] == 0) {
            sign = 0;
            break;
        }
        if (((oldM - 1) * (oldX - 1)) & 4)
            sign = -sign;
        removeTwos(x, m[1], &sign);
    }
    *result = sign;
    return status | t.release();
}

map_status map_legendre(const dig* a, const dig* p, int* result)
{
    const uint32_t words = map_max_len(a, p) + 5;
    MapTemporaries t{words, words};
    if (!t.ok())
        return MAP_ALLOCATION | t.release();
    dig* exponent = t[0];
    dig* power = t[1];
    map_status status = map_add_int(p, -1, exponent);
    map_sright(exponent, 1);
    status |= map_exp(a, exponent, p, power);
    if (status == MAP_OK) {
        if (power[0] == 0)
            *result = 0;
        else
            *result = map_compare_dig(power, 1) == 0 ? 1 : -1;
    }
    return status | t.release();
}
