#include "crypto/ciphers/aes_hardware.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)

#include <smmintrin.h>
#include <wmmintrin.h>

#define AES_TARGET __attribute__((target("aes,sse4.1")))

// The schedule's words hold their first byte in the most significant position; the instructions want the
// round key's bytes in memory order, so every 32-bit lane is byte-reversed on loading. A call loads its round
// keys once into a local array and wipes that copy before it returns.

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

AES_TARGET inline void loadRoundKeys(RoundKeys& keys, const uint32_t* schedule, int rounds)
{
    for (int i = 0; i <= rounds; ++i)
        keys.key[i] = loadRoundKey(schedule + 4 * i);
}

inline void wipe(RoundKeys& keys)
{
    explicit_bzero(&keys, sizeof keys);
}

AES_TARGET inline __m128i load(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

AES_TARGET inline void store(uint8_t* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

AES_TARGET inline __m128i encryptOne(const RoundKeys& keys, int rounds, __m128i block)
{
    block = _mm_xor_si128(block, keys.key[0]);
    for (int r = 1; r < rounds; ++r)
        block = _mm_aesenc_si128(block, keys.key[r]);
    return _mm_aesenclast_si128(block, keys.key[rounds]);
}

AES_TARGET inline __m128i decryptOne(const RoundKeys& keys, int rounds, __m128i block)
{
    block = _mm_xor_si128(block, keys.key[rounds]);
    for (int r = rounds - 1; r > 0; --r)
        block = _mm_aesdec_si128(block, keys.key[r]);
    return _mm_aesdeclast_si128(block, keys.key[0]);
}

// Eight independent blocks in flight hide the instructions' latency.
constexpr size_t kLanes = 8;

AES_TARGET inline void encryptLanes(const RoundKeys& keys, int rounds, __m128i* b)
{
    for (size_t i = 0; i < kLanes; ++i)
        b[i] = _mm_xor_si128(b[i], keys.key[0]);
    for (int r = 1; r < rounds; ++r)
        for (size_t i = 0; i < kLanes; ++i)
            b[i] = _mm_aesenc_si128(b[i], keys.key[r]);
    for (size_t i = 0; i < kLanes; ++i)
        b[i] = _mm_aesenclast_si128(b[i], keys.key[rounds]);
}

AES_TARGET inline void decryptLanes(const RoundKeys& keys, int rounds, __m128i* b)
{
    for (size_t i = 0; i < kLanes; ++i)
        b[i] = _mm_xor_si128(b[i], keys.key[rounds]);
    for (int r = rounds - 1; r > 0; --r)
        for (size_t i = 0; i < kLanes; ++i)
            b[i] = _mm_aesdec_si128(b[i], keys.key[r]);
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

} // namespace

bool aes_hardware_supported()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse4.1");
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

// CBC encryption is serial: each block waits for the previous one. With the round count fixed at compile
// time the loop unrolls and the round keys stay in registers.
template <int Rounds>
AES_TARGET void cbcEncryptLoop(const RoundKeys& keys, __m128i& previous, const uint8_t* input, uint8_t* output,
                               size_t blocks)
{
    for (size_t n = 0; n < blocks; ++n) {
        // input ^ key 0 does not wait for the previous block; one XOR stays on the serial path.
        __m128i block = _mm_xor_si128(previous, _mm_xor_si128(load(input + 16 * n), keys.key[0]));
        for (int r = 1; r < Rounds; ++r)
            block = _mm_aesenc_si128(block, keys.key[r]);
        previous = _mm_aesenclast_si128(block, keys.key[Rounds]);
        store(output + 16 * n, previous);
    }
}

} // namespace

AES_TARGET void aes_hardware_cbc_encrypt(const uint32_t* schedule, int rounds, uint8_t* chain, const uint8_t* input,
                                         uint8_t* output, size_t blocks)
{
    RoundKeys keys;
    loadRoundKeys(keys, schedule, rounds);
    __m128i previous = load(chain);
    if (rounds == 14)
        cbcEncryptLoop<14>(keys, previous, input, output, blocks);
    else if (rounds == 12)
        cbcEncryptLoop<12>(keys, previous, input, output, blocks);
    else
        cbcEncryptLoop<10>(keys, previous, input, output, blocks);
    store(chain, previous);
    wipe(keys);
}

AES_TARGET void aes_hardware_cbc_decrypt(const uint32_t* schedule, int rounds, uint8_t* chain, const uint8_t* input,
                                         uint8_t* output, size_t blocks)
{
    RoundKeys keys;
    loadRoundKeys(keys, schedule, rounds);
    __m128i previous = load(chain);
    size_t n = 0;
    for (; n + kLanes <= blocks; n += kLanes) {
        __m128i cipher[kLanes], plain[kLanes];
        for (size_t i = 0; i < kLanes; ++i)
            plain[i] = cipher[i] = load(input + 16 * (n + i));
        decryptLanes(keys, rounds, plain);
        store(output + 16 * n, _mm_xor_si128(plain[0], previous));
        for (size_t i = 1; i < kLanes; ++i)
            store(output + 16 * (n + i), _mm_xor_si128(plain[i], cipher[i - 1]));
        previous = cipher[kLanes - 1];
    }
    for (; n < blocks; ++n) {
        const __m128i cipher = load(input + 16 * n);
        store(output + 16 * n, _mm_xor_si128(decryptOne(keys, rounds, cipher), previous));
        previous = cipher;
    }
    store(chain, previous);
    wipe(keys);
}

namespace {

// ECB over whole blocks, kLanes blocks in flight; Lanes and One are one direction's kernels.
template <void (*Lanes)(const RoundKeys&, int, __m128i*), __m128i (*One)(const RoundKeys&, int, __m128i)>
AES_TARGET void ecbBlocks(const uint32_t* schedule, int rounds, const uint8_t* input, uint8_t* output, size_t blocks)
{
    RoundKeys keys;
    loadRoundKeys(keys, schedule, rounds);
    size_t n = 0;
    for (; n + kLanes <= blocks; n += kLanes) {
        __m128i b[kLanes];
        for (size_t i = 0; i < kLanes; ++i)
            b[i] = load(input + 16 * (n + i));
        Lanes(keys, rounds, b);
        for (size_t i = 0; i < kLanes; ++i)
            store(output + 16 * (n + i), b[i]);
    }
    for (; n < blocks; ++n)
        store(output + 16 * n, One(keys, rounds, load(input + 16 * n)));
    wipe(keys);
}

} // namespace

AES_TARGET void aes_hardware_ecb_encrypt(const uint32_t* schedule, int rounds, const uint8_t* input, uint8_t* output,
                                         size_t blocks)
{
    ecbBlocks<encryptLanes, encryptOne>(schedule, rounds, input, output, blocks);
}

AES_TARGET void aes_hardware_ecb_decrypt(const uint32_t* schedule, int rounds, const uint8_t* input, uint8_t* output,
                                         size_t blocks)
{
    ecbBlocks<decryptLanes, decryptOne>(schedule, rounds, input, output, blocks);
}

AES_TARGET void aes_hardware_ctr(const uint32_t* schedule, int rounds, uint8_t* counter, int counterBytes,
                                 const uint8_t* input, uint8_t* output, size_t blocks)
{
    RoundKeys keys;
    loadRoundKeys(keys, schedule, rounds);
    size_t n = 0;
    for (; n + kLanes <= blocks; n += kLanes) {
        __m128i b[kLanes];
        for (size_t i = 0; i < kLanes; ++i) {
            b[i] = load(counter);
            incrementCounter(counter, counterBytes);
        }
        encryptLanes(keys, rounds, b);
        for (size_t i = 0; i < kLanes; ++i)
            store(output + 16 * (n + i), _mm_xor_si128(load(input + 16 * (n + i)), b[i]));
    }
    for (; n < blocks; ++n) {
        const __m128i stream = encryptOne(keys, rounds, load(counter));
        incrementCounter(counter, counterBytes);
        store(output + 16 * n, _mm_xor_si128(load(input + 16 * n), stream));
    }
    wipe(keys);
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
