#include "protocol/pcfingerprint/cSHA256.h"

#include "protocol/pcfingerprint/WordConversions.h"

#include <cstring>

const unsigned int cSHA256::K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

namespace {

unsigned int readBigEndian(const unsigned char* p)
{
    return static_cast<unsigned int>(p[0]) << 24 | static_cast<unsigned int>(p[1]) << 16
        | static_cast<unsigned int>(p[2]) << 8 | static_cast<unsigned int>(p[3]);
}

void writeBigEndian(unsigned int word, unsigned char* p)
{
    p[0] = static_cast<unsigned char>(word >> 24);
    p[1] = static_cast<unsigned char>(word >> 16);
    p[2] = static_cast<unsigned char>(word >> 8);
    p[3] = static_cast<unsigned char>(word);
}

} // namespace

cSHA256::cSHA256()
{
    Reset();
}

void cSHA256::Reset()
{
    static const unsigned int initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                            0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(state_, initial, sizeof state_);
    lengthLow_ = 0;
    lengthHigh_ = 0;
    bufferCount_ = 0;
}

void cSHA256::AddLength(unsigned int bytes)
{
    // Bits = 8 * bytes; the three top bits of `bytes` go to the high word directly.
    const unsigned int bits = (bytes << 3) & 0xffffffffu;
    const unsigned int before = lengthLow_;
    lengthLow_ = (lengthLow_ + bits) & 0xffffffffu;
    lengthHigh_ = (lengthHigh_ + (bytes >> 29) + (lengthLow_ < before ? 1u : 0u)) & 0xffffffffu;
}

void cSHA256::Process(const unsigned char* data, unsigned int length)
{
    if (length == 0)
        return;
    AddLength(length);
    if (bufferCount_ > 0) {
        const unsigned int take = length < 64 - bufferCount_ ? length : 64 - bufferCount_;
        std::memcpy(buffer_ + bufferCount_, data, take);
        bufferCount_ += take;
        data += take;
        length -= take;
        if (bufferCount_ < 64)
            return;
        Compress(buffer_);
        bufferCount_ = 0;
    }
    for (; length >= 64; data += 64, length -= 64)
        Compress(data);
    if (length > 0) {
        std::memcpy(buffer_, data, length);
        bufferCount_ = length;
    }
}

void cSHA256::Finalize(unsigned char* digest, unsigned int length)
{
    // Padding (FIPS 180-2, 5.1.1): 0x80, zeros up to 56 mod 64, then the bit length big-endian.
    unsigned char trailer[8];
    writeBigEndian(lengthHigh_, trailer);
    writeBigEndian(lengthLow_, trailer + 4);
    buffer_[bufferCount_++] = 0x80;
    if (bufferCount_ > 56) {
        std::memset(buffer_ + bufferCount_, 0, 64 - bufferCount_);
        Compress(buffer_);
        bufferCount_ = 0;
    }
    std::memset(buffer_ + bufferCount_, 0, 56 - bufferCount_);
    std::memcpy(buffer_ + 56, trailer, 8);
    Compress(buffer_);
    bufferCount_ = 0;

    unsigned char full[32];
    for (int i = 0; i < 8; ++i)
        writeBigEndian(state_[i], full + 4 * i);
    std::memcpy(digest, full, length < 32 ? length : 32);
}

void cSHA256::Compress(const unsigned char* block)
{
    unsigned int w[64];
    for (int t = 0; t < 16; ++t)
        w[t] = readBigEndian(block + 4 * t);
    for (int t = 16; t < 64; ++t) {
        const unsigned int s0 = _rotr(w[t - 15], 7) ^ _rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const unsigned int s1 = _rotr(w[t - 2], 17) ^ _rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = (w[t - 16] + s0 + w[t - 7] + s1) & 0xffffffffu;
    }
    unsigned int a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    unsigned int e = state_[4], f = state_[5], g = state_[6], h = state_[7];
    for (int t = 0; t < 64; ++t) {
        const unsigned int sum1 = _rotr(e, 6) ^ _rotr(e, 11) ^ _rotr(e, 25);
        const unsigned int choice = (e & f) ^ (~e & g);
        const unsigned int t1 = (h + sum1 + choice + K[t] + w[t]) & 0xffffffffu;
        const unsigned int sum0 = _rotr(a, 2) ^ _rotr(a, 13) ^ _rotr(a, 22);
        const unsigned int majority = (a & b) ^ (a & c) ^ (b & c);
        const unsigned int t2 = (sum0 + majority) & 0xffffffffu;
        h = g;
        g = f;
        f = e;
        e = (d + t1) & 0xffffffffu;
        d = c;
        c = b;
        b = a;
        a = (t1 + t2) & 0xffffffffu;
    }
    state_[0] += a; state_[1] += b; state_[2] += c; state_[3] += d;
    state_[4] += e; state_[5] += f; state_[6] += g; state_[7] += h;
    for (unsigned int& word : state_)
        word &= 0xffffffffu;
}
