// GHASH of NIST SP 800-38D, section 6.4: the universal hash under the hash subkey H.
#pragma once

#include <cstddef>
#include <cstdint>

// result := X · Y in GF(2^128) with the bit order of SP 800-38D (bit 0 is the most significant bit of
// byte 0) and the field polynomial given by R = 0xE1 || 0^120. result may alias X or Y.
// CT: the time taken does not depend on X or Y.
void multiply_gf2_128(uint8_t result[16], const uint8_t X[16], const uint8_t Y[16]);

// The hash subkey prepared for one of the two block functions. `powers` holds H, H^2, ..., H^8 in the
// byte-reflected form the carry-less path reads, so eight blocks share one reduction.
struct ghash_key {
    uint8_t h[16];
    uint8_t powers[8][16];
    int clmul;   // 1: the carry-less multiply instruction is used
};

// Prepares `key` for H. The carry-less path is taken when the processor has it and the environment does
// not set TORVI_CRYPTO_PORTABLE=1.
void ghash_key_init(ghash_key* key, const uint8_t H[16]);

// For each 16-byte block B of `data` in turn: X := (X XOR B) · H. `blocks` may be 0.
void ghash_update(const ghash_key* key, uint8_t X[16], const uint8_t* data, size_t blocks);

// True when the carry-less path is usable here (processor support; the environment switch aside).
bool ghash_clmul_available();
