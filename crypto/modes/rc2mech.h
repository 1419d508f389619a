#pragma once
// The modes of convmech.h for RC2 (block length 8): CBC, CFB-8, full-block CFB, OFB-8, CBC-MAC and ECB, that
// is the modes 0 to 6, 8, 12 and 13 of cipher_ids.h. Same rules, statuses and padding codes as the conv_
// calls; the mode is passed again to every streaming and final call and must equal the one given at the start.
#include "crypto/modes/cipher_ids.h"

#include <cstddef>
#include <cstdint>

struct rc2_context {
    uint32_t keySchedule[64]; // rc2_makekey
    uint8_t chain[8];
    uint32_t mode;
};

// Makes the schedule from a key of 1 to 128 bytes and 1 to 1024 effective key bits (else
// MAP_INVALID_PARAMETER) and the chaining block: 8 IV bytes, zeros for CBC-MAC and ECB (no IV read there).
// Modes other than 0 to 6, 8, 12, 13 are refused.
int rc2_start_mode(int mode, rc2_context* context, const uint8_t* key, int keyLength, int effectiveKeyBits,
                   const uint8_t* iv);
int rc2_do_mode(int mode, rc2_context* context, const uint8_t* input, uint8_t* output, size_t length);
// On success the schedule is wiped.
int rc2_stop_mode(int mode, rc2_context* context, int paddingCode, const uint8_t* input, uint8_t* output,
                  size_t* length);
// The one-shot form, with the splits of conv_mes.
int rc2_mes(int mode, int paddingCode, const uint8_t* key, int keyLength, int effectiveKeyBits, const uint8_t* iv,
            const uint8_t* input, uint8_t* output, size_t* length);
