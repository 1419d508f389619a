/*
 * Derives keys with PBKDF2 over HMAC-SHA-1. PasswordMac keys the inner and outer SHA-1 states once
 * from the password. PBKDF2_HMACSHA1 then builds each 20-byte output block as the XOR of the
 * iterated MACs U1 .. Uc over the salt and a big-endian block index.
 */
#include "pkcs11/framework/P11Pbkdf2.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "crypto/constant_time.h"
#include "crypto/hashes/HashMechanism.h"

namespace {

// SHA-1's digest length, which is also the PBKDF2 block length.
constexpr CK_ULONG kHLen = 20;
// SHA-1's input block size, the length of the HMAC key pads.
constexpr uint32_t kBlock = 64;

// HMAC-SHA-1 under one password (RFC 2104) with its two keyed states computed once: every MAC then costs a
// copy of each state and one compression on each side.
class PasswordMac {
public:
    PasswordMac(const CK_BYTE* password, uint32_t length)
    {
        // A password longer than a block is replaced by its 20-byte SHA-1 digest. A shorter
        // password is zero-padded to 64 bytes; an empty one leaves the key all zeros.
        CK_BYTE key[kBlock] = {};
        if (length > kBlock)
            status_ |= hash_mes(HASH_SHA1, 0, password, length, key);
        else if (length > 0)
            std::memcpy(key, password, length);
        CK_BYTE pad[kBlock];
        for (uint32_t i = 0; i < kBlock; ++i)
            pad[i] = key[i] ^ 0x36;
        // status_ ORs in every hash status, so any failure sticks and makes every later mac()
        // return non-zero without hashing.
        status_ |= start_hash(HASH_SHA1, &inner_);
        status_ |= do_hash(HASH_SHA1, &inner_, pad, kBlock);
        for (uint32_t i = 0; i < kBlock; ++i)
            pad[i] = key[i] ^ 0x5C;
        status_ |= start_hash(HASH_SHA1, &outer_);
        status_ |= do_hash(HASH_SHA1, &outer_, pad, kBlock);
        ct::wipe(key, sizeof key);
        ct::wipe(pad, sizeof pad);
    }
    ~PasswordMac()
    {
        ct::wipe(&inner_, sizeof inner_);
        ct::wipe(&outer_, sizeof outer_);
    }
    PasswordMac(const PasswordMac&) = delete;
    PasswordMac& operator=(const PasswordMac&) = delete;

    // out := HMAC(password, data); 0 or the hash's status.
    int mac(const CK_BYTE* data, uint32_t length, CK_BYTE out[kHLen])
    {
        // Working copies keep the keyed states reusable. data is fully read before out is written,
        // so out may alias data, as the iteration loop's mac(u, kHLen, u) needs.
        hash_context ctx = inner_;
        CK_BYTE innerDigest[kHLen];
        int status = status_;
        if (status == 0)
            status = stop_hash(HASH_SHA1, &ctx, 0, data, length, innerDigest);
        ctx = outer_;
        if (status == 0)
            status = stop_hash(HASH_SHA1, &ctx, 0, innerDigest, kHLen, out);
        ct::wipe(&ctx, sizeof ctx);
        ct::wipe(innerDigest, sizeof innerDigest);
        return status;
    }

private:
    hash_context inner_{};
    hash_context outer_{};
    int status_ = 0;
};

} // namespace

int PBKDF2_HMACSHA1(const CK_BYTE* password, CK_ULONG passwordLength, const CK_BYTE* salt, CK_ULONG saltLength,
                    CK_ULONG iterations, CK_ULONG keyLength, CK_BYTE* output)
{
    // The HMAC takes 32-bit lengths: the salt plus its 4-byte index must fit, and the block index,
    // one more than keyLength / 20, must fit in 32 bits.
    if (passwordLength > UINT32_MAX || saltLength > UINT32_MAX - 4 || keyLength / kHLen >= UINT32_MAX)
        return kPbkdf2HmacFailure;
    std::vector<CK_BYTE> saltAndIndex;
    try {
        saltAndIndex.assign(salt, salt + saltLength);
        // Appends four bytes after the salt for the block index that each pass writes.
        saltAndIndex.resize(saltLength + 4);
    } catch (...) {
        return kPbkdf2NoMemory;
    }
    if (iterations == 0)
        iterations = 1;
    PasswordMac hmac(password, static_cast<uint32_t>(passwordLength));
    CK_BYTE u[kHLen], block[kHLen];
    int status = 0;
    // Blocks run from index 1. For example, keyLength 32 takes block 1 whole (20 bytes) and the
    // first 12 bytes of block 2.
    for (CK_ULONG done = 0, index = 1; done < keyLength && status == 0; done += kHLen, ++index) {
        for (int i = 0; i < 4; ++i)
            saltAndIndex[saltLength + i] = static_cast<CK_BYTE>(index >> (24 - 8 * i));
        status = hmac.mac(saltAndIndex.data(), static_cast<uint32_t>(saltAndIndex.size()), u);
        std::copy(u, u + kHLen, block);
        // Each further iteration MACs the previous U and XORs it into the block, so block = U1 xor
        // U2 xor ... xor Uc.
        for (CK_ULONG j = 1; j < iterations && status == 0; ++j) {
            status = hmac.mac(u, kHLen, u);
            for (CK_ULONG i = 0; i < kHLen; ++i)
                block[i] ^= u[i];
        }
        std::copy(block, block + std::min(kHLen, keyLength - done), output + done);
    }
    ct::wipe(u, sizeof u);
    ct::wipe(block, sizeof block);
    // On a failure, the entire output is wiped, not only the blocks already written.
    if (status != 0) {
        ct::wipe(output, keyLength);
        return kPbkdf2HmacFailure;
    }
    return 0;
}
