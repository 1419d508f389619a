#pragma once

#include "protocol/pcfingerprint/cSHA256.h"

// HMAC-SHA-256 (RFC 2104) under a fixed 32-byte key. Finalize re-arms the object for the next message.
class cHMAC_SHA256 {
public:
    // Takes exactly 32 key bytes.
    void KeySetup(const unsigned char* key);
    void Reset();
    void Process(const unsigned char* data, unsigned int length);
    // Writes the first `length` (at most 32) MAC bytes, then Reset()s.
    void Finalize(unsigned char* mac, unsigned int length);

private:
    cSHA256 sha_;
    unsigned char pads_[128]; // inner pad 0..63, outer pad 64..127
};
