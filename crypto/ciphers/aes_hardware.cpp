#include "crypto/ciphers/aes_hardware.h"

#include "crypto/constant_time.h"

#include <cstring>
#include <type_traits>

#if defined(__x86_64__) || defined(__i386__)

#include "crypto/cpu_x86.h"

#include <smmintrin.h>
#include <wmmintrin.h>

#define AES_TARGET __attribute__((target("aes,sse4.1")))

// The schedule's words hold their first byte in the most significant position; the instructions want the
// round key's bytes in memory order, so every 32-bit lane is byte-reversed on loading. A call loads its round
// keys once into a local array and wipes that copy before it returns.
//
// Speed does not depend on the optimisation level: every kernel is a template over the round count, and the
// round and lane loops carry explicit unroll requests, so that at -O2 as at -O3 the eight lanes live in
// registers and each round key is loaded once per round for all of them.

namespace {

constexpr int kMaxRounds = 14;

struct RoundKeys {
    __m128i key[kMaxRounds + 1];
};

AES_TARGET inline __m128i loadRoundKey(const uint32_t* words)
{
    const __m128i swapLanes = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words)), swapLanes);
}

template <int Rounds>
AES_TARGET inline void loadRoundKeys(RoundKeys& keys, const uint32_t* schedule)
{
#pragma GCC unroll 15
    for (int i = 0; i <= Rounds; ++i)
        keys.key[i] = loadRoundKey(schedule + 4 * i);
}

