// HMAC against RFC 2202 and RFC 4231, and against OpenSSL for the key lengths around the block length.

#include "HashTestSupport.h"

#include <openssl/hmac.h>

#include <algorithm>

using namespace hashtest;

namespace {

// One published HMAC case: raw key bytes, message text and the expected MAC in lowercase hex.
struct HmacVector {
    const char* name;
    unsigned id;
    Bytes key;
    std::string data;
    const char* mac;
};

const std::string kLargeKeyData = "Test Using Larger Than Block-Size Key - Hash Key First";
const std::string kLargeKeyAndData = "This is a test using a larger than block-size key and a larger than block-size data. "
                                     "The key needs to be hashed before being used by the HMAC algorithm.";

// Two key shapes. The 131-byte keys exceed both the 64-byte SHA-256 block and the 128-byte SHA-512
// block, so they must be hashed before use. The short keys are zero-padded to a block.
const HmacVector kVectors[] = {
    {"Rfc2202Md5Case1", HASH_MD5, Bytes(16, 0x0b), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
    {"Rfc2202Md5Case2", HASH_MD5, bytesOfText("Jefe"), "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
    {"Rfc2202Sha1Case1", HASH_SHA1, Bytes(20, 0x0b), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
    {"Rfc2202Sha1Case2", HASH_SHA1, bytesOfText("Jefe"), "what do ya want for nothing?",
     "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
    {"Rfc4231Case1", HASH_SHA256, Bytes(20, 0x0b), "Hi There",
     "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
    {"Rfc4231Case2", HASH_SHA256, bytesOfText("Jefe"), "what do ya want for nothing?",
     "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
    {"Rfc4231Case6", HASH_SHA256, Bytes(131, 0xaa), kLargeKeyData,
     "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    {"Rfc4231Case7", HASH_SHA256, Bytes(131, 0xaa), kLargeKeyAndData,
     "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    {"Rfc4231Case6Sha512", HASH_SHA512, Bytes(131, 0xaa), kLargeKeyData,
     "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"},
};

// The one-shot HMAC, written into a buffer of the id's digest length.
Bytes ourHmac(unsigned id, const Bytes& key, const Bytes& data)
{
    Bytes mac(hash_digestLength(id));
    EXPECT_EQ(MAP_OK, hmac_mes(id, key.data(), uint32_t(key.size()), data.data(), uint32_t(data.size()), mac.data()));
    return mac;
}

// The OpenSSL reference. The result is resized to the length OpenSSL reports.
Bytes opensslHmac(unsigned id, const Bytes& key, const Bytes& data)
{
    Bytes mac(EVP_MAX_MD_SIZE);
    unsigned length = 0;
    // Gives an empty key a non-null pointer with length zero, since data() of an empty vector need
    // not be non-null.
    static const uint8_t empty = 0;
    HMAC(opensslDigest(id), key.empty() ? &empty : key.data(), int(key.size()), data.data(), data.size(), mac.data(),
         &length);
    mac.resize(length);
    return mac;
}

// The same two-path fixture as the digest tests, so HMAC is checked over both compression paths.
class HmacTest : public ShaPathTest {};

TEST_P(HmacTest, PublishedVectors)
{
    for (const HmacVector& vector : kVectors) {
        SCOPED_TRACE(vector.name);
        EXPECT_EQ(vector.mac, hexOf(ourHmac(vector.id, vector.key, bytesOfText(vector.data))));
    }
}

// Key lengths 0, B - 1, B (used as it is), B + 1 (hashed first) and beyond; data streamed in two pieces.
TEST_P(HmacTest, KeysAroundTheBlockLengthAgreeWithOpenSsl)
{
    // A fixed seed makes every key and message reproducible.
    std::mt19937 random(4231);
    for (unsigned id : kStandardIds) {
        const size_t block = hash_blockLength(id);
        // With a 64-byte block, the key lengths are 0, 1, 63, 64 (used as it is), 65 (hashed
        // first) and 131.
        for (size_t keyLength : {size_t(0), size_t(1), block - 1, block, block + 1, 2 * block + 3}) {
            // With a 64-byte block, the data lengths are 0, 3, 64 and 209, so the inner hash sees
            // empty, short, exact and multi-block input.
            for (size_t dataLength : {size_t(0), size_t(3), block, 3 * block + 17}) {
                SCOPED_TRACE(testing::Message() << "id " << id << ", key " << keyLength << ", data " << dataLength);
                const Bytes key = randomBytes(random, keyLength);
                const Bytes data = randomBytes(random, dataLength);
                const Bytes expected = opensslHmac(id, key, data);
                EXPECT_EQ(hexOf(expected), hexOf(ourHmac(id, key, data)));

                hash_context ctx;
                ASSERT_EQ(MAP_OK, start_hmac(id, &ctx, key.data(), uint32_t(key.size())));
                // A third of the data is streamed and the rest goes to the final call. For
                // example, 3 bytes split as 1 and 2, and 0 bytes as 0 and 0.
                const size_t split = dataLength / 3;
                ASSERT_EQ(MAP_OK, do_hmac(id, &ctx, data.data(), uint32_t(split)));
                Bytes mac(hash_digestLength(id));
                // stop_hmac takes the final data piece and is handed the key a second time. The
                // streamed MAC must equal the one-shot result.
                ASSERT_EQ(MAP_OK, stop_hmac(id, &ctx, data.data() + split, uint32_t(dataLength - split), key.data(),
                                            uint32_t(key.size()), mac.data()));
                EXPECT_EQ(hexOf(expected), hexOf(mac));
            }
        }
    }
}

INSTANTIATE_SHA_PATHS(HmacTest);

} // namespace
