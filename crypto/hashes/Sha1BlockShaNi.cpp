// SHA-1 compression on the processor's SHA extensions (SHA1RNDS4, SHA1NEXTE, SHA1MSG1, SHA1MSG2).
//
// Implementation notes: ABCD is one vector (A in the top lane); E travels in the top lane of two alternating
// vectors, the one that SHA1NEXTE derives from the previous ABCD. Group g covers rounds 4g to 4g+3 with round
// function g / 5; its message vector is msg[g % 4]. Later message vectors are built over three groups: MSG1
// three groups ahead, XOR two groups ahead, MSG2 one group ahead (FIPS 180-2 6.1.2 step 1).

#include "crypto/hashes/Sha1Block.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

namespace {

__attribute__((target("sha,sse4.1"))) inline __m128i fourRounds(__m128i abcd, __m128i e, int function)
{
    switch (function) {
    case 0: return _mm_sha1rnds4_epu32(abcd, e, 0);
    case 1: return _mm_sha1rnds4_epu32(abcd, e, 1);
    case 2: return _mm_sha1rnds4_epu32(abcd, e, 2);
    default: return _mm_sha1rnds4_epu32(abcd, e, 3);
    }
}

} // namespace

__attribute__((target("sha,sse4.1"))) void sha1_compressBlocksShaNi(uint32_t state[5], const uint8_t* blocks,
                                                                      size_t blockCount)
{
    const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607ULL, 0x08090a0b0c0d0e0fULL);

    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e0 = _mm_set_epi32(int(state[4]), 0, 0, 0);

    for (; blockCount > 0; --blockCount, blocks += kSha1BlockSize) {
        const __m128i abcdSaved = abcd;
        const __m128i eSaved = e0;
        __m128i msg[4];
        __m128i e[2] = {e0, e0};

#pragma GCC unroll 20
        for (int g = 0; g < 20; ++g) {
            if (g < 4) {
                msg[g] = _mm_shuffle_epi8(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * g)), byteSwap);
            }
            __m128i& current = e[g % 2];
            if (g == 0)
                current = _mm_add_epi32(current, msg[0]);
            else
                current = _mm_sha1nexte_epu32(current, msg[g % 4]);
            e[(g + 1) % 2] = abcd;
            if (g >= 3 && g < 19)
                msg[(g + 1) % 4] = _mm_sha1msg2_epu32(msg[(g + 1) % 4], msg[g % 4]);
            abcd = fourRounds(abcd, current, g / 5);
            if (g >= 1 && g < 17)
                msg[(g + 3) % 4] = _mm_sha1msg1_epu32(msg[(g + 3) % 4], msg[g % 4]);
            if (g >= 2 && g < 18)
                msg[(g + 2) % 4] = _mm_xor_si128(msg[(g + 2) % 4], msg[g % 4]);
        }

        // After group 19 e[0] holds the ABCD that entered it; its rotated A is the new E.
        e0 = _mm_sha1nexte_epu32(e[0], eSaved);
        abcd = _mm_add_epi32(abcd, abcdSaved);
    }

    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = uint32_t(_mm_extract_epi32(e0, 3));
}

#else

void sha1_compressBlocksShaNi(uint32_t state[5], const uint8_t* blocks, size_t blockCount)
{
    sha1_compressBlocksPortable(state, blocks, blockCount);
}

#endif
