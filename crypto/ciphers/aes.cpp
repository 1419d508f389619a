/*
 * Provides AES-128, -192 and -256 key expansion plus single-block encryption and decryption. Every
 * schedule is built by the portable expansion, given the key length in 32-bit words (4, 6 or 8).
 * Each block call then passes 10, 12 or 14 rounds and picks the hardware or the portable round
 * function by asking aes_hardware_enabled() on that call. A schedule must be made by the makekeys
 * function of the same size and direction before the matching block function reads it.
 */
#include "crypto/ciphers/aes.h"

#include "crypto/ciphers/aes_dispatch.h"
#include "crypto/ciphers/aes_hardware.h"
#include "crypto/ciphers/aes_portable.h"

// Both paths read the same schedules, so a schedule made before a switch of path stays valid after it.

void aes_makekeys_encrypt_128(uint32_t* schedule, const uint8_t* key) { aes_portable_expand_encrypt(schedule, key, 4); }
// A 192-bit key is 192 / 32 = 6 words, which matches the 12 rounds (6 + 6) that aes_encrypt_192
// passes.
void aes_makekeys_encrypt_192(uint32_t* schedule, const uint8_t* key) { aes_portable_expand_encrypt(schedule, key, 6); }
void aes_makekeys_encrypt_256(uint32_t* schedule, const uint8_t* key) { aes_portable_expand_encrypt(schedule, key, 8); }
// Decryption schedules come from their own expansion; use each one with the aes_decrypt_* function
// of the same key size.
void aes_makekeys_decrypt_128(uint32_t* schedule, const uint8_t* key) { aes_portable_expand_decrypt(schedule, key, 4); }
void aes_makekeys_decrypt_192(uint32_t* schedule, const uint8_t* key) { aes_portable_expand_decrypt(schedule, key, 6); }
void aes_makekeys_decrypt_256(uint32_t* schedule, const uint8_t* key) { aes_portable_expand_decrypt(schedule, key, 8); }

namespace {

inline void encryptBlock(const uint32_t* schedule, int rounds, const uint8_t* input, uint8_t* output)
{
    // Asked on every block rather than cached, so each block follows the current setting of the
    // switch.
    if (aes_hardware_enabled())
        aes_hardware_encrypt(schedule, rounds, input, output);
    else
        aes_portable_encrypt(schedule, rounds, input, output);
}

inline void decryptBlock(const uint32_t* schedule, int rounds, const uint8_t* input, uint8_t* output)
{
    if (aes_hardware_enabled())
        aes_hardware_decrypt(schedule, rounds, input, output);
    else
        aes_portable_decrypt(schedule, rounds, input, output);
}

} // namespace

// The rounds follow the key words: 4 + 6 = 10 here, and 12 and 14 for the 6 and 8 words below.
void aes_encrypt_128(const uint32_t* schedule, const uint8_t* input, uint8_t* output) { encryptBlock(schedule, 10, input, output); }
void aes_encrypt_192(const uint32_t* schedule, const uint8_t* input, uint8_t* output) { encryptBlock(schedule, 12, input, output); }
void aes_encrypt_256(const uint32_t* schedule, const uint8_t* input, uint8_t* output) { encryptBlock(schedule, 14, input, output); }
void aes_decrypt_128(const uint32_t* schedule, const uint8_t* input, uint8_t* output) { decryptBlock(schedule, 10, input, output); }
void aes_decrypt_192(const uint32_t* schedule, const uint8_t* input, uint8_t* output) { decryptBlock(schedule, 12, input, output); }
void aes_decrypt_256(const uint32_t* schedule, const uint8_t* input, uint8_t* output) { decryptBlock(schedule, 14, input, output); }
