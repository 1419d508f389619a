// The mask arithmetic at the values where a sign or borrow trick goes wrong.
#include "crypto/constant_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr uint32_t kAll = 0xFFFFFFFFu;

TEST(ConstantTime, MasksAtTheEdges)
{
    struct Case {
        uint32_t a, b;
    };
    // Each pair is compared against the plain operators, and the swapped order is included. So
    // lessMask must be zero both for equal values and when the larger value comes first.
    const Case cases[] = {{0, 0}, {0, 1}, {1, 0}, {0, kAll}, {kAll, 0}, {0x7FFFFFFF, 0x80000000},
                          {0x80000000, 0x7FFFFFFF}, {kAll, kAll}, {12345, 12345}, {0x80000000, 0x80000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        EXPECT_EQ(ct::equalMask(c.a, c.b), c.a == c.b ? kAll : 0u);
        EXPECT_EQ(ct::lessMask(c.a, c.b), c.a < c.b ? kAll : 0u);
        EXPECT_EQ(ct::isZeroMask(c.a), c.a == 0 ? kAll : 0u);
        EXPECT_EQ(ct::select(kAll, c.a, c.b), c.a);
        EXPECT_EQ(ct::select(0, c.a, c.b), c.b);
    }
    // Only the inputs 0 and 1 are covered: 1 widens to all ones and 0 to zero.
    EXPECT_EQ(ct::maskFromBit(1), kAll);
    EXPECT_EQ(ct::maskFromBit(0), 0u);
}

TEST(ConstantTime, BytesCompareAndSelectEveryPosition)
{
    const std::vector<uint8_t> a(33, 0x5A);
    EXPECT_TRUE(ct::bytesEqual(a.data(), a.data(), a.size()));
    EXPECT_TRUE(ct::bytesEqual(nullptr, nullptr, 0));
    // The top bit is flipped at each of the 33 positions in turn, which shows that no byte,
    // including the last, is left out of the comparison. Comparing only the first i bytes, which
    // still agree, must give all ones.
    for (size_t i = 0; i < a.size(); ++i) {
        std::vector<uint8_t> b = a;
        b[i] ^= 0x80;
        EXPECT_FALSE(ct::bytesEqual(a.data(), b.data(), a.size())) << i;
        EXPECT_EQ(ct::bytesEqualMask(a.data(), b.data(), i), kAll) << "the first " << i << " bytes agree";

        std::vector<uint8_t> kept = b;
        // A zero mask leaves the destination unchanged; an all-ones mask copies the source over
        // it.
        ct::selectBytes(0, kept.data(), a.data(), a.size());
        EXPECT_EQ(kept, b);
        ct::selectBytes(kAll, kept.data(), a.data(), a.size());
        EXPECT_EQ(kept, a);
    }
}

TEST(ConstantTime, WipeZeroesContainersAndRunsOnEveryExit)
{
    std::vector<uint16_t> units(5, 0xABCD);
    ct::wipe(units);
    EXPECT_EQ(units, std::vector<uint16_t>(5, 0));

    std::vector<uint8_t> secret(7, 0xEE);
    // The throw leaves this scope by stack unwinding, so the wipe has to happen in WipeOnExit's
    // destructor.
    try {
        ct::WipeOnExit wipeSecret(secret);
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(secret, std::vector<uint8_t>(7, 0));
    // A null pointer with zero length must be accepted.
    ct::wipe(nullptr, 0);
}

} // namespace
