// SHA-256 compression on the processor's SHA extensions (SHA256RNDS2, SHA256MSG1, SHA256MSG2).
//
// Implementation notes: the instructions keep the working variables as two vectors, ABEF and CDGH, so the
// state is shuffled into that arrangement once per call and back at the end. Each group of four rounds takes
// four message words: the first four groups load them from the block (byte-swapped to big-endian), later
// groups compute them in msg[g % 4] with MSG1 three groups ahead and MSG2 one group ahead (FIPS 180-2 6.2.2
// step 1). Two RNDS2 instructions make the four rounds of a group.

#include "crypto/hashes/Sha256Block.h"

#include "crypto/hashes/Sha256Constants.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

__attribute__((target("sha,sse4.1"))) void sha256_compressBlocksShaNi(uint32_t state[8], const uint8_t* blocks,
                                                                        size_t blockCount)
{
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);

    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
    __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

    for (; blockCount > 0; --blockCount, blocks += kSha256BlockSize) {
        const __m128i abefSaved = abef;
        const __m128i cdghSaved = cdgh;
        __m128i msg[4];

#pragma GCC unroll 16
        for (int g = 0; g < 16; ++g) {
            if (g < 4) {
                msg[g] = _mm_shuffle_epi8(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * g)), byteSwap);
            }
            __m128i roundInput = _mm_add_epi32(
                msg[g % 4], _mm_load_si128(reinterpret_cast<const __m128i*>(&kSha256RoundConstants[4 * g])));
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, roundInput);
            if (g >= 3 && g < 15) {
                // W[t+4..t+7] += W[t-7..t-4] (words 1..4 of the previous two vectors), then MSG2.
                __m128i next = _mm_add_epi32(msg[(g + 1) % 4], _mm_alignr_epi8(msg[g % 4], msg[(g + 3) % 4], 4));
                msg[(g + 1) % 4] = _mm_sha256msg2_epu32(next, msg[g % 4]);
            }
            roundInput = _mm_shuffle_epi32(roundInput, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, roundInput);
            if (g >= 1 && g < 13)
                msg[(g + 3) % 4] = _mm_sha256msg1_epu32(msg[(g + 3) % 4], msg[g % 4]);
        }

        abef = _mm_add_epi32(abef, abefSaved);
        cdgh = _mm_add_epi32(cdgh, cdghSaved);
    }

    __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    dcba = _mm_blend_epi16(feba, dchg, 0xF0);
    hgfe = _mm_alignr_epi8(dchg, feba, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), dcba);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), hgfe);
}

#else

// Without the extensions this path is never selected; it falls back so that the symbol always exists.
void sha256_compressBlocksShaNi(uint32_t state[8], const uint8_t* blocks, size_t blockCount)
{
    sha256_compressBlocksPortable(state, blocks, blockCount);
}

#endif
