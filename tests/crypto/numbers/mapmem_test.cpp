#include "crypto/numbers/map.h"

#include <gtest/gtest.h>

namespace {

constexpr dig kGuardWord = 0x6D5E1F3A;

TEST(MapMem, NullReleasesToZero)
{
    EXPECT_EQ(map_xfree(nullptr), MAP_OK);
}

TEST(MapMem, AllocatedNumberUsesAllItsWords)
{
    for (uint32_t words : {1u, 5u, 69u}) {
        dig* x = map_xalloc(words);
        ASSERT_NE(x, nullptr);
        for (uint32_t i = 0; i < words; ++i)
            x[i] = 0xFFFFFFFF;
        EXPECT_EQ(map_xfree(x), MAP_OK) << words;
    }
}

TEST(MapMem, DamagedGuardIsReportedAndBlockKept)
{
    const uint32_t words = 7;
    dig* x = map_xalloc(words);
    ASSERT_NE(x, nullptr);
    x[words] = 0;  // one word beyond the number: its guard
    EXPECT_EQ(map_xfree(x), MAP_OVERFLOW);
    // Still allocated: mending the guard makes the release succeed (the sanitizers see a use after free otherwise).
    x[words] = kGuardWord;
    EXPECT_EQ(map_xfree(x), MAP_OK);
}

TEST(MapMem, ImpossibleSizeGivesNull)
{
    EXPECT_EQ(map_xalloc(0xFFFFFFFFu), nullptr);
}

} // namespace
