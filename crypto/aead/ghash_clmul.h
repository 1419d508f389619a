// GHASH with the carry-less multiply instruction (x86-64 PCLMULQDQ); only called after
// ghash_clmul_available() said yes.
#pragma once

#include "crypto/aead/ghash.h"

void ghash_clmul_prepare(ghash_key* key);
void ghash_clmul_update(const ghash_key* key, uint8_t X[16], const uint8_t* data, size_t blocks);
