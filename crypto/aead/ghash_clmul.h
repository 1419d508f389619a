// GHASH with the carry-less multiply instruction (x86-64 PCLMULQDQ); only called after
// ghash_clmul_available() said yes.
#pragma once

#include "crypto/aead/ghash.h"

// Fills key->powers with H .. H^8, byte-reflected, from key->h.
void ghash_clmul_prepare(ghash_key* key);

// ghash_update on the carry-less path: for each 16-byte block B of `data`, X := (X XOR B) · H.
void ghash_clmul_update(const ghash_key* key, uint8_t X[16], const uint8_t* data, size_t blocks);
