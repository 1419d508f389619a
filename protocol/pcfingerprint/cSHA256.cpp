/*
 * Hashes a byte stream in 64-byte blocks: Process tops up buffer_, compresses each full block into
 * state_ and counts the length, and Finalize pads the tail with the bit count and writes state_
 * big-endian.
 */
#include "protocol/pcfingerprint/cSHA256.h"

#include "protocol/pcfingerprint/WordConversions.h"

#include <cstring>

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
    static_assert(sizeof state_ == sizeof kSha256Initial);
    std::memcpy(state_, kSha256Initial, sizeof state_);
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
    // A sum smaller than the old low word means it wrapped, so one is carried.
    lengthHigh_ = (lengthHigh_ + (bytes >> 29) + (lengthLow_ < before ? 1u : 0u)) & 0xffffffffu;
}

void cSHA256::Process(const unsigned char* data, unsigned int length)
{
    // Returns before reading data, so a null pointer with length 0 is never read.
    if (length == 0)
        return;
    AddLength(length);
    if (bufferCount_ > 0) {
        // Fills the partial block first: 60 buffered and 10 new take 4, compress, and leave 6 for
        // the buffer.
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
    // Full blocks are compressed straight from the input without copying.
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
    // bufferCount_ is at most 63 here, so 0x80 always fits; 55 buffered bytes leave room for the
    // trailer, 56 or more need a second block.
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
    // Shorter digests are the leading bytes of the full one.
    std::memcpy(digest, full, length < 32 ? length : 32);
}

void cSHA256::Compress(const unsigned char* block)
{
    unsigned int w[64];
    for (int t = 0; t < 16; ++t)
        w[t] = readBigEndian(block + 4 * t);
    // Extends the 16 message words to 64 with the standard's σ0 and σ1.
    for (int t = 16; t < 64; ++t) {
        const unsigned int s0 = _rotr(w[t - 15], 7) ^ _rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const unsigned int s1 = _rotr(w[t - 2], 17) ^ _rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        // The & 0xffffffffu keeps sums to 32 bits even where unsigned int is wider.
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
