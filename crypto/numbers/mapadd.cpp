// Addition and subtraction, plain and modular. Digits are processed from the least significant up, each read
// before its result is written, so a result may be the same number as an operand.
#include "crypto/numbers/mapinternal.h"

#include <climits>

namespace {

// out := a - b for a >= b.
void subtract(const dig* a, const dig* b, dig* out)
{
    const uint32_t la = a[0];
    const uint32_t lb = b[0];
    uint32_t borrow = 0;
    uint32_t i = 1;
    for (; i <= lb; ++i) {
        const uint64_t d = static_cast<uint64_t>(a[i]) - b[i] - borrow;
        out[i] = static_cast<uint32_t>(d);
        borrow = static_cast<uint32_t>(d >> 63);
    }
    for (; i <= la; ++i) {
        const uint64_t d = static_cast<uint64_t>(a[i]) - borrow;
        out[i] = static_cast<uint32_t>(d);
        borrow = static_cast<uint32_t>(d >> 63);
    }
    out[0] = la;
    map_normalize(out);
}

} // namespace

void map_add(const dig* a, const dig* b, dig* out)
{
    if (a[0] < b[0]) {
        const dig* t = a;
        a = b;
        b = t;
    }
    const uint32_t la = a[0];
    const uint32_t lb = b[0];
    uint64_t carry = 0;
    uint32_t i = 1;
    for (; i <= lb; ++i) {
        carry += static_cast<uint64_t>(a[i]) + b[i];
        out[i] = static_cast<uint32_t>(carry);
        carry >>= 32;
    }
    for (; i <= la; ++i) {
        carry += a[i];
        out[i] = static_cast<uint32_t>(carry);
        carry >>= 32;
    }
    if (carry != 0)
        out[i++] = 1;
    out[0] = i - 1;
}

map_status map_sub(const dig* a, const dig* b, dig* out)
{
    if (map_compare(a, b) >= 0) {
        subtract(a, b, out);
        return MAP_OK;
    }
    subtract(b, a, out);
    return MAP_SUBTRACTION_NEGATIVE;
}

map_status map_add_int(const dig* a, int k, dig* out)
{
    dig word[2];
    if (k >= 0) {
        map_itodig(word, static_cast<uint32_t>(k));
        map_add(a, word, out);
        return MAP_OK;
    }
    // -k as an unsigned word, which also covers INT_MIN.
    map_itodig(word, 0u - static_cast<uint32_t>(k));
    return map_sub(a, word, out);
}

map_status map_msub(const dig* a, const dig* b, dig* out, const dig* n)
{
    if (map_compare(a, b) >= 0) {
        subtract(a, b, out);
        return MAP_OK;
    }
    subtract(b, a, out);
    return map_sub(n, out, out);
}

map_status map_madd(const dig* a, const dig* b, dig* out, const dig* n)
{
    map_add(a, b, out);
    if (map_compare(out, n) < 0)
        return MAP_OK;
    return map_sub(out, n, out);
}
