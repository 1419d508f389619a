// Eight counter blocks go through the AES rounds together while the eight cipher blocks of a group are
// multiplied by H^8 .. H^1 between the rounds and reduced once: the multiplier and the AES unit work side by
// side. When deciphering, a group's own cipher text is hashed; when enciphering, the previous group's, which
// is complete by then.
#include "crypto/aead/gcm_hardware.h"

#if defined(__x86_64__) || defined(__i386__)

#include "crypto/aead/ghash_clmul_ops.h"
#include "crypto/ciphers/aes_hardware.h"
#include "crypto/constant_time.h"

#include <wmmintrin.h>

#include <cstring>

#define TORVI_GCM_HARDWARE __attribute__((target("aes,pclmul,ssse3,sse4.1")))

using namespace ghash_clmul;

namespace {

constexpr size_t kLanes = 8;
constexpr int kMaxRounds = 14;

struct Keys {
    __m128i round[kMaxRounds + 1];
    __m128i power[8];      // H^1 .. H^8, reflected
    __m128i twisted[8];    // the same, twisted for the shift-free reduction of the eight-block loop
};

TORVI_GCM_HARDWARE inline __m128i load(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

TORVI_GCM_HARDWARE inline void store(uint8_t* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// The counter block with the 32-bit counter value `counter` in its last four bytes (big-endian).
TORVI_GCM_HARDWARE inline __m128i counterBlock(__m128i base, uint32_t counter)
{
    return _mm_insert_epi32(base, static_cast<int>(__builtin_bswap32(counter)), 3);
}

// A group's kLanes counter blocks from counter on. The block is held byte-reversed, where the counter is the
// low 32-bit lane in host order: one insertion per group, then an addition and a byte reversal per block,
// which leave the shuffle unit to the hash's multiplications.
TORVI_GCM_HARDWARE inline void counterBlocks(__m128i reversedBase, uint32_t counter, __m128i* b)
{
    const __m128i first = _mm_insert_epi32(reversedBase, static_cast<int>(counter), 0);
#pragma GCC unroll 8
    for (size_t i = 0; i < kLanes; ++i)
        b[i] = reflect(_mm_add_epi32(first, _mm_set_epi32(0, 0, 0, static_cast<int>(i))));
}

template <int Rounds>
TORVI_GCM_HARDWARE inline __m128i encryptOne(const Keys& k, __m128i block)
{
    block = _mm_xor_si128(block, k.round[0]);
#pragma GCC unroll 14
    for (int r = 1; r < Rounds; ++r)
        block = _mm_aesenc_si128(block, k.round[r]);
    return _mm_aesenclast_si128(block, k.round[Rounds]);
}

template <int Rounds>
TORVI_GCM_HARDWARE void cryptLoop(const Keys& k, __m128i& x, __m128i base, uint32_t& counter, bool encrypt,
                                  const uint8_t* in, uint8_t* out, size_t blocks)
{
    const __m128i reversedBase = reflect(base);
    size_t n = 0;
    // Enciphering: the cipher text of the group before, still to be hashed.
    const uint8_t* pending = nullptr;
    for (; n + kLanes <= blocks; n += kLanes) {
        __m128i b[kLanes];
        counterBlocks(reversedBase, counter, b);
#pragma GCC unroll 8
        for (size_t i = 0; i < kLanes; ++i)
            b[i] = _mm_xor_si128(b[i], k.round[0]);
        counter += kLanes;

        // The group hashed here is read before any output of this group is written (input may be output).
        const uint8_t* hashed = encrypt ? pending : in + 16 * n;
        if (hashed) {
            Accumulator acc{_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
            schoolbook(_mm_xor_si128(x, loadReflected(hashed)), k.twisted[7], acc);
#pragma GCC unroll 8
            for (size_t i = 1; i < kLanes; ++i) {
#pragma GCC unroll 8
                for (size_t j = 0; j < kLanes; ++j)
                    b[j] = _mm_aesenc_si128(b[j], k.round[i]);
                schoolbook(loadReflected(hashed + 16 * i), k.twisted[7 - i], acc);
            }
            x = reduceTwistedSchoolbook(acc);
#pragma GCC unroll 14
            for (int r = static_cast<int>(kLanes); r < Rounds; ++r)
#pragma GCC unroll 8
                for (size_t j = 0; j < kLanes; ++j)
                    b[j] = _mm_aesenc_si128(b[j], k.round[r]);
        } else {
#pragma GCC unroll 14
            for (int r = 1; r < Rounds; ++r)
#pragma GCC unroll 8
                for (size_t j = 0; j < kLanes; ++j)
                    b[j] = _mm_aesenc_si128(b[j], k.round[r]);
        }
#pragma GCC unroll 8
        for (size_t j = 0; j < kLanes; ++j)
            store(out + 16 * (n + j),
                  _mm_xor_si128(load(in + 16 * (n + j)), _mm_aesenclast_si128(b[j], k.round[Rounds])));
        pending = out + 16 * n;
    }
    if (encrypt && pending)
        x = hashBlocks(x, k.power, pending, kLanes);

    const size_t rest = blocks - n;
    if (rest == 0)
        return;
    in += 16 * n;
    out += 16 * n;
    if (!encrypt)
        x = hashBlocks(x, k.power, in, rest);
    for (size_t i = 0; i < rest; ++i)
        store(out + 16 * i, _mm_xor_si128(load(in + 16 * i), encryptOne<Rounds>(k, counterBlock(base, counter++))));
    if (encrypt)
        x = hashBlocks(x, k.power, out, rest);
}

} // namespace

TORVI_GCM_HARDWARE void gcm_hardware_crypt(const uint32_t* schedule, int rounds, const ghash_key* hashKey,
                                           uint8_t X[16], uint8_t counter[16], int encrypt, const uint8_t* input,
                                           uint8_t* output, size_t blocks)
{
    Keys k;
    static_assert(sizeof k.round == sizeof(uint8_t[kMaxRounds + 1][16]), "round keys are 16-byte blocks");
    aes_hardware_round_keys(schedule, rounds, reinterpret_cast<uint8_t(*)[16]>(k.round));
    for (int i = 0; i < 8; ++i) {
        k.power[i] = load(hashKey->powers[i]);
        k.twisted[i] = twist(k.power[i]);
    }

    __m128i x = loadReflected(X);
    const __m128i base = load(counter);
    uint32_t count;
    std::memcpy(&count, counter + 12, 4);
    count = __builtin_bswap32(count);

    const bool enciphering = encrypt != 0;
    if (rounds == 14)
        cryptLoop<14>(k, x, base, count, enciphering, input, output, blocks);
    else if (rounds == 12)
        cryptLoop<12>(k, x, base, count, enciphering, input, output, blocks);
    else
        cryptLoop<10>(k, x, base, count, enciphering, input, output, blocks);

    count = __builtin_bswap32(count);
    std::memcpy(counter + 12, &count, 4);
    store(X, reflect(x));
    ct::wipe(&k, sizeof k);
}

#else

void gcm_hardware_crypt(const uint32_t*, int, const ghash_key*, uint8_t*, uint8_t*, int, const uint8_t*, uint8_t*,
                        size_t)
{
}

#endif
