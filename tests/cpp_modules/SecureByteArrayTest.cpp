/*
 * Tests that SecureByteArray zeroes each storage block it gives back, through destruction,
 * clearing, growth, reserve, assignment and moves. The releasedblock helper watches a block and
 * reports what it held once freed. A plain ByteArray serves as the control: its freed block still
 * holds the secret, which shows the check can see leftover bytes. A last test checks that values
 * survive copies, moves and assignments.
 */
#include "cpp_modules/SecureByteArray.h"

#include "support/ReleasedBlock.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

namespace {

// Nonzero bytes, so a wiped block differs from the secret.
const ByteArray kSecret(32, 0xA5);

// Every way a buffer gives its storage back: the block the secret was in holds zeros by then.
TEST(SecureByteArray, WipesEveryBlockItReleases)
{
    struct Case {
        const char* what;
        std::function<void(std::unique_ptr<SecureByteArray>&)> release;
    };
    const ByteArray longer(100, 0x11);
    const Case cases[] = {
        {"destruction", [](auto& bytes) { bytes.reset(); }},
        {"clear", [](auto& bytes) { bytes->clear(); }},
        {"resize to 0", [](auto& bytes) { bytes->resize(0); }},
        {"growth by append", [&](auto& bytes) { bytes->append(longer.begin(), longer.end()); }},
        {"growth by push_back", [](auto& bytes) { bytes->push_back(1); }},
        {"growth by insert", [](auto& bytes) { bytes->insert(bytes->begin(), 7, 0x22); }},
        {"reserve", [](auto& bytes) { bytes->reserve(1000); }},
        {"copy of a longer value", [&](auto& bytes) { *bytes = longer; }},
        {"move of a plain buffer", [&](auto& bytes) { *bytes = ByteArray(longer); }},
        {"move of a secure buffer", [&](auto& bytes) { *bytes = SecureByteArray(longer); }},
        {"move into a plain buffer", [](auto& bytes) { ByteArray plain(std::move(*bytes)); }},
        {"copy then destruction", [](auto& bytes) {
             // The copy gets its own block. The watch moves to it before it is freed, so the case
             // checks the copy's release.
             auto copy = std::make_unique<SecureByteArray>(*bytes);
             bytes.reset();
             releasedblock::watch(copy->data(), copy->size());
             copy.reset();
         }},
    };
    for (const Case& c : cases) {
        auto bytes = std::make_unique<SecureByteArray>(kSecret);
        // Capacity equals the size, so any growth, even one push_back, needs a new block.
        ASSERT_EQ(bytes->capacity(), kSecret.size());
        releasedblock::watch(bytes->data(), bytes->size());
        c.release(bytes);
        EXPECT_TRUE(releasedblock::releasedWiped()) << c.what;
    }
}

TEST(SecureByteArray, PlainBufferLeavesItsBytesAndTheObserverSeesThem)
{
    auto bytes = std::make_unique<ByteArray>(kSecret);
    releasedblock::watch(bytes->data(), bytes->size());
    bytes.reset();
    ASSERT_TRUE(releasedblock::released());
    // The freed block still holds the secret, proving the helper detects leftovers.
    EXPECT_EQ(ByteArray(ByteArray_constSlice(releasedblock::contents().data(), kSecret.size())), kSecret);
}

TEST(SecureByteArray, KeepsTheValueThroughCopiesMovesAndAssignments)
{
    SecureByteArray bytes(kSecret);
    SecureByteArray copy(bytes);
    const SecureByteArray moved(std::move(copy));
    EXPECT_EQ(moved, kSecret);
    SecureByteArray fromPlain = ByteArray(3, 7);
    EXPECT_EQ(fromPlain, ByteArray(3, 7));
    fromPlain = kSecret;
    EXPECT_EQ(fromPlain, kSecret);
    bytes = SecureByteArray();
    EXPECT_TRUE(bytes.empty());
    // Even after taking an empty value by move, the buffer still wipes what it releases.
    EXPECT_TRUE(bytes.wipesReleasedStorage());
}

} // namespace
