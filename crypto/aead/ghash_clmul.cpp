// Carry-less GHASH after Gueron and Kounavis, "Intel Carry-Less Multiplication Instruction and its Usage
// for Computing the GCM Mode": operands are byte-reflected so that bit 127 of a register is bit 0 of the
// SP 800-38D block; the 256-bit product is shifted left by one to undo the reflection and reduced modulo
// x^128 + x^7 + x^2 + x + 1. Eight blocks are multiplied by H^8 .. H^1 with Karatsuba's three products each and
// reduced once.
#include "crypto/aead/ghash_clmul.h"

#if defined(__x86_64__) || defined(__i386__)

#include "crypto/aead/ghash_clmul_ops.h"
#include "crypto/cpu_x86.h"

using namespace ghash_clmul;

TORVI_CLMUL void ghash_clmul_prepare(ghash_key* key)
{
    const __m128i h = loadReflected(key->h);
    __m128i power = h;
    for (int i = 0; i < 8; ++i) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(key->powers[i]), power);
        power = multiply(power, h);
    }
}

TORVI_CLMUL void ghash_clmul_update(const ghash_key* key, uint8_t X[16], const uint8_t* data, size_t blocks)
{
    __m128i powers[8];
    for (int i = 0; i < 8; ++i)
        powers[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key->powers[i]));
    __m128i x = loadReflected(X);
    for (; blocks >= 8; blocks -= 8, data += 128)
        x = hashBlocks(x, powers, data, 8);
    for (; blocks > 0; --blocks, data += 16)
        x = multiply(_mm_xor_si128(x, loadReflected(data)), powers[0]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(X), reflect(x));
}

bool ghash_clmul_available()
{
    return cpu_x86_has(kCpuPclmul | kCpuSsse3 | kCpuSse41);
}

#else

void ghash_clmul_prepare(ghash_key*) {}
void ghash_clmul_update(const ghash_key*, uint8_t*, const uint8_t*, size_t) {}
bool ghash_clmul_available() { return false; }

#endif
