/*
 * Computes the SHA-1 compression function over 64-byte blocks on a caller-held five-word chaining
 * state, with helpers that load, copy and serialize that state. SHABLOCK and any other block call
 * go through sha1_compressBlocks, which checks on each call whether the processor's SHA extensions
 * are active and otherwise runs the portable rounds below. No padding or length is added here: the
 * caller supplies whole, already padded blocks.
 */
#include "crypto/hashes/Sha1Block.h"

#include "crypto/hashes/ShaExtensions.h"
#include "crypto/hashes/WordIo.h"

#include <cstring>

using namespace hash_detail;

namespace {

// Initial chaining words of FIPS 180-2 5.3.1; SHAINIT copies all five of them.
const uint32_t kSha1Initial[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};

} // namespace

void SHAINIT(uint32_t state[5]) { std::memcpy(state, kSha1Initial, sizeof kSha1Initial); }
void SHASETSTATE(uint32_t state[5], const uint32_t words[5]) { std::memmove(state, words, 5 * sizeof(uint32_t)); }
void SHAGETSTATE(const uint32_t state[5], uint32_t words[5]) { std::memmove(words, state, 5 * sizeof(uint32_t)); }
void SHABLOCK(uint32_t state[5], const uint8_t block[64]) { sha1_compressBlocks(state, block, 1); }

// Big-endian, unlike MD5: a word 0x11223344 becomes the bytes 11 22 33 44.
void SHAOUT(const uint32_t state[5], uint8_t out[20])
{
    for (size_t i = 0; i < 5; ++i)
        storeBigEndian32(out + 4 * i, state[i]);
}

void sha1_compressBlocks(uint32_t state[5], const uint8_t* blocks, size_t blockCount)
{
    // The choice is made again on every call, so both paths must leave the same state for the same
    // blocks.
    if (hash_shaExtensionsActive())
        sha1_compressBlocksShaNi(state, blocks, blockCount);
    else
        sha1_compressBlocksPortable(state, blocks, blockCount);
}

// FIPS 180-2 6.1.2 with the 16-word rolling schedule of its section 6.1.3.
#define SHA1_SCHEDULE(t)                                                                                       \
    (w[(t) & 15] = rotateLeft32(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t) & 15], 1))

// Only e and b are written: instead of shifting all five words each round, the next call passes
// them in rotated order, so five calls bring the names back to a, b, c, d, e.
#define SHA1_ROUND(a, b, c, d, e, f, k, wt)                                                                    \
    do {                                                                                                       \
        e += rotateLeft32(a, 5) + (f) + (k) + (wt);                                                            \
        b = rotateLeft32(b, 30);                                                                               \
    } while (0)

#define SHA1_FIVE_ROUNDS(t, f, k, schedule)                                                                    \
    SHA1_ROUND(a, b, c, d, e, f(b, c, d), k, schedule(t + 0));                                                 \
    SHA1_ROUND(e, a, b, c, d, f(a, b, c), k, schedule(t + 1));                                                 \
    SHA1_ROUND(d, e, a, b, c, f(e, a, b), k, schedule(t + 2));                                                 \
    SHA1_ROUND(c, d, e, a, b, f(d, e, a), k, schedule(t + 3));                                                 \
    SHA1_ROUND(b, c, d, e, a, f(c, d, e), k, schedule(t + 4))

// CH and MAJ are rewritten with fewer operations than the FIPS forms but give the same bits;
// SHA1_LOADED reads one of the first 16 words as loaded, without scheduling.
#define SHA1_CH(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define SHA1_PARITY(x, y, z) ((x) ^ (y) ^ (z))
#define SHA1_MAJ(x, y, z) (((x) & (y)) | ((z) & ((x) | (y))))
#define SHA1_LOADED(t) w[(t) & 15]

void sha1_compressBlocksPortable(uint32_t state[5], const uint8_t* blocks, size_t blockCount)
{
    for (; blockCount > 0; --blockCount, blocks += kSha1BlockSize) {
        uint32_t w[16];
        for (size_t i = 0; i < 16; ++i)
            w[i] = loadBigEndian32(blocks + 4 * i);
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];

        SHA1_FIVE_ROUNDS(0, SHA1_CH, 0x5a827999u, SHA1_LOADED);
        SHA1_FIVE_ROUNDS(5, SHA1_CH, 0x5a827999u, SHA1_LOADED);
        SHA1_FIVE_ROUNDS(10, SHA1_CH, 0x5a827999u, SHA1_LOADED);
        // Round 15 still uses a loaded word while rounds 16 to 19 need the schedule but keep CH,
        // so these five rounds are written out rather than formed into a five-round group.
        SHA1_ROUND(a, b, c, d, e, SHA1_CH(b, c, d), 0x5a827999u, w[15]);
        // Slot t&15 still holds W[t-16], and (t+13), (t+8) and (t+2) mod 16 address W[t-3], W[t-8]
        // and W[t-14]; for t = 16, w[0] becomes the 1-bit rotation of w[13] ^ w[8] ^ w[2] ^ w[0].
        SHA1_ROUND(e, a, b, c, d, SHA1_CH(a, b, c), 0x5a827999u, SHA1_SCHEDULE(16));
        SHA1_ROUND(d, e, a, b, c, SHA1_CH(e, a, b), 0x5a827999u, SHA1_SCHEDULE(17));
        SHA1_ROUND(c, d, e, a, b, SHA1_CH(d, e, a), 0x5a827999u, SHA1_SCHEDULE(18));
        SHA1_ROUND(b, c, d, e, a, SHA1_CH(c, d, e), 0x5a827999u, SHA1_SCHEDULE(19));

        // Every group of five rounds returns the names to their starting order, so one loop body
        // can repeat; the three loops differ only in round function and constant.
        for (size_t t = 20; t < 40; t += 5) {
            SHA1_FIVE_ROUNDS(t, SHA1_PARITY, 0x6ed9eba1u, SHA1_SCHEDULE);
        }
        for (size_t t = 40; t < 60; t += 5) {
            SHA1_FIVE_ROUNDS(t, SHA1_MAJ, 0x8f1bbcdcu, SHA1_SCHEDULE);
        }
        for (size_t t = 60; t < 80; t += 5) {
            SHA1_FIVE_ROUNDS(t, SHA1_PARITY, 0xca62c1d6u, SHA1_SCHEDULE);
        }

        // The sums become the chaining state that the next block in the loop starts from.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
}
