/*
 * Runs the MD5 compression function over 64-byte blocks on a caller-held array of four chaining
 * words, with helpers that load, copy and serialize that array. MD5BLOCK is a one-block call into
 * md5_compressBlocks, so both share one loop. No padding or length is added here: the caller must
 * set the state with MD5INIT or MD5SETSTATE before the first block and read it with MD5OUT or
 * MD5GETSTATE after the last.
 */
#include "crypto/hashes/Md5Block.h"

#include "crypto/hashes/WordIo.h"

#include <cstring>

using namespace hash_detail;

namespace {

// Chaining words every fresh MD5 state starts from (RFC 1321 3.3); MD5INIT copies all 16 bytes of
// them.
const uint32_t kMd5Initial[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

// RFC 1321 3.4: T[i] = floor(2^32 * |sin(i + 1)|).
const uint32_t kMd5Sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// F and G use one fewer operation than the RFC forms but give the same bits: F takes y where x is
// set and z elsewhere, G takes x where z is set and y elsewhere.
inline uint32_t roundF(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
inline uint32_t roundG(uint32_t x, uint32_t y, uint32_t z) { return y ^ (z & (x ^ y)); }
inline uint32_t roundH(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t roundI(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

} // namespace

// a = b + ((a + F(b, c, d) + X[k] + T[i]) <<< s), RFC 1321 3.4.
#define MD5_STEP(function, a, b, c, d, k, s, i)                                                                \
    a = b + rotateLeft32(a + function(b, c, d) + x[k] + kMd5Sines[i], s)

void MD5INIT(uint32_t state[4]) { std::memcpy(state, kMd5Initial, sizeof kMd5Initial); }
// memmove rather than memcpy, so state and words may overlap or be the same array; MD5GETSTATE
// copies the other way with the same rule.
void MD5SETSTATE(uint32_t state[4], const uint32_t words[4]) { std::memmove(state, words, 4 * sizeof(uint32_t)); }
void MD5GETSTATE(const uint32_t state[4], uint32_t words[4]) { std::memmove(words, state, 4 * sizeof(uint32_t)); }
void MD5BLOCK(uint32_t state[4], const uint8_t block[64]) { md5_compressBlocks(state, block, 1); }

// Byte j of word i is bits 8j to 8j+7 of that word, so a word 0x11223344 is written as 44 33 22
// 11.
void MD5OUT(uint32_t state[4], uint8_t out[16])
{
    for (size_t i = 0; i < 4; ++i) {
        for (size_t j = 0; j < 4; ++j) {
            out[4 * i + j] = uint8_t(state[i]);
            state[i] >>= 8;
        }
    }
}

void md5_compressBlocks(uint32_t state[4], const uint8_t* blocks, size_t blockCount)
{
    for (; blockCount > 0; --blockCount, blocks += kMd5BlockSize) {
        uint32_t x[16];
        // The message words are read little-endian whatever the host order, so the same bytes give
        // the same digest on every platform.
        for (size_t i = 0; i < 16; ++i)
            x[i] = loadLittleEndian32(blocks + 4 * i);
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

        // Each pass of four steps hands a, b, c and d round by renaming, so after four steps the
        // names are back in place and the pass can repeat; rounds 2 to 4 below follow the same
        // pattern.
        for (size_t i = 0; i < 16; i += 4) {
            MD5_STEP(roundF, a, b, c, d, i + 0, 7, i + 0);
            MD5_STEP(roundF, d, a, b, c, i + 1, 12, i + 1);
            MD5_STEP(roundF, c, d, a, b, i + 2, 17, i + 2);
            MD5_STEP(roundF, b, c, d, a, i + 3, 22, i + 3);
        }
        for (size_t i = 16; i < 32; i += 4) {
            // The message index runs through 5i+1 mod 16: for i = 16 the four steps read x[1],
            // x[6], x[11] and x[0].
            MD5_STEP(roundG, a, b, c, d, (5 * i + 1) & 15, 5, i + 0);
            MD5_STEP(roundG, d, a, b, c, (5 * i + 6) & 15, 9, i + 1);
            MD5_STEP(roundG, c, d, a, b, (5 * i + 11) & 15, 14, i + 2);
            MD5_STEP(roundG, b, c, d, a, (5 * i + 16) & 15, 20, i + 3);
        }
        for (size_t i = 32; i < 48; i += 4) {
            // Round 3 uses 3i+5 mod 16: for i = 32 the four steps read x[5], x[8], x[11] and
            // x[14].
            MD5_STEP(roundH, a, b, c, d, (3 * i + 5) & 15, 4, i + 0);
            MD5_STEP(roundH, d, a, b, c, (3 * i + 8) & 15, 11, i + 1);
            MD5_STEP(roundH, c, d, a, b, (3 * i + 11) & 15, 16, i + 2);
            MD5_STEP(roundH, b, c, d, a, (3 * i + 14) & 15, 23, i + 3);
        }
        for (size_t i = 48; i < 64; i += 4) {
            // Round 4 uses 7i mod 16: for i = 48 the four steps read x[0], x[7], x[14] and x[5].
            MD5_STEP(roundI, a, b, c, d, (7 * i) & 15, 6, i + 0);
            MD5_STEP(roundI, d, a, b, c, (7 * i + 7) & 15, 10, i + 1);
            MD5_STEP(roundI, c, d, a, b, (7 * i + 14) & 15, 15, i + 2);
            MD5_STEP(roundI, b, c, d, a, (7 * i + 21) & 15, 21, i + 3);
        }

        // The working words are added back into the chaining state, and the next block in the loop
        // starts from these sums.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
    }
}
