// The DES-based hash ids: MDC-2 (0), MDC-4 (5), the keyed hash with two fixed keys (6) and the single-length
// Matyas-Meyer-Oseas hash (7). Blocks are 8 bytes and always pass through the pending block.
//
// Implementation notes: the registers live in the context's chaining state as bytes: A (0-7) and B (8-15) for
// MDC-2 and MDC-4, H (0-7) for id 7, and R1, S1, R2, S2 (0-31) for id 6. The key transforms u and v change
// only the key a step uses, never a stored register. E(K, M) is one DES encryption; its key schedule is wiped
// after use because a register can carry key material when these ids serve HMAC.

#include "crypto/ciphers/des.h"
#include "crypto/constant_time.h"
#include "crypto/hashes/HashAlgorithm.h"
#include "crypto/hashes/WordIo.h"
#include "crypto/modes/cipher_ids.h"
#include "crypto/modes/pad.h"

#include <cstring>

namespace hash_detail {
namespace {

constexpr size_t kBlock = 8;
using Block = uint8_t[kBlock];

// Fixed parameters of id 6: two DES keys and a mask, public constants of the construction.
const Block kKey1 = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
const Block kKey2 = {0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
const Block kMask = {0x3c, 0xa5, 0x96, 0x0f, 0xf0, 0x69, 0x5a, 0xc3};

struct Schedule {
    uint32_t words[kDesScheduleWords];

    explicit Schedule(const uint8_t* key) { des_makekeys(words, key); }
    ~Schedule() { ct::wipe(words, sizeof words); }
    Schedule(const Schedule&) = delete;
    Schedule& operator=(const Schedule&) = delete;

    void encrypt(const uint8_t* in, uint8_t* out) const { des_encrypt(words, in, out); }
};

void xorInto(uint8_t* target, const uint8_t* a, const uint8_t* b)
{
    for (size_t i = 0; i < kBlock; ++i)
        target[i] = a[i] ^ b[i];
}

// E(t(K), M) XOR M, where t sets the first key byte to (byte AND 0x9F) OR mark: u uses 0x40, v uses 0x20.
void encryptXor(const uint8_t* key, uint8_t mark, const uint8_t* message, uint8_t* out)
{
    Block transformed;
    std::memcpy(transformed, key, kBlock);
    transformed[0] = uint8_t((transformed[0] & 0x9f) | mark);
    Schedule schedule(transformed);
    ct::wipe(transformed, sizeof transformed);
    schedule.encrypt(message, out);
    xorInto(out, out, message);
}

constexpr uint8_t kMarkU = 0x40;
constexpr uint8_t kMarkV = 0x20;

// first := left(c1) || right(c2), second := left(c2) || right(c1).
void swapHalves(const uint8_t* c1, const uint8_t* c2, uint8_t* first, uint8_t* second)
{
    Block a, b;
    std::memcpy(a, c1, 4);
    std::memcpy(a + 4, c2 + 4, 4);
    std::memcpy(b, c2, 4);
    std::memcpy(b + 4, c1 + 4, 4);
    std::memcpy(first, a, kBlock);
    std::memcpy(second, b, kBlock);
}

// One MDC-2 step: the new A and B from the old ones and M.
void mdc2Step(const uint8_t* a, const uint8_t* b, const uint8_t* m, uint8_t* newA, uint8_t* newB)
{
    Block c1, c2;
    encryptXor(a, kMarkU, m, c1);
    encryptXor(b, kMarkV, m, c2);
    swapHalves(c1, c2, newA, newB);
}

uint8_t* registerA(hash_context& ctx) { return ctx.chainingState; }
uint8_t* registerB(hash_context& ctx) { return ctx.chainingState + kBlock; }

void initialiseDouble(hash_context& ctx)
{
    std::memset(registerA(ctx), 0x52, kBlock);
    std::memset(registerB(ctx), 0x25, kBlock);
}

void initialiseSingle(hash_context& ctx) { std::memset(registerA(ctx), 0x52, kBlock); }
void initialiseTwoKeys(hash_context& ctx) { std::memset(ctx.chainingState, 0, sizeof ctx.chainingState); }

void compressMdc2(hash_context& ctx, const uint8_t* blocks, size_t count)
{
    for (; count > 0; --count, blocks += kBlock)
        mdc2Step(registerA(ctx), registerB(ctx), blocks, registerA(ctx), registerB(ctx));
}

void compressMdc4(hash_context& ctx, const uint8_t* blocks, size_t count)
{
    for (; count > 0; --count, blocks += kBlock) {
        Block d1, d2, f1, f2;
        mdc2Step(registerA(ctx), registerB(ctx), blocks, d1, d2);
        // The second pass encrypts the old registers crosswise under keys from the first.
        encryptXor(d1, kMarkU, registerB(ctx), f1);
        encryptXor(d2, kMarkV, registerA(ctx), f2);
        swapHalves(f1, f2, registerA(ctx), registerB(ctx));
    }
}

void compressSingle(hash_context& ctx, const uint8_t* blocks, size_t count)
{
    for (; count > 0; --count, blocks += kBlock)
        encryptXor(registerA(ctx), kMarkU, blocks, registerA(ctx));
}

// One chain of id 6: T := R XOR S XOR x XOR M, R := S, S := E(K, T) XOR M.
void twoKeysChainStep(const Schedule& key, uint8_t* r, uint8_t* s, const uint8_t* m)
{
    Block t;
    xorInto(t, r, s);
    xorInto(t, t, kMask);
    xorInto(t, t, m);
    std::memcpy(r, s, kBlock);
    key.encrypt(t, s);
    xorInto(s, s, m);
}

void absorbTwoKeys(hash_context& ctx, const Schedule& key1, const Schedule& key2, const uint8_t* blocks, size_t count)
{
    uint8_t* state = ctx.chainingState;
    for (; count > 0; --count, blocks += kBlock) {
        twoKeysChainStep(key1, state, state + 8, blocks);
        twoKeysChainStep(key2, state + 16, state + 24, blocks);
    }
}

void compressTwoKeys(hash_context& ctx, const uint8_t* blocks, size_t count)
{
    const Schedule key1(kKey1), key2(kKey2);
    absorbTwoKeys(ctx, key1, key2, blocks, count);
}

// Completes the last block of ids 0, 5 and 7 by the padding code and hashes it. Code 0 drops pending bytes.
void finishByPadding(hash_context& ctx, int paddingCode, bool doubleLength, bool mdc4,
                     void (*compress)(hash_context&, const uint8_t*, size_t))
{
    if (paddingCode == 0)
        return;
    const uint32_t pending = ctx.pendingCount;
    uint8_t scratch[2 * kBlock];
    std::memcpy(scratch, ctx.pendingBlock, pending);
    size_t padded = 0;
    if (doubleLength && paddingCode == CONV_PAD_FF_LENGTH && ctx.blockCountLow == 0) {
        // A message shorter than one block becomes two: 0xFF filler up to byte 14, then 16 - pending.
        std::memset(scratch + pending, 0xff, 15 - pending);
        scratch[15] = uint8_t(16 - pending);
        padded = 16;
    } else if (mdc4 && paddingCode == CONV_PAD_HASH_LENGTH) {
        // M || 0x80 || 0...0 to the block end, then the message length in bits, 64 bits big-endian.
        const uint64_t blocks = (uint64_t(ctx.blockCountHigh) << 32) | ctx.blockCountLow;
        scratch[pending] = 0x80;
        std::memset(scratch + pending + 1, 0, kBlock - pending - 1);
        storeBigEndian64(scratch + kBlock, (blocks * kBlock + pending) * 8);
        padded = 16;
    } else if (pad(scratch, pending, paddingCode) == 1) {
        padded = kBlock;
    }
    ctx.pendingCount = 0;
    ctx.translateFlag = 0;
    compress(ctx, scratch, padded / kBlock);
    ct::wipe(scratch, sizeof scratch);
}

void finishMdc2(hash_context& ctx, int paddingCode, uint8_t* out)
{
    finishByPadding(ctx, paddingCode, true, false, compressMdc2);
    std::memcpy(out, ctx.chainingState, 2 * kBlock);
}

void finishMdc4(hash_context& ctx, int paddingCode, uint8_t* out)
{
    finishByPadding(ctx, paddingCode, true, true, compressMdc4);
    std::memcpy(out, ctx.chainingState, 2 * kBlock);
}

void finishSingle(hash_context& ctx, int paddingCode, uint8_t* out)
{
    finishByPadding(ctx, paddingCode, false, false, compressSingle);
    std::memcpy(out, ctx.chainingState, kBlock);
}

// G(K, a, b) := E(K, a) XOR E(K, b) XOR E(K, a XOR b) XOR b.
void mix(const Schedule& key, const uint8_t* a, const uint8_t* b, uint8_t* out)
{
    Block ea, eb, sum;
    key.encrypt(a, ea);
    key.encrypt(b, eb);
    xorInto(sum, a, b);
    key.encrypt(sum, sum);
    xorInto(out, ea, eb);
    xorInto(out, out, sum);
    xorInto(out, out, b);
}

// Id 6 ignores the padding code: pending bytes are zero-filled to a block that both chains absorb, then each
// key mixes the two chains into 8 bytes of the 16-byte digest.
void finishTwoKeys(hash_context& ctx, int, uint8_t* out)
{
    const Schedule key1(kKey1), key2(kKey2);
    if (ctx.pendingCount > 0) {
        std::memset(ctx.pendingBlock + ctx.pendingCount, 0, kBlock - ctx.pendingCount);
        ctx.pendingCount = 0;
        absorbTwoKeys(ctx, key1, key2, ctx.pendingBlock, 1);
    }
    const uint8_t* state = ctx.chainingState;
    const Schedule* keys[2] = {&key1, &key2};
    for (size_t half = 0; half < 2; ++half) {
        Block first, second;
        mix(*keys[half], state, state + 8, first);
        mix(*keys[half], state + 16, state + 24, second);
        mix(*keys[half], first, second, out + 8 * half);
    }
}

} // namespace

const HashAlgorithm kMdc2Algorithm = {16, 8, initialiseDouble, compressMdc2, LengthField::None, nullptr, finishMdc2};
const HashAlgorithm kMdc4Algorithm = {16, 8, initialiseDouble, compressMdc4, LengthField::None, nullptr, finishMdc4};
// The two chains give 16 bytes, and that is the digest length this id reports.
const HashAlgorithm kDesTwoKeysAlgorithm = {16, 8, initialiseTwoKeys, compressTwoKeys, LengthField::None, nullptr,
                                            finishTwoKeys};
const HashAlgorithm kDesSingleAlgorithm = {8, 8, initialiseSingle, compressSingle, LengthField::None, nullptr,
                                           finishSingle};

} // namespace hash_detail
