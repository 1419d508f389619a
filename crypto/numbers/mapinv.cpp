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

namespace {

// The 32 bits of x from bit `low` up (bits above the top read as 0).
uint32_t bitsAt(const dig* x, uint32_t low)
{
    const uint32_t digit = low / 32 + 1;
    const uint32_t shift = low % 32;
    const uint64_t lowDigit = digit <= x[0] ? x[digit] : 0;
    const uint64_t highDigit = digit + 1 <= x[0] ? x[digit + 1] : 0;
    return static_cast<uint32_t>(((highDigit << 32) | lowDigit) >> shift);
}

// out := a x - b y, which the caller knows is not negative. out may not be x or y.
void combineSub(dig* out, uint32_t a, const dig* x, uint32_t b, const dig* y)
{
    const uint32_t len = map_max_len(x, y);
    uint64_t carryA = 0, carryB = 0;
    int64_t borrow = 0;
    for (uint32_t i = 1; i <= len; ++i) {
        const uint64_t pa = uint64_t{a} * (i <= x[0] ? x[i] : 0) + carryA;
        const uint64_t pb = uint64_t{b} * (i <= y[0] ? y[i] : 0) + carryB;
        carryA = pa >> 32;
        carryB = pb >> 32;
        const int64_t digit = static_cast<int64_t>(pa & 0xFFFFFFFFu) - static_cast<int64_t>(pb & 0xFFFFFFFFu) + borrow;
        out[i] = static_cast<uint32_t>(digit);
        borrow = digit >> 32;  // arithmetic: -1 or 0
    }
    // What is left above the digits is carryA - carryB + borrow, 0 for a result that is not negative.
    out[0] = len;
    map_normalize(out);
}

// out := a x + b y. out may not be x or y and has room for one digit above the longer of them.
void combineAdd(dig* out, uint32_t a, const dig* x, uint32_t b, const dig* y)
{
    const uint32_t len = map_max_len(x, y);
    uint64_t carry = 0;
    for (uint32_t i = 1; i <= len; ++i) {
        const uint64_t pa = uint64_t{a} * (i <= x[0] ? x[i] : 0);
        const uint64_t pb = uint64_t{b} * (i <= y[0] ? y[i] : 0);
        // pa + pb + carry < 2^65: split the sum to keep its top bit.
        const uint64_t low = (pa & 0xFFFFFFFFu) + (pb & 0xFFFFFFFFu) + (carry & 0xFFFFFFFFu);
        out[i] = static_cast<uint32_t>(low);
        carry = (pa >> 32) + (pb >> 32) + (carry >> 32) + (low >> 32);
    }
    out[len + 1] = static_cast<uint32_t>(carry);
    out[0] = len + 1;
    map_normalize(out);
}

// Lehmer's step (Knuth, TAOCP vol. 2, 4.5.2, algorithm L): runs Euclid's quotients on the leading 32 bits of
// r0 >= r1 for as long as they are certain to be the true ones. Returns the steps taken, 0 when the first quotient
// is not certain; the cofactor matrix [[A, B], [C, D]] of the steps then maps (r0, r1) to the new pair.
int lehmerSteps(const dig* r0, const dig* r1, int64_t m[4])
{
    constexpr int64_t kDigitMax = 0xFFFFFFFF;
    const uint32_t low = static_cast<uint32_t>(map_topb(r0)) + 1 - 32;
    int64_t x = bitsAt(r0, low);
    int64_t y = bitsAt(r1, low);
    int64_t a = 1, b = 0, c = 0, d = 1;
    int steps = 0;
    while (y + c != 0 && y + d != 0) {
        const int64_t q = (x + a) / (y + c);
        if (q != (x + b) / (y + d))
            break;
        const int64_t nextC = a - q * c;
        const int64_t nextD = b - q * d;
        if (nextC > kDigitMax || nextC < -kDigitMax || nextD > kDigitMax || nextD < -kDigitMax)
            break;  // the entries are applied as single digits
        a = c;
        c = nextC;
        b = d;
        d = nextD;
        const int64_t t = x - q * y;
        x = y;
        y = t;
        ++steps;
    }
    m[0] = a;
    m[1] = b;
    m[2] = c;
    m[3] = d;
    return steps;
}

uint32_t magnitude(int64_t v)
{
    return static_cast<uint32_t>(v < 0 ? -v : v);
}

// out := p r0 + q r1 for the entries p, q of one row of Lehmer's matrix.
void combineRow(dig* out, int64_t p, int64_t q, const dig* r0, const dig* r1)
{
    if (q <= 0)
        combineSub(out, magnitude(p), r0, magnitude(q), r1);
    else
        combineSub(out, magnitude(q), r1, magnitude(p), r0);
}

} // namespace

// Extended Euclid keeping only the cofactor u of a, with its sign as the parity of the step count: after k
// steps r1 = (-1)^k u1 a (mod n). While the remainders are longer than one digit, Lehmer's steps take a run of
// quotients from their leading bits and apply it with one pass over the numbers; the cofactors' magnitudes
// then combine with the matrix's magnitudes, as their signs alternate like the entries'.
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
        if (r0[0] >= 2 && map_compare(r0, r1) > 0) {
            int64_t m[4];
            const int steps = lehmerSteps(r0, r1, m);
            if (steps > 0) {
                // The entries of each row have opposite signs (or one is 0), and the row's value is not negative.
                combineRow(scratch, m[0], m[1], r0, r1);
                combineRow(quotient, m[2], m[3], r0, r1);
                std::swap(r0, scratch);
                std::swap(r1, quotient);
                combineAdd(scratch, magnitude(m[0]), u0, magnitude(m[1]), u1);
                combineAdd(product, magnitude(m[2]), u0, magnitude(m[3]), u1);
                std::swap(u0, scratch);
                std::swap(u1, product);
                positive = positive == (steps % 2 == 0);
                continue;
            }
        }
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
