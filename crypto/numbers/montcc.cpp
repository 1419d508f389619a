// The Montgomery steps on 32-bit digits, by finely integrated product scanning (Koc, Acar, Kaliski 1996):
// column by column, each column summing the digit products of x y and of M n of its weight in a three-word
// accumulator, where M is the multiple of n that clears the low half.
//
// x and n have s = n[0] digits (x carries leading zeros); R = 2^(32 s). With n < R / 4, inputs below 2n give
// results below 2n. The result digits are written below the digits still to be read, so the step works in
// place, also when y is x.
#include "crypto/numbers/mapinternal.h"

#include <cstring>

namespace {

// Two digits and a carry count.
struct Accumulator {
    uint64_t low = 0;
    uint32_t high = 0;

    void add(uint64_t v)
    {
        low += v;
        high += low < v ? 1 : 0;
    }
    uint32_t lowDigit() const { return static_cast<uint32_t>(low); }
    void shiftDigit()
    {
        low = (low >> 32) | (static_cast<uint64_t>(high) << 32);
        high = 0;
    }
};

uint64_t product(uint32_t a, uint32_t b)
{
    return static_cast<uint64_t>(a) * b;
}

// Adds the column of weight i (1-based digits, i + 1 = j + k) of x * y, or of x^2 forming each cross product
// once and counting it twice.
void addColumn(Accumulator& acc, const dig* x, const dig* y, uint32_t first, uint32_t last, uint32_t i, bool square)
{
    if (!square) {
        for (uint32_t j = first; j <= last; ++j)
            acc.add(product(x[j], y[i + 1 - j]));
        return;
    }
    for (uint32_t j = first; j <= last; ++j) {
        const uint32_t k = i + 1 - j;
        if (j < k) {
            const uint64_t p = product(x[j], x[k]);
            acc.add(p);
            acc.add(p);
        } else if (j == k) {
            acc.add(product(x[j], x[j]));
        }
    }
}

map_status montgomeryStep(uint32_t nprime, dig* x, const dig* n, const dig* y, bool square)
{
    const uint32_t s = n[0];
    MapTemporaries t{s + 5};
    if (!t.ok())
        return MAP_ALLOCATION | t.release();
    dig* multiple = t[0];
    Accumulator acc;
    for (uint32_t i = 1; i <= s; ++i) {
        addColumn(acc, x, y, 1, i, i, square);
        for (uint32_t j = 1; j < i; ++j)
            acc.add(product(multiple[j], n[i + 1 - j]));
        multiple[i] = acc.lowDigit() * nprime;
        acc.add(product(multiple[i], n[1]));  // clears the low digit
        acc.shiftDigit();
    }
    for (uint32_t i = s + 1; i <= 2 * s; ++i) {
        addColumn(acc, x, y, i + 1 - s, s, i, square);
        for (uint32_t j = i + 1 - s; j <= s; ++j)
            acc.add(product(multiple[j], n[i + 1 - j]));
        x[i - s] = acc.lowDigit();
        acc.shiftDigit();
    }
    x[0] = s;
    explicit_bzero(multiple, (static_cast<size_t>(s) + 1) * sizeof(dig));
    return t.release();
}

} // namespace

map_status MONTV(uint32_t nprime, dig* x, const dig* n, const dig* y)
{
    return montgomeryStep(nprime, x, n, y, false);
}

map_status MONTS(uint32_t nprime, dig* x, const dig* n)
{
    return montgomeryStep(nprime, x, n, x, true);
}
