// Our digests against OpenSSL's over many lengths, fed in random pieces: streaming must equal one-shot across
// every block and padding boundary.

// The transform functions are deprecated as an API, not as an oracle.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "HashTestSupport.h"

#include "crypto/hashes/Sha1Block.h"
#include "crypto/hashes/Sha256Block.h"

#include <openssl/sha.h>

#include <algorithm>

using namespace hashtest;

namespace {

// Lengths around the padding decisions of 64- and 128-byte blocks, then random ones.
std::vector<size_t> interestingLengths(std::mt19937& random)
{
    std::vector<size_t> lengths = {0, 1, 55, 56, 57, 63, 64, 65, 111, 112, 113, 119, 120, 127, 128, 129, 191, 192, 255, 256, 257};
    for (int i = 0; i < 40; ++i)
        lengths.push_back(random() % 2000);
    return lengths;
}

// Feeds data to a started context in pieces cut at random points; the last piece goes to stop_hash.
Bytes streamedHash(unsigned id, const Bytes& data, std::mt19937& random)
{
    hash_context ctx;
    EXPECT_EQ(MAP_OK, start_hash(id, &ctx));
    size_t position = 0;
    while (data.size() - position > 0 && random() % 4 != 0) {
        const size_t piece = std::min<size_t>(random() % 300, data.size() - position);
        EXPECT_EQ(MAP_OK, do_hash(id, &ctx, data.data() + position, uint32_t(piece)));
        position += piece;
    }
    Bytes digest(hash_digestLength(id));
    EXPECT_EQ(MAP_OK, stop_hash(id, &ctx, 0, data.data() + position, uint32_t(data.size() - position), digest.data()));
    return digest;
}

class HashDifferentialTest : public ShaPathTest {};

TEST_P(HashDifferentialTest, OneShotAndStreamedAgreeWithOpenSsl)
{
    std::mt19937 random(20261212);
    for (unsigned id : kStandardIds) {
        for (size_t length : interestingLengths(random)) {
            SCOPED_TRACE(testing::Message() << "id " << id << ", length " << length);
            const Bytes data = randomBytes(random, length);
            const Bytes expected = opensslHash(id, data);
            EXPECT_EQ(hexOf(expected), hexOf(ourHash(id, data)));
            EXPECT_EQ(hexOf(expected), hexOf(streamedHash(id, data, random)));
        }
    }
}

// The raw compressions against OpenSSL's transform functions, from arbitrary chaining values, several blocks
// at a time: this is how the DSA parameter generation uses SHABLOCK.
TEST_P(HashDifferentialTest, BlockFunctionsMatchOpenSslTransformsFromAnyState)
{
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        const Bytes blocks = randomBytes(random, 64 * 3);

        SHA_CTX sha1;
        SHA1_Init(&sha1);
        uint32_t words1[5];
        for (uint32_t& w : words1)
            w = random();
        sha1.h0 = words1[0], sha1.h1 = words1[1], sha1.h2 = words1[2], sha1.h3 = words1[3], sha1.h4 = words1[4];
        uint32_t state1[5];
        SHASETSTATE(state1, words1);
        for (int b = 0; b < 3; ++b) {
            SHA1_Transform(&sha1, blocks.data() + 64 * b);
            SHABLOCK(state1, blocks.data() + 64 * b);
        }
        SHAGETSTATE(state1, words1);
        EXPECT_TRUE(words1[0] == sha1.h0 && words1[1] == sha1.h1 && words1[2] == sha1.h2 && words1[3] == sha1.h3 &&
                    words1[4] == sha1.h4);

        SHA256_CTX sha256;
        SHA256_Init(&sha256);
        uint32_t state256[8];
        for (int i = 0; i < 8; ++i)
            state256[i] = sha256.h[i] = random();
        SHA256_Transform(&sha256, blocks.data());
        SHA256BLOCK(state256, blocks.data());
        sha256_compressBlocks(state256, blocks.data() + 64, 2);
        SHA256_Transform(&sha256, blocks.data() + 64);
        SHA256_Transform(&sha256, blocks.data() + 128);
        EXPECT_TRUE(std::equal(state256, state256 + 8, sha256.h));
    }
}

INSTANTIATE_SHA_PATHS(HashDifferentialTest);

} // namespace
