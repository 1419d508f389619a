/*
 * Runs the RC4 key schedule into a state, which rc4_encrypt then advances byte by byte, carrying i
 * and j between calls; decryption reuses encryption because both XOR the same key stream.
 */
#include "crypto/ciphers/rc4.h"

int rc4_makekey(const uint8_t* key, int keyLength, rc4_state* state)
{
    if (keyLength < 1 || keyLength > 256)
        return 1;
    for (uint32_t n = 0; n < 256; ++n)
        state->s[n] = n;
    uint32_t j = 0;
    for (uint32_t n = 0; n < 256; ++n) {
        // The key repeats over the 256 steps: a 5-byte key supplies bytes 0..4, then 0..4 again.
        j = (j + state->s[n] + key[n % uint32_t(keyLength)]) & 0xFF;
        const uint32_t swap = state->s[n];
        state->s[n] = state->s[j];
        state->s[j] = swap;
    }
    state->i = 0;
    state->j = 0;
    return 0;
}

void rc4_encrypt(rc4_state* state, const uint8_t* input, uint8_t* output, size_t length)
{
    uint32_t i = state->i;
    uint32_t j = state->j;
    uint32_t* s = state->s;
    for (size_t n = 0; n < length; ++n) {
        i = (i + 1) & 0xFF;
        const uint32_t si = s[i];
        j = (j + si) & 0xFF;
        const uint32_t sj = s[j];
        s[i] = sj;
        s[j] = si;
        // The key-stream byte is read after the swap, at index si + sj mod 256.
        output[n] = uint8_t(input[n] ^ s[(si + sj) & 0xFF]);
    }
    state->i = i;
    state->j = j;
}

void rc4_decrypt(rc4_state* state, const uint8_t* input, uint8_t* output, size_t length)
{
    rc4_encrypt(state, input, output, length);
}
