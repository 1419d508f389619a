/*
 * Triple DES as encrypt-decrypt-encrypt over 32-word DES schedules laid end to end: the two-key
 * variants reuse the first schedule for both outer steps, and the three-key variants use all
 * three.
 */
#include "crypto/ciphers/des3.h"

#include "crypto/ciphers/des.h"

void des3_makekeys(uint32_t* schedule, const uint8_t* key)
{
    // Key bytes 0-7 fill words 0-31 and bytes 8-15 fill words 32-63, so the caller supplies 16 key
    // bytes and room for 64 words.
    des_makekeys(schedule, key);
    des_makekeys(schedule + kDesScheduleWords, key + kDesKeySize);
}

void des3_make3keys(uint32_t* schedule, const uint8_t* key)
{
    des_makekeys(schedule, key);
    des_makekeys(schedule + kDesScheduleWords, key + kDesKeySize);
    des_makekeys(schedule + 2 * kDesScheduleWords, key + 2 * kDesKeySize);
}

// The intermediate results stay in the output buffer: the DES block functions read their whole input first.
void des3_encrypt(const uint32_t* schedule, const uint8_t* input, uint8_t* output)
{
    // With equal first and second keys the first two steps cancel, leaving single DES.
    des_encrypt(schedule, input, output);
    des_decrypt(schedule + kDesScheduleWords, output, output);
    des_encrypt(schedule, output, output);
}

void des3_decrypt(const uint32_t* schedule, const uint8_t* input, uint8_t* output)
{
    des_decrypt(schedule, input, output);
    des_encrypt(schedule + kDesScheduleWords, output, output);
    des_decrypt(schedule, output, output);
}

void des3_encrypt3(const uint32_t* schedule, const uint8_t* input, uint8_t* output)
{
    des_encrypt(schedule, input, output);
    des_decrypt(schedule + kDesScheduleWords, output, output);
    des_encrypt(schedule + 2 * kDesScheduleWords, output, output);
}

void des3_decrypt3(const uint32_t* schedule, const uint8_t* input, uint8_t* output)
{
    // Decryption undoes the steps in reverse order: third key first, first key last.
    des_decrypt(schedule + 2 * kDesScheduleWords, input, output);
    des_encrypt(schedule + kDesScheduleWords, output, output);
    des_decrypt(schedule, output, output);
}
