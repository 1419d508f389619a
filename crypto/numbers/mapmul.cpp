// Schoolbook multiplication and squaring with 64-bit digit products, and their modular forms.
#include "crypto/numbers/mapinternal.h"

#include <cstring>

// Writes a b into out, which needs la + lb + 1 words and must be neither a nor b, since it is
// cleared before either is read. With normalized inputs the product has la + lb or la + lb - 1
// digits, so at most one leading zero is dropped.
void map_mul(const dig* a, const dig* b, dig* out)
{
    const uint32_t la = a[0];
    const uint32_t lb = b[0];
    if (la == 0 || lb == 0) {
        out[0] = 0;
        return;
    }
    std::memset(out + 1, 0, static_cast<size_t>(la + lb) * sizeof(dig));
    for (uint32_t i = 1; i <= la; ++i) {
        const uint64_t ai = a[i];
        uint64_t carry = 0;
        dig* row = out + i - 1;  // row[j] is the digit of weight i + j - 2
        for (uint32_t j = 1; j <= lb; ++j) {
            carry += ai * b[j] + row[j];  // at most (2^32 - 1)^2 + 2 (2^32 - 1) = 2^64 - 1
            row[j] = static_cast<uint32_t>(carry);
            carry >>= 32;
        }
        // Storing rather than adding is enough: out[i + lb] is not yet touched by any earlier row.
        row[lb + 1] = static_cast<uint32_t>(carry);
    }
    out[0] = la + lb;
    if (out[la + lb] == 0)
        --out[0];
}

// Squares x into out (2 len + 1 words, not x) and returns the new length. Each cross product is
// formed once and then doubled, so there are len (len - 1) / 2 + len digit products against len^2
// in map_mul. Example: x = 3 has no cross products, the diagonal gives out = {9, 0}, and the top
// zero drops the length to 1.
uint32_t map_square(const dig* x, dig* out)
{
    const uint32_t len = x[0];
    if (len == 0) {
        out[0] = 0;
        return 0;
    }
    const uint32_t total = 2 * len;
    std::memset(out + 1, 0, static_cast<size_t>(total) * sizeof(dig));
    // Cross products x_i x_j, i < j, once each.
    for (uint32_t i = 1; i < len; ++i) {
        const uint64_t xi = x[i];
        uint64_t carry = 0;
        dig* row = out + i - 1;
        for (uint32_t j = i + 1; j <= len; ++j) {
            carry += xi * x[j] + row[j];
            row[j] = static_cast<uint32_t>(carry);
            carry >>= 32;
        }
        // As in map_mul, this digit is still zero, so the carry is stored, not added; the next row
        // then adds into it.
        row[len + 1] = static_cast<uint32_t>(carry);
    }
    // Double them: the sum of cross products is below x^2 / 2, so the shift cannot carry out of 2 * len digits.
    uint32_t top = 0;
    for (uint32_t i = 1; i <= total; ++i) {
        const uint32_t d = out[i];
        out[i] = (d << 1) | top;
        top = d >> 31;
    }
    // Add the squares x_i^2 on the diagonal, at digits 2i - 1 and 2i.
    uint64_t carry = 0;
    for (uint32_t i = 1; i <= len; ++i) {
        const uint64_t sq = static_cast<uint64_t>(x[i]) * x[i];
        carry += static_cast<uint64_t>(out[2 * i - 1]) + static_cast<uint32_t>(sq);
        out[2 * i - 1] = static_cast<uint32_t>(carry);
        carry >>= 32;
        carry += static_cast<uint64_t>(out[2 * i]) + (sq >> 32);
        out[2 * i] = static_cast<uint32_t>(carry);
        carry >>= 32;
    }
    out[0] = total;
    if (out[total] == 0)
        --out[0];
    return out[0];
}

// The product goes through a temporary, so out may be a or b here, unlike map_mul.
map_status map_fullmul(const dig* a, const dig* b, dig* out)
{
    MapTemporaries t{a[0] + b[0] + 5};
    if (!t.ok())
        return MAP_ALLOCATION | t.release();
    map_mul(a, b, t[0]);
    map_copy(t[0], out);
    return t.release();
}

// The same detour lets out be x.
map_status map_fullsquare(const dig* x, dig* out)
{
    MapTemporaries t{2 * x[0] + 5};
    if (!t.ok())
        return MAP_ALLOCATION | t.release();
    map_square(x, t[0]);
    map_copy(t[0], out);
    return t.release();
}

// Returns MAP_DIVISION_BY_ZERO for n = 0 before allocating. Otherwise the full product is divided
// by n, the remainder left in t[0] is copied out, and the quotient in t[1] is dropped. out is
// written only on success.
map_status map_mmul(const dig* a, const dig* b, dig* out, dig* n)
{
    if (n[0] == 0)
        return MAP_DIVISION_BY_ZERO;
    const uint32_t words = a[0] + b[0] + 5;
    MapTemporaries t{words, words};
    if (!t.ok())
        return MAP_ALLOCATION | t.release();
    map_mul(a, b, t[0]);
    map_status status = map_div(t[0], n, t[1]);
    if (status == MAP_OK)
        map_copy(t[0], out);
    return status | t.release();
}

map_status map_msqu(const dig* x, dig* out, dig* n)
{
    if (n[0] == 0)
        return MAP_DIVISION_BY_ZERO;
    const uint32_t words = 2 * x[0] + 5;
    MapTemporaries t{words, words};
    if (!t.ok())
        return MAP_ALLOCATION | t.release();
    map_square(x, t[0]);
    map_status status = map_div(t[0], n, t[1]);
    if (status == MAP_OK)
        map_copy(t[0], out);
    return status | t.release();
}
