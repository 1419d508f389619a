// The random source: device reads and their failures, and the non-zero filler over a scripted source.

#include "crypto/generator/SecureRandomNumberGenerator.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace {

// Returns the message of a std::runtime_error, or "no exception". Other exception types propagate
// to gtest.
std::string messageOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no exception";
}

TEST(SecureRandomNumberGeneratorTest, FillsSlicesOfAnyLength)
{
    SecureRandomNumberGenerator generator;
    // The checks below are probabilistic: two 64-byte draws that are equal or all zero are taken
    // as failure.
    const ByteArray first = generator.GenerateBytes(64u);
    const ByteArray second = generator.GenerateBytes(64u);
    EXPECT_EQ(64u, first.size());
    EXPECT_NE(first.toHex(false), second.toHex(false));
    EXPECT_NE(ByteArray(64, 0).toHex(false), first.toHex(false));

    // A default slice is expected to be empty, and filling it must not throw.
    ByteArray_Slice empty;
    EXPECT_NO_THROW(generator.GenerateBytes(empty));
}

TEST(SecureRandomNumberGeneratorTest, ReportsADeviceThatCannotBeOpenedOrGivesTooFewBytes)
{
    testsupport::TempDir dir;
    ByteArray out(8, 0x5A);

    // The path given to the constructor is what gets opened, but the message always names
    // /dev/random.
    SecureRandomNumberGenerator missing(dir.file("no-such-device"));
    EXPECT_EQ("Could not open /dev/random", messageOf([&] { missing.GenerateBytes(static_cast<ByteArray_Slice&>(out)); }));
    // A failed open leaves the output buffer untouched.
    EXPECT_EQ(ByteArray(8, 0x5A).toHex(false), out.toHex(false));

    // A 3-byte file cannot supply the 8 bytes requested.
    std::ofstream(dir.file("short")) << "abc";
    SecureRandomNumberGenerator shortDevice(dir.file("short"));
    EXPECT_EQ("Could not read from /dev/random",
              messageOf([&] { shortDevice.GenerateBytes(static_cast<ByteArray_Slice&>(out)); }));
}

// Hands out scripted bytes and records the length of every draw.
class ScriptedSource : public RandomNumberGenerator {
public:
    explicit ScriptedSource(std::deque<unsigned char> script) : script(std::move(script)) {}

    using RandomNumberGenerator::GenerateBytes;
    void GenerateBytes(ByteArray_Slice& out) override
    {
        // Records the length before filling. front() on an empty deque is undefined, so each
        // script must hold every byte drawn.
        draws.push_back(out.size());
        for (size_t i = 0; i < out.size(); ++i) {
            out[i] = script.front();
            script.pop_front();
        }
    }

    std::deque<unsigned char> script;
    std::vector<size_t> draws;
};

TEST(SecureRandomNumberGeneratorTest, NonZeroFillerRedrawsEachZeroByteOnItsOwn)
{
    // First draw of 3 gives 00 05 00. Byte 0 is redrawn alone and gets 00, then 07; byte 2 gets
    // 09. That gives 070509 and draws 3, 1, 1, 1.
    ScriptedSource source({0x00, 0x05, 0x00, 0x00, 0x07, 0x09});
    ByteArray filler(3, 0xEE);
    source.GenerateNonZeroBytes(filler);
    EXPECT_EQ("070509", filler.toHex(false));
    EXPECT_EQ((std::vector<size_t>{3, 1, 1, 1}), source.draws);

    // An empty slice still makes one draw of length 0 from the source.
    ScriptedSource quiet({});
    ByteArray_Slice empty;
    quiet.GenerateNonZeroBytes(empty);
    EXPECT_EQ((std::vector<size_t>{0}), quiet.draws);
}

} // namespace
