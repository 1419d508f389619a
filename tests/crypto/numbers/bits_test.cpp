// Comparison, bit access, small values and random numbers.
#include "NumberOracle.h"

#include <gtest/gtest.h>

using namespace numtest;

namespace {

TEST(Bits, ComparisonLooksAtLengthsFirst)
{
    Num one(5, {5}), two(5, {5, 0}), big(5, {1, 2}), bigger(5, {2, 2}), zero(5);
    two[0] = 2;  // a non-normalised 5
    // one and two both equal 5, but the length word 1 is below 2, so the comparison says less.
    EXPECT_EQ(map_compare(one, two), -1);
    EXPECT_EQ(map_compare(big, bigger), -1);
    EXPECT_EQ(map_compare(bigger, big), 1);
    EXPECT_EQ(map_compare(big, big), 0);
    EXPECT_EQ(map_compare(zero, one), -1);
    EXPECT_EQ(map_compare_dig(zero, 0), 0);
    EXPECT_EQ(map_compare_dig(one, 5), 0);
    EXPECT_EQ(map_compare_dig(one, 6), -1);
    // A two-digit number exceeds any single digit.
    EXPECT_EQ(map_compare_dig(big, 0xFFFFFFFF), 1);
    EXPECT_EQ(map_compare_dig(zero, 1), -1);
}

TEST(Bits, PowersTopsAndSingleBits)
{
    Num x(10);
    map_pow2(x, 0);
    EXPECT_EQ(x.digits(), (std::vector<uint32_t>{1, 1}));
    // 2^32 sets bit 0 of the second digit; 2^95 sets bit 31 of the third, since 95 = 2 * 32 + 31.
    map_pow2(x, 32);
    EXPECT_EQ(x.digits(), (std::vector<uint32_t>{2, 0, 1}));
    map_pow2(x, 95);
    EXPECT_EQ(x.digits(), (std::vector<uint32_t>{3, 0, 0, 0x80000000u}));
    // map_topb gives the index of the highest set bit.
    EXPECT_EQ(map_topb(x), 95);

    Num zero(5);
    // Zero has no set bit, so the result is -1, and it needs 0 bytes.
    EXPECT_EQ(map_topb(zero), -1);
    EXPECT_EQ(map_log256(zero), 0u);
    Num v(6, {0x80, 0});
    v[0] = 1;
    // 0x80 fits in 1 byte and 0x100 needs 2; the length is forced to 1, so the stray zero digit is
    // ignored.
    EXPECT_EQ(map_log256(v), 1u);
    v[1] = 0x100;
    EXPECT_EQ(map_log256(v), 2u);

    Num w(10, {1});
    // Bit 70 is bit 6 of the third digit (70 = 2 * 32 + 6), so its value is 0x40.
    map_setbit(w, 70);  // beyond the length: zero digits in between
    EXPECT_EQ(w.digits(), (std::vector<uint32_t>{3, 1, 0, 0x40}));
    EXPECT_EQ(map_testbit(w, 70), 1);
    EXPECT_EQ(map_testbit(w, 69), 0);
    EXPECT_EQ(map_testbit(w, 200), 0);
    EXPECT_EQ(map_topw(w, 3), 3u);
    // Clearing the top bit leaves {1, 0, 0}, which normalises to length 1; that length is the
    // return value.
    EXPECT_EQ(map_clearbit(w, 70), 1u);  // normalised down to the lowest digit
    EXPECT_EQ(w.digits(), (std::vector<uint32_t>{1, 1}));
    // Clearing bit 0 of 1 gives zero. A bit beyond the length changes nothing and returns the
    // length 0.
    EXPECT_EQ(map_clearbit(w, 0), 0u);
    EXPECT_EQ(map_clearbit(w, 100), 0u);

    Num z(10, {4});
    z[2] = 99;
    z[3] = 99;
    // The words past the length up to word 3 are zeroed, while the length and the digit stay.
    map_zerofill(z, 3);
    EXPECT_EQ(z[0], 1u);
    EXPECT_EQ(z[2], 0u);
    EXPECT_EQ(z[3], 0u);
    EXPECT_EQ(map_itodig(z, 0), 0u);
    EXPECT_EQ(map_itodig(z, 7), 1u);
}

TEST(Bits, RandomNumbersKeepTheirBounds)
{
    std::mt19937 rng(7);
    for (uint32_t bits : {1u, 31u, 32u, 33u, 64u, 1023u, 2048u}) {
        // map_topb equal to bits - 1 shows the top bit is set exactly, so the number has precisely
        // the requested size.
        Num x(bits / 32 + 5);
        ASSERT_EQ(map_randx(x, bits), MAP_OK);
        EXPECT_EQ(map_topb(x), static_cast<int32_t>(bits) - 1) << bits;
    }
    Num x(6);
    ASSERT_EQ(map_randx(x, 0), MAP_OK);
    EXPECT_EQ(x[0], 0u);

    for (int round = 0; round < 500; ++round) {
        const uint32_t len = 1 + rng() % 8;
        // Limits built from extreme digits stress the bound; each draw must lie below the limit
        // and be normalised.
        Num limit(len + 5, randomDigits(rng, len, true));
        Num r(len + 5);
        map_randxlim(r, limit);
        EXPECT_LT(map_compare(r, limit), 0);
        EXPECT_TRUE(r[0] == 0 || r[r[0]] != 0);
    }
    // Two draws of 2048 bits do not repeat.
    Num a(70), b(70);
    map_randx(a, 2048);
    map_randx(b, 2048);
    EXPECT_NE(map_compare(a, b), 0);
}

} // namespace
