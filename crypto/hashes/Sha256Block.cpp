/*
 * Computes the SHA-256 compression function over 64-byte blocks on a caller-held eight-word state,
 * which SHA-224 shares with its own starting words and a shorter output. SHA256BLOCK and any other
 * block call go through sha256_compressBlocks, which picks the SHA-extension path when it is
 * active and the portable rounds otherwise. No padding or length is added here: the caller sets
 * the state first, feeds whole padded blocks and then serializes with SHA256OUT or SHA224OUT.
 */
#include "crypto/hashes/Sha256Block.h"

#include "crypto/hashes/ShaExtensions.h"
#include "crypto/hashes/Sha256Constants.h"
#include "crypto/hashes/WordIo.h"

#include <cstring>

using namespace hash_detail;

namespace {

// Starting words that set SHA-224 apart; the compression itself is the SHA-256 one.
const uint32_t kSha224Initial[8] = {
    0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939, 0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4,
};

inline uint32_t bigSigma0(uint32_t x) { return rotateRight32(x, 2) ^ rotateRight32(x, 13) ^ rotateRight32(x, 22); }
inline uint32_t bigSigma1(uint32_t x) { return rotateRight32(x, 6) ^ rotateRight32(x, 11) ^ rotateRight32(x, 25); }
inline uint32_t smallSigma0(uint32_t x) { return rotateRight32(x, 7) ^ rotateRight32(x, 18) ^ (x >> 3); }
inline uint32_t smallSigma1(uint32_t x) { return rotateRight32(x, 17) ^ rotateRight32(x, 19) ^ (x >> 10); }
// choose and majority give the same bits as the FIPS Ch and Maj with fewer operations: choose
// takes y where x is set and z elsewhere, majority sets each bit that is set in at least two of x,
// y and z.
inline uint32_t choose(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
inline uint32_t majority(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (z & (x | y)); }

} // namespace

void SHA256INIT(uint32_t state[8]) { std::memcpy(state, kSha256Initial, sizeof kSha256Initial); }
void SHA224INIT(uint32_t state[8]) { std::memcpy(state, kSha224Initial, sizeof kSha224Initial); }
// memmove, so the source may overlap the state or be the same array.
void SHA256SETSTATE(uint32_t state[8], const uint32_t words[8]) { std::memmove(state, words, 8 * sizeof(uint32_t)); }
void SHA256GETSTATE(const uint32_t state[8], uint32_t words[8]) { std::memmove(words, state, 8 * sizeof(uint32_t)); }
void SHA256BLOCK(uint32_t state[8], const uint8_t block[64]) { sha256_compressBlocks(state, block, 1); }

void SHA256OUT(const uint32_t state[8], uint8_t out[32])
{
    for (size_t i = 0; i < 8; ++i)
        storeBigEndian32(out + 4 * i, state[i]);
}

// Only the first seven words are written (28 bytes); the eighth stays in the state but is not part
// of the digest.
void SHA224OUT(const uint32_t state[8], uint8_t out[28])
{
    for (size_t i = 0; i < 7; ++i)
        storeBigEndian32(out + 4 * i, state[i]);
}

void sha256_compressBlocks(uint32_t state[8], const uint8_t* blocks, size_t blockCount)
{
    // Decided again on every call, so both paths must leave the same state for the same blocks.
    if (hash_shaExtensionsActive())
        sha256_compressBlocksShaNi(state, blocks, blockCount);
    else
        sha256_compressBlocksPortable(state, blocks, blockCount);
}

// The message schedule is kept as a rolling window of 16 words (W[t] lives in w[t mod 16]); the working
// variables rotate by renaming instead of by moves, eight rounds per macro expansion.
#define SHA256_ROUND(a, b, c, d, e, f, g, h, t)                                                               \
    do {                                                                                                       \
        uint32_t t1 = h + bigSigma1(e) + choose(e, f, g) + kSha256RoundConstants[t] + w[(t) & 15];             \
        d += t1;                                                                                               \
        h = t1 + bigSigma0(a) + majority(a, b, c);                                                             \
    } while (0)

// Slot t&15 still holds W[t-16], so adding to it gives W[t] = smallSigma1(W[t-2]) + W[t-7] +
// smallSigma0(W[t-15]) + W[t-16]; for t = 16, w[0] += smallSigma1(w[14]) + w[9] +
// smallSigma0(w[1]).
#define SHA256_SCHEDULE(t)                                                                                     \
    (w[(t) & 15] += smallSigma1(w[((t) - 2) & 15]) + w[((t) - 7) & 15] + smallSigma0(w[((t) - 15) & 15]))

void sha256_compressBlocksPortable(uint32_t state[8], const uint8_t* blocks, size_t blockCount)
{
    // The working words are loaded once before the loop; after each block they are set to the new
    // chaining state, so the next block needs no reload.
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (; blockCount > 0; --blockCount, blocks += kSha256BlockSize) {
        uint32_t w[16];
        for (size_t i = 0; i < 16; ++i)
            w[i] = loadBigEndian32(blocks + 4 * i);
        for (size_t t = 0; t < 64; t += 8) {
            // The eight schedule words are computed before the eight rounds that read them. Each
            // new word needs only words at least two places back, so computing them in order
            // within the batch reads only finished values.
            if (t >= 16) {
                for (size_t i = t; i < t + 8; ++i)
                    SHA256_SCHEDULE(i);
            }
            // Each round writes only d and h: d receives T1 and h becomes T1 + T2, and the next
            // round's shifted argument order treats that h as its new a.
            SHA256_ROUND(a, b, c, d, e, f, g, h, t + 0);
            SHA256_ROUND(h, a, b, c, d, e, f, g, t + 1);
            SHA256_ROUND(g, h, a, b, c, d, e, f, t + 2);
            SHA256_ROUND(f, g, h, a, b, c, d, e, t + 3);
            SHA256_ROUND(e, f, g, h, a, b, c, d, t + 4);
            SHA256_ROUND(d, e, f, g, h, a, b, c, t + 5);
            SHA256_ROUND(c, d, e, f, g, h, a, b, t + 6);
            SHA256_ROUND(b, c, d, e, f, g, h, a, t + 7);
        }
        // Each sum is stored as the chaining state and also kept in the working word as the start
        // of the next block.
        a = state[0] += a;
        b = state[1] += b;
        c = state[2] += c;
        d = state[3] += d;
        e = state[4] += e;
        f = state[5] += f;
        g = state[6] += g;
        h = state[7] += h;
    }
}
