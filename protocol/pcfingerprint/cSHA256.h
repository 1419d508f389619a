#pragma once

#include "crypto/hashes/Sha256Constants.h"

#include <cstdint>

// SHA-256 (FIPS 180-2) of the PC fingerprint library, its own code apart from the crypto engine's; only the
// standard's constant tables are shared.
//
// Implementation notes: buffer_ holds bufferCount_ (0..63) bytes not yet compressed; lengthLow_/lengthHigh_
// count the bytes fed so far in bits, the low word carrying into the high one.
class cSHA256 {
public:
    static constexpr const uint32_t (&K)[64] = kSha256RoundConstants;

    cSHA256();

    void Reset();
    void Process(const unsigned char* data, unsigned int length);
    // Writes the first `length` (at most 32) digest bytes. The object must be Reset() before it hashes again.
    void Finalize(unsigned char* digest, unsigned int length);

private:
    void Compress(const unsigned char* block);
    void AddLength(unsigned int bytes);

    unsigned int lengthLow_ = 0;
    unsigned int lengthHigh_ = 0;
    unsigned int state_[8];
    unsigned char buffer_[64];
    unsigned int bufferCount_ = 0;
};
