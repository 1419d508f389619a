// The portable GHASH multiply: SP 800-38D, Algorithm 1, one bit of X at a time, with masks in place of
// branches so that timing does not depend on the operands.
#include "crypto/aead/ghash.h"

#include "crypto/aead/aead_util.h"

void multiply_gf2_128(uint8_t result[16], const uint8_t X[16], const uint8_t Y[16])
{
    const uint64_t x[2] = {aead::loadBig64(X), aead::loadBig64(X + 8)};
    uint64_t vHi = aead::loadBig64(Y);
    uint64_t vLo = aead::loadBig64(Y + 8);
    uint64_t zHi = 0;
    uint64_t zLo = 0;
    for (int i = 0; i < 128; ++i) {
        // Bit i of X, counted from the most significant bit of byte 0.
        const uint64_t bit = (x[i >> 6] >> (63 - (i & 63))) & 1;
        const uint64_t take = 0 - bit;
        zHi ^= vHi & take;
        zLo ^= vLo & take;
        // V := V >> 1, folding the bit shifted out back in with R = 0xE1 || 0^120.
        const uint64_t carry = 0 - (vLo & 1);
        vLo = (vLo >> 1) | (vHi << 63);
        vHi = (vHi >> 1) ^ (carry & 0xE100000000000000ULL);
    }
    aead::storeBig64(result, zHi);
    aead::storeBig64(result + 8, zLo);
}
