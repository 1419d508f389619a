// GCM's counter mode and GHASH in one pass with the processor's AES and carry-less multiply instructions.
#pragma once

#include "crypto/aead/ghash.h"

#include <cstddef>
#include <cstdint>

// Enciphers (encrypt non-zero) or deciphers `blocks` whole blocks in the counter mode under the AES encryption
// schedule of `rounds` rounds (10, 12 or 14), advancing the 32-bit big-endian counter in counter[12..15], and
// folds the cipher blocks into the running GHASH value X. input may equal output but must not overlap it
// otherwise. Call only when the AES instructions are enabled (aes_hardware_enabled()) and hashKey->clmul is
// set.
void gcm_hardware_crypt(const uint32_t* schedule, int rounds, const ghash_key* hashKey, uint8_t X[16],
                        uint8_t counter[16], int encrypt, const uint8_t* input, uint8_t* output, size_t blocks);
