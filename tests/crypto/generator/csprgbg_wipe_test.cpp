// What the generator's Montgomery steps leave in released memory. Under a modulus above 2048 bits their limbs
// come from the heap, where the released-memory watcher sees them: a suite of its own, as the watcher replaces
// the program's free().
#include "crypto/generator/csprgbg.h"

#include "support/ReleasedBlock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The state's words looked for: its lowest, which the limbs hold in the same byte order.
constexpr size_t kPatternWords = 16;

// A first generator shows the state that a refill from the seed leaves; a second one, seeded alike, makes the
// same steps, which must leave that state in no block they release, nor must the end of the generator.
TEST(CsprgbgWipe, TheStepsLeaveNoStateInReleasedMemory)
{
    const std::string hex = "C" + std::string(766, '3') + "B"; // 3072 bits, odd
    std::vector<dig> modulus(3072 / 32 + 6);
    ASSERT_EQ(map_sreadx(hex.c_str(), modulus.data()), MAP_OK);
    const std::vector<uint8_t> seed = {'w', 'i', 'p', 'e', 0, 1, 2, 3};
    for (int variant = 0; variant <= 3; ++variant) {
        SCOPED_TRACE("variant " + std::to_string(variant));
        csprgbg_state first;
        ASSERT_EQ(csprgbg_init(&first, seed.data(), seed.size(), modulus.data(), variant), MAP_OK);
        ASSERT_GE(first.secret[0], kPatternWords);
        const auto* low = reinterpret_cast<const unsigned char*>(first.secret + 1);
        const std::vector<unsigned char> state(low, low + 4 * kPatternWords);
        EXPECT_EQ(csprgbg_exit(&first), MAP_OK);

        releasedblock::watchFor(state);
        csprgbg_state second;
        ASSERT_EQ(csprgbg_init(&second, seed.data(), seed.size(), modulus.data(), variant), MAP_OK);
        const bool leftBySteps = releasedblock::patternReleased();
        // Compared in place: a copy would be a released block that holds the state.
        EXPECT_EQ(std::memcmp(second.secret + 1, state.data(), state.size()), 0) << "another state";
        releasedblock::watchFor(state);
        EXPECT_EQ(csprgbg_exit(&second), MAP_OK);
        const bool leftAtExit = releasedblock::patternReleased();
        releasedblock::watchFor({});
        EXPECT_FALSE(leftBySteps) << "the state in a block that the steps released";
        EXPECT_FALSE(leftAtExit) << "the state in a block released at the generator's end";
    }
}

} // namespace
