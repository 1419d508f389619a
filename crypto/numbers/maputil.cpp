// Comparison, bit access, small values, the integer square root and random numbers.
#include "crypto/numbers/mapinternal.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Compares lengths first, so both must be normalized (no leading zero digit); returns 1, 0 or -1.
int map_compare(const dig* a, const dig* b)
{
    if (a[0] != b[0])
        return a[0] > b[0] ? 1 : -1;
    for (uint32_t i = a[0]; i >= 1; --i) {
        if (a[i] != b[i])
            return a[i] > b[i] ? 1 : -1;
    }
    return 0;
}

int map_compare_dig(const dig* a, uint32_t v)
{
    // A two-word number holding v, with length 0 when v is 0 so that it compares like a normalized
    // zero.
    const dig one[2] = {v != 0 ? 1u : 0u, v};
    return map_compare(a, one);
}

void map_copy(const dig* source, dig* destination)
{
    if (source != destination)
        std::memmove(destination, source, (static_cast<size_t>(source[0]) + 1) * sizeof(dig));
}

uint32_t map_itodig(dig* x, uint32_t v)
{
    x[0] = v != 0 ? 1 : 0;
    x[1] = v;
    return x[0];
}

void map_pow2(dig* x, uint32_t k)
{
    // Bit k sits in digit k / 32 + 1; for example, k = 33 gives {2, 0, 2}.
    const uint32_t top = k / 32 + 1;
    for (uint32_t i = 1; i < top; ++i)
        x[i] = 0;
    x[top] = 1u << (k % 32);
    x[0] = top;
}

uint32_t map_topw(const dig* x, uint32_t count)
{
    for (uint32_t i = count; i >= 1; --i) {
        if (x[i] != 0)
            return i;
    }
    return 0;
}

// Index of the top set bit, counting from 0: x = {1, 1} gives 0, and zero gives -1.
int32_t map_topb(const dig* x)
{
    const uint32_t top = map_topw(x, x[0]);
    if (top == 0)
        return -1;
    return static_cast<int32_t>((top - 1) * 32 + 31 - __builtin_clz(x[top]));
}

void map_setbit(dig* x, uint32_t k)
{
    const uint32_t word = k / 32 + 1;
    // Setting a bit above the top grows x, zero-filling the new digits.
    if (word > x[0]) {
        for (uint32_t i = x[0] + 1; i <= word; ++i)
            x[i] = 0;
        x[0] = word;
    }
    x[word] |= 1u << (k % 32);
}

uint32_t map_clearbit(dig* x, uint32_t k)
{
    const uint32_t word = k / 32 + 1;
    if (word <= x[0]) {
        x[word] &= ~(1u << (k % 32));
        // Clearing the top digit's last bit can leave a leading zero.
        map_normalize(x);
    }
    return x[0];
}

int map_testbit(const dig* x, uint32_t k)
{
    const uint32_t word = k / 32 + 1;
    if (word > x[0])
        return 0;
    return (x[word] >> (k % 32)) & 1;
}

void map_zerofill(dig* x, uint32_t count)
{
    for (uint32_t i = x[0] + 1; i <= count; ++i)
        x[i] = 0;
}

// Newton's iteration from above: y := floor((x + y^2) / 2y) decreases strictly while y^2 > x and never falls
// below floor(sqrt(x)), so the first y with y^2 <= x is the root.
map_status map_sqrt(const dig* x, dig* out)
{
    const int32_t top = map_topb(x);
    if (top < 0) {
        out[0] = 0;
        return MAP_OK;
    }
    const uint32_t words = x[0] + 6;
    MapTemporaries t{words, words, words};
    if (!t.ok())
        return MAP_ALLOCATION | t.release();
    dig* y = t[0];
    dig* sum = t[1];
    dig* next = t[2];
    // Starts from 2^floor((top + 2) / 2), which is above sqrt(x) because x < 2^(top + 1); the
    // iteration needs a start at or above the root. For x = 1: y = 2, then floor(5 / 4) = 1, and 1
    // <= 1 ends the loop.
    map_pow2(y, static_cast<uint32_t>(top + 2) / 2);
    map_status status = MAP_OK;
    for (;;) {
        map_square(y, sum);
        if (map_compare(sum, x) <= 0)
            break;
        map_add(sum, x, sum);
        map_sright(sum, 1);
        // next takes the quotient; no remainder is kept.
        status |= map_fulldiv(sum, y, next, nullptr);
        if (status != MAP_OK)
            break;
        map_copy(next, y);
    }
    if (status == MAP_OK)
        map_copy(y, out);
    return status | t.release();
}

void map_random_words(uint32_t* words, size_t count)
{
    unsigned char chunk[256];
    while (count > 0) {
        // At most 64 words per chunk, the size of the stack buffer.
        const size_t take = count < sizeof(chunk) / sizeof(uint32_t) ? count : sizeof(chunk) / sizeof(uint32_t);
        const size_t bytes = take * sizeof(uint32_t);
        size_t got = 0;
        while (got < bytes) {
            // getrandom may return fewer bytes than asked, so it is called until the chunk is
            // full. An interrupted call is retried and any other failure aborts, so the function
            // returns only with every word filled.
            const ssize_t n = getrandom(chunk + got, bytes - got, 0);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                std::abort();
            }
            got += static_cast<size_t>(n);
        }
        std::memcpy(words, chunk, bytes);
        words += take;
        count -= take;
    }
    explicit_bzero(chunk, sizeof(chunk));
}

void map_randxlim(dig* x, const dig* m)
{
    const uint32_t len = m[0];
    if (len == 0) {  // no number lies below zero; give zero rather than read beyond m
        x[0] = 0;
        return;
    }
    map_random_words(x + 1, len);
    // Reducing the top digit modulo m[len], which is nonzero in a normalized m, makes it smaller
    // than m[len], so x < m.
    x[len] %= m[len];
    x[0] = len;
    map_normalize(x);
}

map_status map_randx(dig* x, uint32_t bits)
{
    if (bits == 0) {
        x[0] = 0;
        return MAP_OK;
    }
    const uint32_t len = (bits + 31) / 32;
    map_random_words(x + 1, len);
    x[len] |= 0x80000000u;
    // Keeps bits % 32 bits of the top digit (all 32 when bits is a multiple of 32), with the
    // forced bit landing on bit bits - 1. For bits = 40 the shift is 24, so x[2] lies in
    // 0x80..0xFF.
    x[len] >>= (32 - bits % 32) % 32;
    x[0] = len;
    return MAP_OK;
}
