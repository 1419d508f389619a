// Montgomery arithmetic on 64-bit limbs for the exponentiation of map_exp: R = 2^(64 m) for a modulus of m
// limbs. Values are kept fully reduced (below n); every product ends with a branch-free conditional
// subtraction. Not part of the library's interface.
#pragma once

#include "crypto/numbers/map.h"

#include <cstddef>
#include <cstdint>

struct Montgomery64 {
    size_t limbs;          // m
    const uint64_t* n;     // the odd modulus, m limbs, least significant first
    uint64_t nprime;       // -n^-1 mod 2^64
    uint64_t* scratch;     // 3 m + 2 limbs
};

// -n0^-1 mod 2^64 for odd n0, by Newton's iteration (each step doubles the correct low bits).
uint64_t montgomery64_nprime(uint64_t n0);

// r := a * b * R^-1 mod n for a, b below n. r may be a or b.
void montgomery64_mul(const Montgomery64& ctx, uint64_t* r, const uint64_t* a, const uint64_t* b);
// r := a^2 * R^-1 mod n for a below n. r may be a.
void montgomery64_sqr(const Montgomery64& ctx, uint64_t* r, const uint64_t* a);
// r := a * R^-1 mod n for any a of m limbs: out of Montgomery form, at half a product's cost. r may be a.
void montgomery64_reduce(const Montgomery64& ctx, uint64_t* r, const uint64_t* a);
// r := a^2 * R^-1 mod n for a below n, and the lowest limb of a * R^-1 mod n, the first reduction's columns
// carrying the second's low half: they share no data, so their serial chains run side by side. r may be a.
uint64_t montgomery64_sqr_low(const Montgomery64& ctx, uint64_t* r, const uint64_t* a);

// The processor paths that the kernels may take: AVX2 for the exponentiation's table reads, BMI2 and ADX for the
// products, AVX-512 IFMA (with VL, and the ZMM state saved) for the 1024-bit pairs of montgomery52. Each is on where the processor has it, unless TORVI_CRYPTO_PORTABLE is "1" when first asked or a
// test has forced the portable code.
struct Montgomery64Paths {
    bool avx2 = false;
    bool adx = false;
    bool ifma = false;
};
Montgomery64Paths montgomery64_paths();
// Test hook: true runs the portable code only, false returns to what the processor has.
void montgomery64_force_portable(bool portable);

// The `width` bits of the exponent's limbs from bit `low` up (bits above the limbs read as 0). The count is
// public; the limbs are read whatever their bits.
uint64_t montgomery64_window(const uint64_t* limbs, size_t count, size_t low, unsigned width);

// Limbs from the digits of x (zero-extended to `limbs`), and back (the result normalised without a branch on
// its digits, which may be a secret's).
void montgomery64_from_dig(uint64_t* limbs, size_t count, const dig* x);
void montgomery64_to_dig(dig* x, const uint64_t* limbs, size_t count);
