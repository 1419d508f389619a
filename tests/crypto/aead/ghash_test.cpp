#include "crypto/aead/ghash.h"

#include "AeadSupport.h"
#include "support/RunSeed.h"

#include <gtest/gtest.h>

using aeadtest::Bytes;

namespace {

// Test case 2 of the original GCM submission's test vectors: H = E(0^128) under the zero key, one cipher
// block; GHASH(H, {}, C) before the length block.
TEST(Ghash, MultiplyMatchesThePublishedProduct)
{
    const Bytes H = aeadtest::fromHex("66e94bd4ef8a2c3b884cfa59ca342b2e");
    const Bytes C = aeadtest::fromHex("0388dace60b6a392f328c2b971b2fe78");
    const Bytes X1 = aeadtest::fromHex("5e2ec746917062882c85b0685353deb7");
    uint8_t x[16];
    multiply_gf2_128(x, C.data(), H.data());
    EXPECT_EQ(Bytes(x, x + 16), X1);
    // The product commutes, and the result may alias an operand.
    uint8_t y[16];
    std::copy(H.begin(), H.end(), y);
    multiply_gf2_128(y, C.data(), y);
    EXPECT_EQ(Bytes(y, y + 16), X1);
}

// The carry-less path, with its four-block aggregation, equals the bitwise one for every block count.
TEST(Ghash, BothPathsAgree)
{
    testsupport::SeededBytes random;
    if (!ghash_clmul_available())
        GTEST_SKIP() << "no carry-less multiply on this processor";
    uint8_t H[16];
    random.fill(H, sizeof H);
    ghash_key fast;
    ghash_key portable;
    {
        aeadtest::PortableGhash off(false);
        ghash_key_init(&fast, H);
    }
    {
        aeadtest::PortableGhash on(true);
        ghash_key_init(&portable, H);
    }
    ASSERT_EQ(fast.clmul, 1);
    ASSERT_EQ(portable.clmul, 0);
    Bytes data(16 * 17);
    random.fill(data);
    for (size_t blocks = 0; blocks <= 17; ++blocks) {
        uint8_t a[16];
        uint8_t b[16];
        random.fill(a, sizeof a);
        std::copy(a, a + 16, b);
        ghash_update(&fast, a, data.data(), blocks);
        ghash_update(&portable, b, data.data(), blocks);
        EXPECT_EQ(Bytes(a, a + 16), Bytes(b, b + 16)) << blocks << " blocks";
    }
}

} // namespace
