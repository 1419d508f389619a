#pragma once
// The number-theoretic procedures behind the DSA and Diffie-Hellman mechanisms: the FIPS 186-2 G function and
// the domain-parameter generators of DSA (FIPS 186-2 with SHA-1), PKCS#3 and X9.42 Diffie-Hellman. Every
// random value comes from the generator the caller hands in (a per-call generator seeded from the token's).
//
// Parameter buffers: a length pointer holds the buffer's size on entry and the number's byte length on
// return. Numbers are written big-endian without leading zeros.
#include "crypto/generator/csprgbg.h"
#include "pkcs11/framework/P11Types.h"

// The 20-byte constant t of FIPS 186-2 (67452301 EFCDAB89 98BADCFE 10325476 C3D2E1F0).
extern const CK_BYTE kFips186T[20];

// One SHA-1 compression from the chaining value t over the first ceil(bits / 8) bytes of input padded with zero
// bytes to a block (no length padding); bits at most 512. The output is the chaining value, big-endian.
void G(const CK_BYTE t[20], const CK_BYTE* input, unsigned bits, CK_BYTE output[20]);

// DSA p, q and g for L a multiple of 64 from 512 to 1024: 0, or 1 when refused (L, buffer sizes) or failed.
int gen_dsa_domain_parameters(int L, csprgbg_state* generator, CK_BYTE* p, CK_ULONG* pLength, CK_BYTE* q,
                              CK_ULONG* qLength, CK_BYTE* g, CK_ULONG* gLength);
// The same from a given 20-byte SEED instead of one drawn; *counter receives the accepted candidate's counter.
int gen_dsa_domain_parameters_from_seed(int L, const CK_BYTE seed[20], CK_BYTE* p, CK_ULONG* pLength, CK_BYTE* q,
                                        CK_ULONG* qLength, CK_BYTE* g, CK_ULONG* gLength, int* counter);

// The X9.42 primes: q of m bits and p of L bits with q dividing p - 1, from a SEED of ceil(m / 8) bytes drawn
// from the generator (and written to seedBuffer, which has that room). p and q need room for L and m bits.
// 0 success, 1 when no p was found for the last seed, 2 when refused (sizes, generator).
int GenerateDHPK(dig* p, int L, dig* q, int m, csprgbg_state* generator, int* counter, CK_BYTE* seedBuffer);
// g = h^((p - 1) / q) mod p for random h below p, drawn again until g is not 1. 0, or a library status.
int GenerateDHG(const dig* p, const dig* q, dig* g, csprgbg_state* generator);

// PKCS#3 p and g (L at least 512) and X9.42 p, g and q (L at least 1024, m at least 160 and below L):
// 0, or 1 when refused or failed.
int gen_dh_domain_parameters(int L, csprgbg_state* generator, CK_BYTE* p, CK_ULONG* pLength, CK_BYTE* g,
                             CK_ULONG* gLength);
int gen_x9_42_dh_domain_parameters(int L, int m, csprgbg_state* generator, CK_BYTE* p, CK_ULONG* pLength,
                                   CK_BYTE* g, CK_ULONG* gLength, CK_BYTE* q, CK_ULONG* qLength);