AES_TARGET inline __m128i load(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

AES_TARGET inline void store(uint8_t* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

template <int Rounds>
AES_TARGET inline __m128i encryptOne(const RoundKeys& keys, __m128i block)
{
    block = _mm_xor_si128(block, keys.key[0]);
#pragma GCC unroll 14
    for (int r = 1; r < Rounds; ++r)
        block = _mm_aesenc_si128(block, keys.key[r]);
    return _mm_aesenclast_si128(block, keys.key[Rounds]);
}

template <int Rounds>
AES_TARGET inline __m128i decryptOne(const RoundKeys& keys, __m128i block)
{
    block = _mm_xor_si128(block, keys.key[Rounds]);
#pragma GCC unroll 14
    for (int r = Rounds - 1; r > 0; --r)
        block = _mm_aesdec_si128(block, keys.key[r]);
    return _mm_aesdeclast_si128(block, keys.key[0]);
}

// Eight independent blocks in flight hide the instructions' latency.
constexpr size_t kLanes = 8;

template <int Rounds>
AES_TARGET inline void encryptLanes(const RoundKeys& keys, __m128i* b)
{
#pragma GCC unroll 8
    for (size_t i = 0; i < kLanes; ++i)
        b[i] = _mm_xor_si128(b[i], keys.key[0]);
#pragma GCC unroll 14
    for (int r = 1; r < Rounds; ++r) {
        const __m128i key = keys.key[r];
#pragma GCC unroll 8
        for (size_t i = 0; i < kLanes; ++i)
            b[i] = _mm_aesenc_si128(b[i], key);
    }
#pragma GCC unroll 8
    for (size_t i = 0; i < kLanes; ++i)
        b[i] = _mm_aesenclast_si128(b[i], keys.key[Rounds]);
}

template <int Rounds>
AES_TARGET inline void decryptLanes(const RoundKeys& keys, __m128i* b)
{
#pragma GCC unroll 8
    for (size_t i = 0; i < kLanes; ++i)
        b[i] = _mm_xor_si128(b[i], keys.key[Rounds]);
#pragma GCC unroll 14
    for (int r = Rounds - 1; r > 0; --r) {
        const __m128i key = keys.key[r];
#pragma GCC unroll 8
        for (size_t i = 0; i < kLanes; ++i)
            b[i] = _mm_aesdec_si128(b[i], key);
    }
#pragma GCC unroll 8
    for (size_t i = 0; i < kLanes; ++i)
        b[i] = _mm_aesdeclast_si128(b[i], keys.key[0]);
}

// Big-endian increment of the counter's last counterBytes bytes, wrapping within them.
inline void incrementCounter(uint8_t* counter, int counterBytes)
{
    for (int i = 15; i >= 16 - counterBytes; --i)
        if (++counter[i] != 0)
            break;
}

// The next kLanes counter blocks, built in registers, and the counter advanced past them. Stepping the counter
// in memory block by block would make every block wait for the store of the one before (a partial store read
// back whole cannot be forwarded). The block is byte-reversed once, so that its last bytes form the low lanes
// of host-order integers: the 32-bit counter of GCM is one 32-bit lane, which wraps on its own; a wider
// counter is stepped in its low 64 bits while those cannot carry within the group. Other widths, and a group
// that carries beyond the low 64 bits, take the byte-wise step.
AES_TARGET inline void nextCounterBlocks(uint8_t* counter, int counterBytes, __m128i* b)
{
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    uint64_t low;
    std::memcpy(&low, counter + 8, 8);
    low = __builtin_bswap64(low);
    const __m128i reversed = _mm_shuffle_epi8(load(counter), reverse);
    if (counterBytes == 4) {
#pragma GCC unroll 8
        for (size_t i = 0; i < kLanes; ++i)
            b[i] = _mm_shuffle_epi8(_mm_add_epi32(reversed, _mm_set_epi32(0, 0, 0, int(i))), reverse);
        store(counter, _mm_shuffle_epi8(_mm_add_epi32(reversed, _mm_set_epi32(0, 0, 0, int(kLanes))), reverse));
    } else if (counterBytes >= 8 && low <= UINT64_MAX - kLanes) {
#pragma GCC unroll 8
        for (size_t i = 0; i < kLanes; ++i)
            b[i] = _mm_shuffle_epi8(_mm_add_epi64(reversed, _mm_set_epi64x(0, int64_t(i))), reverse);
        store(counter, _mm_shuffle_epi8(_mm_add_epi64(reversed, _mm_set_epi64x(0, int64_t(kLanes))), reverse));
    } else {
        for (size_t i = 0; i < kLanes; ++i) {
            b[i] = load(counter);
            incrementCounter(counter, counterBytes);
        }
    }
}

} // namespace

bool aes_hardware_supported()
{
    return cpu_x86_has(kCpuAes | kCpuSse41);
}

AES_TARGET void aes_hardware_round_keys(const uint32_t* schedule, int rounds, uint8_t (*keys)[16])
{
    for (int i = 0; i <= rounds; ++i)
        store(keys[i], loadRoundKey(schedule + 4 * i));
}

AES_TARGET void aes_hardware_encrypt(const uint32_t* schedule, int rounds, const uint8_t* input, uint8_t* output)
{
    __m128i block = _mm_xor_si128(load(input), loadRoundKey(schedule));
    for (int r = 1; r < rounds; ++r)
        block = _mm_aesenc_si128(block, loadRoundKey(schedule + 4 * r));
    store(output, _mm_aesenclast_si128(block, loadRoundKey(schedule + 4 * rounds)));
}

AES_TARGET void aes_hardware_decrypt(const uint32_t* schedule, int rounds, const uint8_t* input, uint8_t* output)
{
    __m128i block = _mm_xor_si128(load(input), loadRoundKey(schedule + 4 * rounds));
    for (int r = rounds - 1; r > 0; --r)
        block = _mm_aesdec_si128(block, loadRoundKey(schedule + 4 * r));
    store(output, _mm_aesdeclast_si128(block, loadRoundKey(schedule)));
}

namespace {

// CBC encryption is serial: each block waits for the previous one, so one block is in flight and the chain
// of rounds from block to block sets the speed. The next block's input (plain ^ key 0) is folded into the last
// round key, since AESENCLAST ends with an XOR of its key: the last round then yields the next block's state
// directly, and the cipher block is recovered from it off the chain.
template <int Rounds>
AES_TARGET void cbcEncrypt(const uint32_t* schedule, uint8_t* chain, const uint8_t* input, uint8_t* output,
                           size_t blocks)
{
    RoundKeys keys;
    loadRoundKeys<Rounds>(keys, schedule);
    __m128i previous = load(chain);
    if (blocks != 0) {
        __m128i state = _mm_xor_si128(previous, _mm_xor_si128(load(input), keys.key[0]));
        for (size_t n = 0; n < blocks; ++n) {
#pragma GCC unroll 14
            for (int r = 1; r < Rounds; ++r)
                state = _mm_aesenc_si128(state, keys.key[r]);
            if (n + 1 < blocks) {
                const __m128i next = _mm_xor_si128(load(input + 16 * (n + 1)), keys.key[0]);
                state = _mm_aesenclast_si128(state, _mm_xor_si128(keys.key[Rounds], next));
                previous = _mm_xor_si128(state, next);
            } else {
                previous = _mm_aesenclast_si128(state, keys.key[Rounds]);
            }
            store(output + 16 * n, previous);
        }
    }
    store(chain, previous);
    ct::wipe(&keys, sizeof keys);
}

// CBC decryption deciphers eight blocks at once; each plain block is its deciphered block XOR the cipher
// block before it.
template <int Rounds>
AES_TARGET void cbcDecrypt(const uint32_t* schedule, uint8_t* chain, const uint8_t* input, uint8_t* output,
                           size_t blocks)
{
    RoundKeys keys;
    loadRoundKeys<Rounds>(keys, schedule);
    __m128i previous = load(chain);
    size_t n = 0;
    for (; n + kLanes <= blocks; n += kLanes) {
        const uint8_t* in = input + 16 * n;
        uint8_t* out = output + 16 * n;
        const __m128i last = load(in + 16 * (kLanes - 1));
        __m128i plain[kLanes];
#pragma GCC unroll 8
        for (size_t i = 0; i < kLanes; ++i)
            plain[i] = load(in + 16 * i);
        decryptLanes<Rounds>(keys, plain);
        // The cipher blocks are read again rather than held in registers, which the lanes need. Writing from
        // the last block down keeps each one readable until it has been used when output is input.
#pragma GCC unroll 8
        for (size_t i = kLanes - 1; i > 0; --i)
            store(out + 16 * i, _mm_xor_si128(plain[i], load(in + 16 * (i - 1))));
        store(out, _mm_xor_si128(plain[0], previous));
        previous = last;
    }
    for (; n < blocks; ++n) {
        const __m128i cipher = load(input + 16 * n);
        store(output + 16 * n, _mm_xor_si128(decryptOne<Rounds>(keys, cipher), previous));
        previous = cipher;
    }
    store(chain, previous);
    ct::wipe(&keys, sizeof keys);
}

template <int Rounds, bool Encrypt>
AES_TARGET void ecb(const uint32_t* schedule, const uint8_t* input, uint8_t* output, size_t blocks)
{
    RoundKeys keys;
    loadRoundKeys<Rounds>(keys, schedule);
    size_t n = 0;
    for (; n + kLanes <= blocks; n += kLanes) {
        __m128i b[kLanes];
#pragma GCC unroll 8
        for (size_t i = 0; i < kLanes; ++i)
            b[i] = load(input + 16 * (n + i));
        if (Encrypt)
            encryptLanes<Rounds>(keys, b);
        else
            decryptLanes<Rounds>(keys, b);
#pragma GCC unroll 8
        for (size_t i = 0; i < kLanes; ++i)
            store(output + 16 * (n + i), b[i]);
    }
    for (; n < blocks; ++n) {
        const __m128i block = load(input + 16 * n);
        store(output + 16 * n, Encrypt ? encryptOne<Rounds>(keys, block) : decryptOne<Rounds>(keys, block));
    }
    ct::wipe(&keys, sizeof keys);
}

template <int Rounds>
AES_TARGET void ctr(const uint32_t* schedule, uint8_t* counter, int counterBytes, const uint8_t* input,
                    uint8_t* output, size_t blocks)
{
    RoundKeys keys;
    loadRoundKeys<Rounds>(keys, schedule);
    size_t n = 0;
    for (; n + kLanes <= blocks; n += kLanes) {
        __m128i b[kLanes];
        nextCounterBlocks(counter, counterBytes, b);
        encryptLanes<Rounds>(keys, b);
#pragma GCC unroll 8
        for (size_t i = 0; i < kLanes; ++i)
            store(output + 16 * (n + i), _mm_xor_si128(load(input + 16 * (n + i)), b[i]));
    }
    for (; n < blocks; ++n) {
        const __m128i stream = encryptOne<Rounds>(keys, load(counter));
        incrementCounter(counter, counterBytes);
        store(output + 16 * n, _mm_xor_si128(load(input + 16 * n), stream));
    }
    ct::wipe(&keys, sizeof keys);
}

// Runs kernel(std::integral_constant<int, Nr>) with the kernel compiled for the key's round count
// (Nr is 10, 12 or 14).
template <typename Kernel>
AES_TARGET inline void withRounds(int rounds, Kernel kernel)
{
    if (rounds == 14)
        kernel(std::integral_constant<int, 14>{});
    else if (rounds == 12)
        kernel(std::integral_constant<int, 12>{});
    else
        kernel(std::integral_constant<int, 10>{});
}

} // namespace

AES_TARGET void aes_hardware_cbc_encrypt(const uint32_t* schedule, int rounds, uint8_t* chain, const uint8_t* input,
                                         uint8_t* output, size_t blocks)
{
    withRounds(rounds, [&](auto nr) AES_TARGET {
        cbcEncrypt<decltype(nr)::value>(schedule, chain, input, output, blocks);
    });
}

AES_TARGET void aes_hardware_cbc_decrypt(const uint32_t* schedule, int rounds, uint8_t* chain, const uint8_t* input,
                                         uint8_t* output, size_t blocks)
{
    withRounds(rounds, [&](auto nr) AES_TARGET {
        cbcDecrypt<decltype(nr)::value>(schedule, chain, input, output, blocks);
    });
}

AES_TARGET void aes_hardware_ecb_encrypt(const uint32_t* schedule, int rounds, const uint8_t* input, uint8_t* output,
                                         size_t blocks)
{
    withRounds(rounds,
               [&](auto nr) AES_TARGET { ecb<decltype(nr)::value, true>(schedule, input, output, blocks); });
}

AES_TARGET void aes_hardware_ecb_decrypt(const uint32_t* schedule, int rounds, const uint8_t* input, uint8_t* output,
                                         size_t blocks)
{
    withRounds(rounds,
               [&](auto nr) AES_TARGET { ecb<decltype(nr)::value, false>(schedule, input, output, blocks); });
}

AES_TARGET void aes_hardware_ctr(const uint32_t* schedule, int rounds, uint8_t* counter, int counterBytes,
                                 const uint8_t* input, uint8_t* output, size_t blocks)
{
    withRounds(rounds, [&](auto nr) AES_TARGET {
        ctr<decltype(nr)::value>(schedule, counter, counterBytes, input, output, blocks);
    });
}

#else // no AES instructions on this architecture: never enabled, never called

bool aes_hardware_supported() { return false; }
void aes_hardware_round_keys(const uint32_t*, int, uint8_t (*)[16]) {}
void aes_hardware_encrypt(const uint32_t*, int, const uint8_t*, uint8_t*) {}
void aes_hardware_decrypt(const uint32_t*, int, const uint8_t*, uint8_t*) {}
void aes_hardware_cbc_encrypt(const uint32_t*, int, uint8_t*, const uint8_t*, uint8_t*, size_t) {}
void aes_hardware_cbc_decrypt(const uint32_t*, int, uint8_t*, const uint8_t*, uint8_t*, size_t) {}
void aes_hardware_ecb_encrypt(const uint32_t*, int, const uint8_t*, uint8_t*, size_t) {}
void aes_hardware_ecb_decrypt(const uint32_t*, int, const uint8_t*, uint8_t*, size_t) {}
void aes_hardware_ctr(const uint32_t*, int, uint8_t*, int, const uint8_t*, uint8_t*, size_t) {}

#endif
