// RSA mechanisms: key-pair generation, ISO/IEC 9796-1 signatures with message recovery, and carrying a
// symmetric key under RSA.
#pragma once

#include "crypto/generator/csprgbg.h"
#include "crypto/numbers/map.h"
#include "crypto/primes/mapprime.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Key-pair generation of `bits` bits from the generator: p with p mod b = c, q with q mod d = e (b and d
// powers of two of at least 2). type 1: gcd(p - 1, E) = gcd(q - 1, E) = 1 during the search; type 2:
// p mod E's lowest digit is not 1 (and for q); type 0: no condition, E raised by 2 until invertible.
// Up to 800 bits Gordon strong primes are used (an even E is made odd); above, primes from the upper square-
// root interval, and n has exactly `bits` bits. E must be at least 3 (MAP_INVALID_PARAMETER otherwise, at
// every size). The record's counters[2] gets 201 at the start and loses 100 per prime; counters[1] gets 1
// at the end. n, p, q and D need storage for their sizes plus 5 words; E is read and may be changed.
map_status rsa_generate_rsa_key_progress(csprgbg_state* generator, dig* n, int bits, dig* p, uint32_t b, uint32_t c,
                                         dig* q, uint32_t d, uint32_t e, dig* E, int type, dig* D,
                                         map_progress* record);
map_status rsa_generate_rsa_key(csprgbg_state* generator, dig* n, int bits, dig* p, uint32_t b, uint32_t c, dig* q,
                                uint32_t d, uint32_t e, dig* E, int type, dig* D);

// out := the ISO/IEC 9796-1 redundancy of the message for ks (the index of the modulus's top bit); message
// byte 0 becomes the rightmost byte. An empty message is taken as the one byte 00. MAP_INVALID_PARAMETER
// when 16 · L > ks + 1. The result has exactly ks bits.
map_status rsa_put_9796redun(const uint8_t* message, size_t length, dig* out, int ks);

// out := the 9796-1 signature: min(R^d mod n, n - R^d mod n) for the redundancy R.
map_status rsa_sign(dig* out, const uint8_t* message, size_t length, const private_modulus* record);
// rsa_sign with an order: 1 takes the bytes as they are, 0 reverses them first (the caller's first byte is
// the most significant), anything else is MAP_INVALID_PARAMETER.
map_status rsa_9796_sign(dig* out, const uint8_t* message, size_t length, const private_modulus* record,
                         int order);

// 0 when s is a valid 9796-1 signature of the message under (n, e), MAP_SIGNATURE_NOT_VERIFIED when not.
map_status rsa_check(const dig* n, const dig* e, const dig* s, const uint8_t* message, size_t length);
map_status rsa_9796_check(const dig* n, const dig* e, const dig* s, const uint8_t* message, size_t length,
                          int order);

// Opens the signature and writes the message it carries, most significant byte first; *length is the room
// on entry and the message length on return. MAP_SIGNATURE_NOT_VERIFIED when it does not open;
// MAP_INVALID_PARAMETER with the needed length written back when the room is too small.
map_status rsa_9796_recover(const dig* n, const dig* e, const dig* s, uint8_t* out, int* length);

// Draws `length` key bytes from the generator.
map_status rsa_gen_conv_key(csprgbg_state* generator, uint8_t* buffer, size_t length);

// out := x^e mod n with x built from the data (data byte 0 least significant): type 1 the data as they are;
// type 2 the PKCS#1 v1.5 block 00 02 PS 00 followed by the data reversed (at least 8 non-zero filler bytes);
// type 0 a random number below n with the data in its low bytes and bit topb(n) cleared.
// MAP_INVALID_PARAMETER for another type, data too long for the block, or a type-1 value not below n.
map_status rsa_encr_conv_key(csprgbg_state* generator, const dig* n, const dig* e, dig* out, const uint8_t* data,
                             size_t length, int type);

// x := c^d mod n; buffer receives the `length` lowest bytes of x, least significant first. No padding is
// removed.
map_status rsa_decr_conv_key(const dig* c, uint8_t* buffer, size_t length, const private_modulus* record);

#ifdef __cplusplus
}
#endif
