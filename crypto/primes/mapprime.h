// Primes: the Miller-Rabin test, sieve searches for the next prime on a progression, primes of the form
// 2rk + 1, Gordon's strong primes and trial division; and the Chinese-remainder exponentiation.
#pragma once

#include "crypto/numbers/map.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Progress of a long search. The searches leave counters[0] alone, add to counters[1] (a count) and
// counters[2] (a progress value) as each function says, call the callback, then read `cancel`: non-zero
// ends the operation with MAP_PROGRESS_CANCEL.
typedef struct map_progress map_progress;
struct map_progress {
    void (*callback)(map_progress* record);
    uintptr_t user;   // for the caller
    int* counters;    // three counters
    int cancel;
};

// The parts of an RSA private key for the Chinese-remainder exponentiation. map_exp_chinese_lean reads n (for
// sizing), p, q, dp, dq and pInverse; map_exp_chinese also qInverse.
typedef struct private_modulus {
    dig* n;
    dig* p;
    dig* q;
    dig* dp;         // d mod (p - 1)
    dig* dq;         // d mod (q - 1)
    dig* pInverse;   // p^-1 mod q
    dig* qInverse;   // q^-1 mod p
} private_modulus;

// Miller-Rabin test of the odd n >= 3. With bases: `count` rounds with bases[0 .. count - 1]. Without:
// count + 1 rounds, base 2 first, then bases drawn uniformly from 2 .. n - 1 with getrandom(2).
// MAP_PROBABLE_PRIME when every round passes (also when no round is due), MAP_NOT_PRIME at the first failing
// round, MAP_RANDOM_ERROR when no random base can be had, else the exponentiation's status. n is not written.
map_status map_rabin(const dig* n, int count, const int* bases);

// p := the first p + k·q, k >= 0, without a factor among the sieve primes, with p mod a != 1 (a = 1: no
// condition) and passing map_rabin(p, 5, null). p needs room for the result. With a record, every composite
// that reaches the test adds 1 to counters[1] and counters[2] and calls the callback. MAP_INVALID_PARAMETER
// when the sieve shows that no candidate can qualify (p and q share a small prime factor).
map_status map_nextprime(dig* p, const dig* q, uint32_t a);
map_status map_nextprime_progress(dig* p, const dig* q, uint32_t a, map_progress* record);

// As map_nextprime with a = 1, and gcd(p - 1, e) = 1. The callback runs before the first test and after
// every candidate that fails it. MAP_INVALID_PARAMETER also when every p - 1 of the progression shares a
// factor with e.
map_status map_nextprime_E(dig* p, const dig* q, const dig* e);
map_status map_nextprime_E_progress(dig* p, const dig* q, const dig* e, map_progress* record);

// out := a probable prime 2·r·k + 1 of about `bits` bits whose start is taken from the top bits of x; x keeps
// only its low bits (with a marker bit above them). MAP_INVALID_PARAMETER when bits <= 0 or x is too short.
map_status map_build_prime(dig* x, dig* out, const dig* r, int bits);
map_status map_build_prime_progress(dig* x, dig* out, const dig* r, int bits, map_progress* record);

// Gordon strong prime of `bits` bits with p mod b = c (b a power of two, at least 2; c < b), drawn from the
// random x, which receives it; d = 1 searches with e's lowest digit as map_nextprime's a, any other d with
// map_nextprime_E and e. x needs bits / 32 + 5 words.
map_status map_str_prime_E(dig* x, int bits, uint32_t b, uint32_t c, const dig* e, int d);
map_status map_str_prime_E_progress(dig* x, int bits, uint32_t b, uint32_t c, const dig* e, int d,
                                    map_progress* record);

// The first prime of primebase that divides x, or 0 when none does (a prime, not a status).
uint32_t map_testdivide(const dig* x);

// Fills all seven numbers of the record from p, q and d. The first failing step's status is returned;
// numbers allocated by then stay in the record (map_free_private_modulus releases them).
map_status map_prepare_private_modulus(const dig* p, const dig* q, const dig* d, private_modulus* record);
// Releases the seven numbers and sets the pointers to null.
map_status map_free_private_modulus(private_modulus* record);

// out := c^d mod n by Garner's recombination; c = 0 gives 0. The record is only read (its moduli are
// copied before the exponentiations), so one record may serve several threads at once. out needs
// len(n) + 5 words.
map_status map_exp_chinese_lean(const dig* c, const private_modulus* record, dig* out);
// The same by the symmetric recombination with both inverses.
map_status map_exp_chinese(const dig* c, const private_modulus* record, dig* out);

// out := c^d mod n by Garner's recombination with q^-1 mod p (PKCS#1's coefficient), for private keys: both
// half exponentiations run side by side in map_mexp2_consttime over the bit lengths of their primes. Reads n, p, q, dp, dq and
// qInverse. out needs len(n) + 5 words.
map_status map_exp_chinese_consttime(const dig* c, const private_modulus* record, dig* out);

#ifdef __cplusplus
}
#endif
