/*
 * Multi-precision numbers of the crypto library.
 *
 * A number (`dig *`) is an array of 32-bit words: word 0 holds the digit count n, words 1 .. n the digits in
 * base 2^32, least significant first. Zero has n = 0. Every function expects normalised inputs (top digit not 0)
 * and leaves normalised results; only Montgomery operands carry leading zero digits.
 *
 * A number does not know its capacity: the caller provides every result's storage. A number that may hold up
 * to L digits gets L + 5 words (bits b: b / 32 + 5, bytes B: B * 8 / 32 + 5); the spare words are used while
 * shifts and divisions run. Numbers are made by map_xalloc and released by map_xfree only.
 *
 * Every function returns a map_status (0, or an OR of the MAP_ flags) unless its comment says otherwise.
 * Functions that take temporaries OR the release results into their status (MAP_OVERFLOW for a damaged guard).
 *
 * Thread safety: no function takes a lock or keeps state between calls. A number passed as divisor or modulus
 * (map_div, map_mod, map_mmul, map_msqu) is shifted in place while the call runs and
 * restored before it returns, so it must not be shared with another thread during such a call.
 */
#pragma once

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t dig;
typedef int map_status;

enum {
    MAP_OK = 0,
    MAP_PROGRESS_CANCEL = 0x1,
    MAP_SUBTRACTION_NEGATIVE = 0x2,
    MAP_ALLOCATION = 0x4, /* also: an output buffer is too small */
    MAP_OVERFLOW = 0x8,   /* a guard word was found damaged */
    MAP_RANDOM_ERROR = 0x10,
    MAP_INVALID_PARAMETER = 0x20,
    MAP_DIVISION_BY_ZERO = 0x40,
    MAP_KEYGEN_FAILURE = 0x80,
    MAP_SIGNATURE_NOT_VERIFIED = 0x100,
    MAP_NO_INVERSE = 0x200,
    MAP_NOT_PRIME = 0x400,
    MAP_PROBABLE_PRIME = 0x800, /* the positive answer of the prime test, not an error */
    MAP_GENERAL_ERROR = 0x1000,
    MAP_FILE_IO = 0x2000,
    MAP_API_ERROR = 0x8000
};

/* Byte orders of map_sreadb and map_sprintb. */
enum { MAP_LITTLE_ENDIAN = 0, MAP_BIG_ENDIAN = 1 };
/* Alignments of map_sprintb inside a given output length. */
enum { MAP_ALIGN_LEFT = 0, MAP_ALIGN_RIGHT = 1 };

/* ---- mapmem: guarded allocation -------------------------------------------------------------------------- */

/* A number of `words` words (word 0 is its length word), uninitialised, with a hidden guard word after it.
 * Null when the heap has no room. */
dig *map_xalloc(uint32_t words);
/* Releases a number from map_xalloc after checking its guard word; its words are wiped first. Null gives 0.
 * A damaged guard gives MAP_OVERFLOW and the block stays allocated. */
map_status map_xfree(dig *x);
/* The wipe switch, reported by map_version. Released numbers are wiped whatever its state. */
void map_zeromemOn(void);
void map_zeromemOff(void);
/* Nothing to do: the library keeps no pools. Returns 0. */
map_status map_free_all(void);

/* ---- maputil: comparison, bits, small values, square root, random numbers -------------------------------- */

/* 1 when a > b, -1 when a < b, 0 when equal. Lengths decide first. */
int map_compare(const dig *a, const dig *b);
/* map_compare of a with the one-word number v. */
int map_compare_dig(const dig *a, uint32_t v);
/* destination := source (length word and digits). */
void map_copy(const dig *source, dig *destination);
/* x := v; returns the new length. */
uint32_t map_itodig(dig *x, uint32_t v);
/* x := 2^k. */
void map_pow2(dig *x, uint32_t k);
/* Index of the highest non-zero digit among digits 1 .. count, 0 when all are zero. Only reads. */
uint32_t map_topw(const dig *x, uint32_t count);
/* Index of the highest set bit (bit length - 1); -1 for zero. */
int32_t map_topb(const dig *x);
/* Sets bit k, lengthening x with zero digits when k lies beyond its length. */
void map_setbit(dig *x, uint32_t k);
/* Clears bit k (which must lie within x's storage) and normalises; returns the length. */
uint32_t map_clearbit(dig *x, uint32_t k);
/* 1 when bit k is set, 0 when clear or beyond the length. */
int map_testbit(const dig *x, uint32_t k);
/* Writes 0 into digits length + 1 .. count; the length is unchanged. */
void map_zerofill(dig *x, uint32_t count);
/* out := floor(sqrt(x)). */
map_status map_sqrt(const dig *x, dig *out);
/* x := a random number of exactly `bits` bits (the top bit set); 0 bits give zero. Words from getrandom(2). */
map_status map_randx(dig *x, uint32_t bits);
/* x := a random number below m (m not zero, x distinct from m); x's top digit is below m's. */
void map_randxlim(dig *x, const dig *m);

