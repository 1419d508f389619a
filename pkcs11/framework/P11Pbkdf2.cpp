#include "pkcs11/framework/P11Pbkdf2.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "crypto/constant_time.h"
#include "crypto/hashes/HashMechanism.h"

namespace {

constexpr CK_ULONG kHLen = 20;

} // namespace

int PBKDF2_HMACSHA1(const CK_BYTE* password, CK_ULONG passwordLength, const CK_BYTE* salt, CK_ULONG saltLength,
                    CK_ULONG iterations, CK_ULONG keyLength, CK_BYTE* output)
{
    if (passwordLength > UINT32_MAX || saltLength > UINT32_MAX - 4 || keyLength / kHLen >= UINT32_MAX)
        return kPbkdf2HmacFailure;
    const auto passLen = static_cast<uint32_t>(passwordLength);
    std::vector<CK_BYTE> saltAndIndex;
    try {
        saltAndIndex.assign(salt, salt + saltLength);
        saltAndIndex.resize(saltLength + 4);
    } catch (...) {
        return kPbkdf2NoMemory;
    }
    if (iterations == 0)
        iterations = 1;
    CK_BYTE u[kHLen], block[kHLen];
    int status = 0;
    for (CK_ULONG done = 0, index = 1; done < keyLength && status == 0; done += kHLen, ++index) {
        for (int i = 0; i < 4; ++i)
            saltAndIndex[saltLength + i] = static_cast<CK_BYTE>(index >> (24 - 8 * i));
        status = hmac_mes(HASH_SHA1, password, passLen, saltAndIndex.data(),
                          static_cast<uint32_t>(saltAndIndex.size()), u);
        std::copy(u, u + kHLen, block);
        for (CK_ULONG j = 1; j < iterations && status == 0; ++j) {
            CK_BYTE next[kHLen];
            status = hmac_mes(HASH_SHA1, password, passLen, u, kHLen, next);
            for (CK_ULONG i = 0; i < kHLen; ++i) {
                u[i] = next[i];
                block[i] ^= next[i];
            }
            ct::wipe(next, sizeof next);
        }
        const CK_ULONG take = keyLength - done < kHLen ? keyLength - done : kHLen;
        std::copy(block, block + take, output + done);
    }
    ct::wipe(u, sizeof u);
    ct::wipe(block, sizeof block);
    if (status != 0) {
        ct::wipe(output, keyLength);
        return kPbkdf2HmacFailure;
    }
    return 0;
}
