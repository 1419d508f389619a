/*
 * Writes n nibbles of data, high nibble first, as decimal digits and folds 10-15 to 0-5; byte 0x3C
 * with n 2 gives '3', '2'. No terminator is written.
 */
#include "crypto/hashes/HashMechanism.h"

int decimalize(const uint8_t* data, int n, char* out)
{
    if (n < 1 || n > 16)
        return MAP_INVALID_PARAMETER;
    for (int i = 0; i < n; ++i) {
        const uint8_t byte = data[i / 2];
        const unsigned nibble = i % 2 == 0 ? byte >> 4 : byte & 0x0f;
        out[i] = char('0' + (nibble < 10 ? nibble : nibble - 10));
    }
    return MAP_OK;
}
