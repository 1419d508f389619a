// The table of small primes shared by the sieve and trial division.
#pragma once

#include <stdint.h>

enum { kPrimeBaseSize = 1007 };

#ifdef __cplusplus
extern "C" {
#endif

// The first 1007 primes in increasing order, 2 to 7993.
extern const uint32_t primebase[kPrimeBaseSize];

#ifdef __cplusplus
}
#endif