/* ---- mapshift ------------------------------------------------------------------------------------------- */

/* x := x * 2^k in place (needs k / 32 + 1 spare digits). */
void map_sleft(dig *x, uint32_t k);
/* x := floor(x / 2^k) in place. */
void map_sright(dig *x, uint32_t k);

/* ---- mapmul --------------------------------------------------------------------------------------------- */

/* out := a * b; out distinct from a and b, room for len(a) + len(b) digits. */
void map_mul(const dig *a, const dig *b, dig *out);
/* out := a * b through a temporary, so out may be a or b. */
map_status map_fullmul(const dig *a, const dig *b, dig *out);
/* out := a * b mod n (n is shifted in place and restored). MAP_DIVISION_BY_ZERO for n = 0, out unchanged. */
map_status map_mmul(const dig *a, const dig *b, dig *out, dig *n);
/* out := x^2; out distinct from x, room for 2 * len(x) digits and one spare word. Returns the length. */
uint32_t map_square(const dig *x, dig *out);
/* out := x^2 through a temporary. */
map_status map_fullsquare(const dig *x, dig *out);
/* out := x^2 mod n (n is shifted in place and restored). */
map_status map_msqu(const dig *x, dig *out, dig *n);

/* ---- mapadd --------------------------------------------------------------------------------------------- */

/* out := a + b. */
void map_add(const dig *a, const dig *b, dig *out);
/* out := |a - b|; MAP_SUBTRACTION_NEGATIVE when a < b. */
map_status map_sub(const dig *a, const dig *b, dig *out);
/* out := a + k; for k < 0 map_sub(a, -k) with its result and status (k = INT_MIN is the word 2^31). */
map_status map_add_int(const dig *a, int k, dig *out);
/* out := (a - b) mod n for a, b below n; out distinct from n. */
map_status map_msub(const dig *a, const dig *b, dig *out, const dig *n);
/* out := a + b, less n once when not below n; (a + b) mod n for a, b below n; out distinct from n. */
map_status map_madd(const dig *a, const dig *b, dig *out, const dig *n);

/* ---- mapdiv --------------------------------------------------------------------------------------------- */

/* In place: a := a mod n, q := floor(a / n). a, n and q distinct; n is shifted in place and restored.
 * a needs three spare words above its top digit, n one. */
map_status map_div(dig *a, dig *n, dig *q);
/* As map_div; a null q sends the quotient to a temporary. */
map_status map_mod(dig *a, dig *n, dig *q);
/* q := floor(a / n), r := a mod n, each only when not null; a and n are not changed. */
map_status map_fulldiv(const dig *a, const dig *n, dig *q, dig *r);

/* ---- mapinv: number theory ------------------------------------------------------------------------------ */

/* out := gcd(a, b). */
map_status map_gcd(const dig *a, const dig *b, dig *out);
/* out := a^-1 mod n in 1 .. n - 1; when gcd(a, n) is not 1, out := 0 and MAP_NO_INVERSE. */
map_status map_inv(const dig *a, const dig *n, dig *out);
/* *result := Jacobi symbol (a / n), n odd. */
map_status map_jacobi(const dig *a, const dig *n, int *result);
/* *result := 1 when a^((p-1)/2) mod p is 1, 0 when it is 0, -1 otherwise. */
map_status map_legendre(const dig *a, const dig *p, int *result);

/* ---- mapio: bytes, text, status texts ------------------------------------------------------------------- */

/* x := the number that `count` bytes encode in `order`; x needs (count + 3) / 4 digits. */
map_status map_sreadb(int order, uint32_t count, const uint8_t *bytes, dig *x);
/* Byte length of x, 0 for zero. */
uint32_t map_log256(const dig *x);
/* Writes x's significant bytes in `order`. A non-zero *length is the output width: the bytes are padded with
 * zeros to it, at the end (MAP_ALIGN_LEFT) or the start (MAP_ALIGN_RIGHT); MAP_ALLOCATION and nothing written
 * when x does not fit. *length becomes the count of significant bytes. */
