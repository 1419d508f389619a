// Shifts by any count of bits, in place.
#include "crypto/numbers/mapinternal.h"

#include <cstring>

// Shifts by k % 32 bits digit by digit first, then moves the digits up k / 32 places and
// zero-fills below them, so x needs room for x[0] + k / 32 + 1 digits. Example: {1, 0x80000001} by
// 33 gives {2, 2, 1} after the bit step, then {3, 0, 2, 1}.
void map_sleft(dig* x, uint32_t k)
{
    uint32_t len = x[0];
    if (len == 0)
        return;
    const uint32_t bits = k % 32;
    const uint32_t words = k / 32;
    // The bit step is skipped for a whole number of words, because a shift by 32 is undefined.
    if (bits != 0) {
        uint32_t carry = 0;
        for (uint32_t i = 1; i <= len; ++i) {
            const uint32_t d = x[i];
            x[i] = (d << bits) | carry;
            carry = d >> (32 - bits);
        }
        if (carry != 0)
            x[++len] = carry;
    }
    if (words != 0) {
        std::memmove(x + 1 + words, x + 1, static_cast<size_t>(len) * sizeof(dig));
        std::memset(x + 1, 0, static_cast<size_t>(words) * sizeof(dig));
    }
    x[0] = len + words;
}

// A normalized x loses at most its top digit to the bit step; the whole number goes once k / 32
// reaches the length.
void map_sright(dig* x, uint32_t k)
{
    const uint32_t words = k / 32;
    if (words >= x[0]) {
        x[0] = 0;
        return;
    }
    uint32_t len = x[0] - words;
    if (words != 0)
        std::memmove(x + 1, x + 1 + words, static_cast<size_t>(len) * sizeof(dig));
    const uint32_t bits = k % 32;
    if (bits != 0) {
        for (uint32_t i = 1; i < len; ++i)
            x[i] = (x[i] >> bits) | (x[i + 1] << (32 - bits));
        x[len] >>= bits;
        if (x[len] == 0)
            --len;
    }
    x[0] = len;
}
