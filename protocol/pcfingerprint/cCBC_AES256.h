#pragma once

#include "protocol/pcfingerprint/cAES256.h"

// CBC mode (NIST SP 800-38A, 6.2) over cAES256, without padding: lengths are multiples of 16.
class cCBC_AES256 {
public:
    void KeySetup(const unsigned char* key);
    // The IV buffer is left unchanged; input and output may be the same buffer.
    void Encrypt(const unsigned char* iv, const unsigned char* in, unsigned char* out, int length) const;
    // Input and output must be different buffers: the previous cipher block is read from the input.
    void Decrypt(const unsigned char* iv, const unsigned char* in, unsigned char* out, int length) const;

private:
    cAES256 aes_;
};
