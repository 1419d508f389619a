/*
 * Ties TolvenarHasher to SHA-256. One-shot digests come from hashOnce, hashers from the factory,
 * and HMAC comes from a single hmac_mes call.
 */
#include "crypto/hashers/Sha256.h"

#include "crypto/hashers/OneShotHash.h"
#include "crypto/bigint/mapexception.h"

#include <limits>

Sha256::Sha256()
    : TolvenarHasher(HashMode_Sha256)
{
}

ByteArray Sha256::Hash(ByteArray_constSlice const& a)
{
    return hashOnce<Sha256>(a);
}

ByteArray Sha256::Hash(ByteArray_constSlice const& a, ByteArray_constSlice const& b)
{
    return hashOnce<Sha256>(a, b);
}

ByteArray Sha256::Hmac(ByteArray_constSlice const& key, ByteArray_constSlice const& data)
{
    // hmac_mes takes 32-bit lengths, so a longer key or data is refused with MAP_INVALID_PARAMETER
    // before the casts could truncate it.
    constexpr size_t kLimit = std::numeric_limits<uint32_t>::max();
    if (key.size() > kLimit || data.size() > kLimit)
        throw MapException("hmac_mes failed", MAP_INVALID_PARAMETER);
    ByteArray mac(hash_digestLength(HASH_SHA256), 0);
    const int status = hmac_mes(HASH_SHA256, key.data(), uint32_t(key.size()), data.data(), uint32_t(data.size()),
                                mac.data());
    throwOnMapFailure(status, "hmac_mes failed");
    return mac;
}

std::shared_ptr<Hasher> Sha256Factory::MakeHasher()
{
    return std::make_shared<Sha256>();
}