map_status map_sprintb(int order, uint8_t *buffer, const dig *x, int *length, int alignment);
/* Upper-case hexadecimal without leading zeros ("0" for zero) and a NUL; buffer of 8 * len(x) + 1 chars. */
void map_sprintx(char *text, const dig *x);
/* "(10)" and the decimal digits ("0" for zero), NUL-terminated; buffer of 10 * len(x) + 6 chars. */
map_status map_sprint10(char *text, const dig *x);
map_status map_fprintx(FILE *stream, const dig *x);
map_status map_printx(const char *prefix, const dig *x);
map_status map_fprint10(FILE *stream, const dig *x);
map_status map_print10(const char *prefix, const dig *x);
/* x := the number the NUL-terminated text spells: hexadecimal, or decimal after the prefix "(10)"; other
 * characters are skipped. */
map_status map_sreadx(const char *text, dig *x);
/* x := the number read from the stream (standard input); MAP_FILE_IO at end of input. */
map_status map_freadx(FILE *stream, dig *x);
map_status map_readx(dig *x);
/* Prints the configuration report; returns 1 on a big-endian processor, plus 0x20 when the wipe switch is on. */
int map_version(void);
/* Prints the bracketed text of every flag in `status` to standard output. */
int map_error(map_status status);

/* ---- mapexp, montcc: modular exponentiation ------------------------------------------------------------- */

/* out := b^e mod n, with room for len(n) + 1 digits; b, e and n are only read (each works on copies), b may be
 * at or above n. MAP_DIVISION_BY_ZERO for n = 0 unless e or b is 0. */
map_status map_exp(const dig *b, const dig *e, const dig *n, dig *out);
/* The sliding-window exponentiation in Montgomery arithmetic with a window of k bits (1 .. 6) for odd n; an
 * even n is handed to map_exp. */
map_status map_mexp(const dig *b, const dig *e, const dig *n, dig *out, int k);
/* out := b^e mod n for a secret exponent e below 2^bits and an odd n: fixed windows whose squarings, products
 * and table reads (every entry, masked) do not depend on e's bits; only `bits` and n's length show in the time.
 * An e of more digits than `bits` needs (which no valid key has) is covered whole, at the cost of its length;
 * e's value is never read for the running time. MAP_INVALID_PARAMETER for an even or zero n, or `bits` 0. out
 * needs len(n) + 5 words and is normalised without a branch on its digits. */
map_status map_mexp_consttime(const dig *b, const dig *e, uint32_t bits, const dig *n, dig *out);
/* Both out1 := b1^e1 mod n1 and out2 := b2^e2 mod n2 as by map_mexp_consttime (the halves of an RSA private
 * operation): two 1024-bit moduli run side by side on the processor's AVX-512 IFMA where it has it, and every
 * other case runs the two one after the other. */
map_status map_mexp2_consttime(const dig *b1, const dig *e1, uint32_t bits1, const dig *n1, dig *out1,
                               const dig *b2, const dig *e2, uint32_t bits2, const dig *n2, dig *out2);

/* x := x^2 * R^-1 mod n in place, x and n of s = n[0] digits, R = 2^(32 s), n' = -n^-1 mod 2^32.
 * Inputs below 2n give results below 2n. */
map_status MONTS(uint32_t nprime, dig *x, const dig *n);
/* x := x * y * R^-1 mod n in place; y is only read. */
map_status MONTV(uint32_t nprime, dig *x, const dig *n, const dig *y);

/* ---- mapsecret: products and inverses of secret numbers ------------------------------------------------ */

/* out := a * b mod n for an odd n, in Montgomery arithmetic whose steps and memory accesses do not depend on
 * the digits of a and b (only the lengths show). a and b need not be below n. MAP_INVALID_PARAMETER for an even
 * or zero n. out needs len(n) + 5 words. */
map_status map_mmul_consttime(const dig *a, const dig *b, const dig *n, dig *out);
/* out := a^-1 mod n for an odd n, as (a * blind)^-1 * blind: the Euclidean steps, whose time depends on their
 * input, see only a * blind. blind must be a fresh random number in 1 .. n - 1, coprime to n. MAP_NO_INVERSE
 * (out := 0) when a has no inverse. */
map_status map_inv_blinded(const dig *a, const dig *blind, const dig *n, dig *out);

#ifdef __cplusplus
}
#endif
