#pragma once
// The table-driven AES that runs on every processor. rounds is Nr: 10, 12 or 14.
#include <cstdint>

void aes_portable_expand_encrypt(uint32_t* schedule, const uint8_t* key, int keyWords);
void aes_portable_expand_decrypt(uint32_t* schedule, const uint8_t* key, int keyWords);
void aes_portable_encrypt(const uint32_t* schedule, int rounds, const uint8_t* input, uint8_t* output);
void aes_portable_decrypt(const uint32_t* schedule, int rounds, const uint8_t* input, uint8_t* output);
