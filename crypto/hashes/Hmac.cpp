// HMAC (RFC 2104): H((K0 XOR opad) || H((K0 XOR ipad) || text)), where K0 is the key padded with zeros to the
// block length B, or the digest of a key longer than B. The key block lives only for one call and is wiped
// on every return.

#include "crypto/hashes/HashMechanism.h"

#include "crypto/constant_time.h"

#include <cstring>

namespace {

constexpr uint8_t kInnerPad = 0x36;
constexpr uint8_t kOuterPad = 0x5c;

// Room for a block (up to 128 bytes) followed by a digest (up to 64 bytes).
struct KeyBlock {
    uint8_t bytes[kHashMaxBlockLength + kHashMaxDigestLength];

    ~KeyBlock() { ct::wipe(bytes, sizeof bytes); }

    // K0 XOR pad in the first B bytes. When the digest of a long key is longer than B (ids 0 and 5), only
    // its first B bytes count.
    int build(unsigned id, const uint8_t* key, uint32_t keyLength, uint8_t pad)
    {
        const uint32_t blockLength = hash_blockLength(id);
        std::memset(bytes, 0, blockLength);
        if (keyLength > blockLength) {
            const int status = hash_mes(id, 0, key, keyLength, bytes);
            if (status != MAP_OK)
                return status;
        } else if (keyLength > 0) {
            std::memcpy(bytes, key, keyLength);
        }
        for (uint32_t i = 0; i < blockLength; ++i)
            bytes[i] ^= pad;
        return MAP_OK;
    }
};

} // namespace

int start_hmac(unsigned id, hash_context* ctx, const uint8_t* key, uint32_t keyLength)
{
    if (hash_blockLength(id) == 0)
        return MAP_INVALID_PARAMETER;
    KeyBlock keyBlock;
    int status = keyBlock.build(id, key, keyLength, kInnerPad);
    if (status == MAP_OK)
        status = start_hash(id, ctx);
    if (status == MAP_OK)
        status = do_hash(id, ctx, keyBlock.bytes, hash_blockLength(id));
    return status;
}

int do_hmac(unsigned id, hash_context* ctx, const uint8_t* data, uint32_t len)
{
    return do_hash(id, ctx, data, len);
}

int stop_hmac(unsigned id, hash_context* ctx, const uint8_t* data, uint32_t len, const uint8_t* key,
              uint32_t keyLength, uint8_t* out)
{
    int status = stop_hash(id, ctx, 0, data, len, out);
    if (status != MAP_OK)
        return status;
    KeyBlock keyBlock;
    status = keyBlock.build(id, key, keyLength, kOuterPad);
    if (status != MAP_OK)
        return status;
    const uint32_t blockLength = hash_blockLength(id);
    const uint32_t digestLength = hash_digestLength(id);
    std::memcpy(keyBlock.bytes + blockLength, out, digestLength);
    return hash_mes(id, 0, keyBlock.bytes, blockLength + digestLength, out);
}

int hmac_mes(unsigned id, const uint8_t* key, uint32_t keyLength, const uint8_t* data, uint32_t len, uint8_t* out)
{
    hash_context ctx;
    int status = start_hmac(id, &ctx, key, keyLength);
    const uint32_t blockLength = hash_blockLength(id);
    const uint32_t whole = status == MAP_OK ? len - len % blockLength : 0;
    if (status == MAP_OK && whole > 0)
        status = do_hmac(id, &ctx, data, whole);
    if (status == MAP_OK)
        status = stop_hmac(id, &ctx, whole > 0 ? data + whole : data, len - whole, key, keyLength, out);
    ct::wipe(&ctx, sizeof ctx);
    return status;
}
