#pragma once
// The RC4 stream cipher. The state keeps the permutation and both indices between calls, so a stream may be
// processed in pieces of any sizes with the same result as in one call.
#include <cstddef>
#include <cstdint>

struct rc4_state {
    uint32_t s[256]; // the permutation S, one value 0..255 per word
    uint32_t i;
    uint32_t j;
};

// Key scheduling; sets i = j = 0. Returns 0, or 1 with the state untouched when the key length is outside
// 1 to 256 bytes.
int rc4_makekey(const uint8_t* key, int keyLength, rc4_state* state);

// XORs the input with the next length bytes of the key stream into the output (which may be the input) and
// keeps the advanced indices. Encryption and decryption are the same operation.
void rc4_encrypt(rc4_state* state, const uint8_t* input, uint8_t* output, size_t length);
void rc4_decrypt(rc4_state* state, const uint8_t* input, uint8_t* output, size_t length);
