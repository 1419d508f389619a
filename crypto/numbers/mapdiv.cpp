// Long division with remainder (Knuth, The Art of Computer Programming vol. 2, 4.3.1, Algorithm D) on 32-bit
// digits.
//
// The divisor is normalised in place (shifted left until its top bit is set) and shifted back before return,
// so it comes back bit for bit but must not be read by another thread meanwhile. The dividend turns into the
// remainder in place and uses one word above its top digit while the division runs.
#include "crypto/numbers/mapinternal.h"

namespace {

constexpr uint64_t kBase = uint64_t{1} << 32;

// Shifts the `count` digits at d left by `bits` (1 .. 31) and returns the bits that leave the top.
uint32_t shiftLeft(uint32_t* d, uint32_t count, unsigned bits)
{
    uint32_t carry = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t v = d[i];
        d[i] = (v << bits) | carry;
        carry = v >> (32 - bits);
    }
    return carry;
}

// Shifts the `count` digits at d right by `bits` (1 .. 31); the top digit takes zeros.
void shiftRight(uint32_t* d, uint32_t count, unsigned bits)
{
    for (uint32_t i = 0; i + 1 < count; ++i)
        d[i] = (d[i] >> bits) | (d[i + 1] << (32 - bits));
    d[count - 1] >>= bits;
}

// a := a mod d, q := floor(a / d) for a one-digit divisor.
void divideByDigit(dig* a, uint32_t d, dig* q)
{
    uint64_t rest = 0;
    for (uint32_t i = a[0]; i >= 1; --i) {
        const uint64_t cur = (rest << 32) | a[i];
        q[i] = static_cast<uint32_t>(cur / d);
        rest = cur % d;
    }
    q[0] = a[0];
    map_normalize(q);
    map_itodig(a, static_cast<uint32_t>(rest));
}

// One quotient digit: u[0 .. len] -= qhat * v[0 .. len - 1], adding v back while the result is negative.
// Returns the corrected digit.
uint32_t subtractMultiple(uint32_t* u, const uint32_t* v, uint32_t len, uint64_t qhat)
{
    uint64_t carry = 0;
    uint32_t borrow = 0;
    for (uint32_t i = 0; i < len; ++i) {
        const uint64_t product = qhat * v[i] + carry;
        carry = product >> 32;
        const uint64_t diff = static_cast<uint64_t>(u[i]) - static_cast<uint32_t>(product) - borrow;
        u[i] = static_cast<uint32_t>(diff);
        borrow = static_cast<uint32_t>(diff >> 63);
    }
    const uint64_t diff = static_cast<uint64_t>(u[len]) - carry - borrow;
    u[len] = static_cast<uint32_t>(diff);
    bool negative = (diff >> 63) != 0;
    while (negative) {
        --qhat;
        uint64_t sum = 0;
        for (uint32_t i = 0; i < len; ++i) {
            sum += static_cast<uint64_t>(u[i]) + v[i];
            u[i] = static_cast<uint32_t>(sum);
            sum >>= 32;
        }
        sum += u[len];
        u[len] = static_cast<uint32_t>(sum);
        negative = (sum >> 32) == 0;  // the carry out of the top cancels the borrow
    }
    return static_cast<uint32_t>(qhat);
}

} // namespace

map_status map_div(dig* a, dig* n, dig* q)
{
    const uint32_t ln = n[0];
    if (ln == 0)
        return MAP_DIVISION_BY_ZERO;
    const uint32_t la = a[0];
    if (la < ln) {
        q[0] = 0;
        return MAP_OK;
    }
    if (ln == 1) {
        divideByDigit(a, n[1], q);
        return MAP_OK;
    }

    uint32_t* u = a + 1;  // the dividend, la + 1 digits while dividing
    uint32_t* v = n + 1;
    const unsigned shift = static_cast<unsigned>(__builtin_clz(v[ln - 1]));
    if (shift != 0) {
        shiftLeft(v, ln, shift);  // cannot carry out: the top digit had `shift` leading zeros
        u[la] = shiftLeft(u, la, shift);
    } else {
        u[la] = 0;
    }

    const uint64_t vTop = v[ln - 1];
    const uint64_t vNext = v[ln - 2];
    for (uint32_t j = la - ln + 1; j-- > 0;) {
        // Estimate from the top two digits of the window, refined with the divisor's second digit: the
        // estimate is then at most one too large.
        const uint64_t top = (static_cast<uint64_t>(u[j + ln]) << 32) | u[j + ln - 1];
        uint64_t qhat = top / vTop;
        uint64_t rhat = top % vTop;
        while (qhat >= kBase || qhat * vNext > ((rhat << 32) | u[j + ln - 2])) {
            --qhat;
            rhat += vTop;
            if (rhat >= kBase)
                break;
        }
        if (qhat >= kBase)
            qhat = kBase - 1;
        q[j + 1] = qhat != 0 ? subtractMultiple(u + j, v, ln, qhat) : 0;
    }
    q[0] = la - ln + 1;
    map_normalize(q);

    if (shift != 0) {
        shiftRight(u, ln, shift);
        shiftRight(v, ln, shift);  // exact: the bits shifted out are the zeros shifted in
    }
    a[0] = ln;
    map_normalize(a);
    return MAP_OK;
}

map_status map_mod(dig* a, dig* n, dig* q)
{
    if (q)
        return map_div(a, n, q);
    if (n[0] == 0)
        return MAP_DIVISION_BY_ZERO;
    MapTemporaries t{a[0] + 5};
    if (!t.ok())
        return MAP_ALLOCATION | t.release();
    const map_status status = map_div(a, n, t[0]);
    return status | t.release();
}

map_status map_fulldiv(const dig* a, const dig* n, dig* q, dig* r)
{
    if (!q && !r)
        return MAP_OK;
    if (n[0] == 0)
        return MAP_DIVISION_BY_ZERO;
    MapTemporaries t{n[0] + 5, a[0] + 5, a[0] + 5};
    if (!t.ok())
        return MAP_ALLOCATION | t.release();
    dig* divisor = t[0];
    dig* rest = t[1];
    dig* quotient = t[2];
    map_copy(n, divisor);
    map_copy(a, rest);
    const map_status status = map_div(rest, divisor, quotient);
    if (status == MAP_OK) {
        if (q)
            map_copy(quotient, q);
        if (r)
            map_copy(rest, r);
    }
    return status | t.release();
}
