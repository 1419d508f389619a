// Constant-time exponentiation modulo two 1024-bit moduli at once on AVX-512 IFMA: Montgomery arithmetic in
// radix 2^52 (20 digits, R = 2^1040), the two products of each step interleaved so that each hides the other's
// reduction latency. Only for processors where montgomery64_paths().ifma is on. Not part of the library's
// interface.
#pragma once

#include <cstddef>
#include <cstdint>

// One of the two exponentiations: out := base^exponent mod modulus, all 16 limbs, least significant first.
struct Montgomery52Power {
    const uint64_t* modulus;   // odd, below 2^1024
    const uint64_t* base;      // below modulus
    const uint64_t* rSquared;  // 2^2080 mod modulus
    const uint64_t* exponent;  // 16 limbs; the bits from `bits` up are zero
    uint64_t* out;
};

// Both powers by fixed windows over the exponents' low `bits` bits (at most 1024): every window costs the same
// squarings and product, and the table is read whole with masks, whatever the exponents' bits.
void montgomery52_exp_pair_1024(const Montgomery52Power& first, const Montgomery52Power& second, uint32_t bits);
