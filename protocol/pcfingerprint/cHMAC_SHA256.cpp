/*
 * Computes HMAC from stored pads: KeySetup XORs the key into 0x36 and 0x5c fills, Reset starts the
 * inner hash with the inner pad, and Finalize hashes the outer pad with the 32-byte inner digest.
 */
#include "protocol/pcfingerprint/cHMAC_SHA256.h"

#include <cstring>

void cHMAC_SHA256::KeySetup(const unsigned char* key)
{
    std::memset(pads_, 0x36, 64);
    std::memset(pads_ + 64, 0x5c, 64);
    for (int i = 0; i < 32; ++i) {
        pads_[i] ^= key[i];
        pads_[64 + i] ^= key[i];
    }
    Reset();
}

void cHMAC_SHA256::Reset()
{
    sha_.Reset();
    sha_.Process(pads_, 64);
}

void cHMAC_SHA256::Process(const unsigned char* data, unsigned int length)
{
    sha_.Process(data, length);
}

void cHMAC_SHA256::Finalize(unsigned char* mac, unsigned int length)
{
    unsigned char inner[32];
    sha_.Finalize(inner, 32);
    sha_.Reset();
    sha_.Process(pads_ + 64, 64);
    sha_.Process(inner, 32);
    sha_.Finalize(mac, length);
    Reset();
}
