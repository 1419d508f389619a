/*
 * Computes a digest with the crypto library's hash_mes, into a buffer sized by the mechanism's
 * digest length.
 */
#include "certificates/Digest.h"

#include "crypto/hashes/HashMechanism.h"

#include <cstdint>
#include <limits>
#include <stdexcept>

ByteArray Digest(unsigned hashId, const ByteArray_constSlice& data)
{
    // hash_mes takes a 32-bit length, so longer input is refused rather than truncated.
    if (data.size() > std::numeric_limits<uint32_t>::max())
        throw std::runtime_error("Data too long to hash");
    ByteArray digest(hash_digestLength(hashId), 0);
    // A digest length of zero means the library does not know the id.
    if (digest.size() == 0 || hash_mes(hashId, 0, data.data(), static_cast<uint32_t>(data.size()), digest.data()) != 0)
        throw std::runtime_error("hash_mes failed");
    return digest;
}
