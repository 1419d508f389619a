// GHASH dispatch: the carry-less path where the processor has it, else the portable bitwise multiply.
#include "crypto/aead/ghash.h"

#include "crypto/aead/ghash_clmul.h"
#include "crypto/portable_request.h"

#include <cstring>

// The carry-less choice is made here once and stored in the key, so every later ghash_update with
// this key follows it, whatever the environment says afterwards.
void ghash_key_init(ghash_key* key, const uint8_t H[16])
{
    std::memcpy(key->h, H, 16);
    // Zeroed so the powers hold defined bytes even when the carry-less path is off and
    // ghash_clmul_prepare never fills them.
    std::memset(key->powers, 0, sizeof key->powers);
    key->clmul = !crypto_portable_requested() && ghash_clmul_available();
    if (key->clmul)
        ghash_clmul_prepare(key);
}

void ghash_update(const ghash_key* key, uint8_t X[16], const uint8_t* data, size_t blocks)
{
    if (key->clmul) {
        ghash_clmul_update(key, X, data, blocks);
        return;
    }
    for (size_t b = 0; b < blocks; ++b, data += 16) {
        for (int i = 0; i < 16; ++i)
            X[i] ^= data[i];
        // X is both operand and result of the multiply; with blocks of 0 the loop never runs and X
        // is unchanged.
        multiply_gf2_128(X, X, key->h);
    }
}
