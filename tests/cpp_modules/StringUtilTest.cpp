/*
 * Tests the free string helpers: formatting numbers, text and pointers through tostring, bounded
 * writing with sprintf_s, hex encoding and decoding, and strict decimal parsing. Failing calls are
 * checked by the exact what() text of the bad_parameter they throw, as collected by thrownMessage.
 * A reworded message therefore fails these tests just as a wrong value does.
 */
#include "cpp_modules/StringUtil.h"

#include "cpp_modules/root_exception.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Runs the callable and returns the what() text of any bad_parameter it throws. A call that
// wrongly succeeds returns "(no exception)", so it shows up as a mismatched message. Other
// exception types are not caught here and escape to the test.
template <typename Function>
std::string thrownMessage(Function function)
{
    try {
        function();
    } catch (const bad_parameter& e) {
        return e.what();
    }
    return "(no exception)";
}

TEST(StringUtilTest, FormatsNumbersAndPointers)
{
    EXPECT_EQ(tostring(-5L), "-5");
    EXPECT_EQ(tostring(4294967295UL), "4294967295");
    EXPECT_EQ(tostring(LONG_MIN), std::to_string(LONG_MIN));
    EXPECT_EQ(tostring(ULONG_MAX), std::to_string(ULONG_MAX));
    EXPECT_EQ(tostring(-7), "-7");
    EXPECT_EQ(tostring(7u), "7");
    EXPECT_EQ(tostring(LLONG_MIN), std::to_string(LLONG_MIN));
    EXPECT_EQ(tostring(0.1), "0.1");
    // One third must print with 16 significant digits; a six-digit default format would give
    // 0.333333 and fail.
    EXPECT_EQ(tostring(1.0 / 3), "0.3333333333333333");
    EXPECT_EQ(tostring(-1e300), "-1e+300");
    EXPECT_EQ(tostring("text"), "text");

    char expected[64];
    // The expected text puts a literal 0x before the same %p conversion, so the check holds
    // whatever %p itself prints on this platform.
    std::snprintf(expected, sizeof expected, "0x%p", static_cast<const void*>(&expected));
    EXPECT_EQ(tostring(static_cast<const void*>(&expected)), expected);
}

TEST(StringUtilTest, SprintfStopsAtTheBufferSize)
{
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    // With a size of 4, three characters and the terminator are written. The return value is still
    // the full length 6 that the text needs. The x left at index 4 shows that nothing is written
    // past the limit.
    EXPECT_EQ(sprintf_s(buffer, 4, "%s", "abcdef"), 6);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(buffer[4], 'x');
}

TEST(StringUtilTest, ByteAndIntegerToHex)
{
    EXPECT_EQ(byteToHex(0), "00");
    EXPECT_EQ(byteToHex(0x0A), "0A");
    EXPECT_EQ(byteToHex(0xFF), "FF");
    // intToHex pads to an even digit count, so 256 needs three digits and comes out as 0100.
    // Negative values print as their 32-bit two's complement, so -1 gives FFFFFFFF.
    const std::pair<int, const char*> cases[] = {
        {0, "00"}, {48, "30"}, {255, "FF"}, {256, "0100"}, {8065, "1F81"},
        {0x10000, "010000"}, {INT_MAX, "7FFFFFFF"}, {-1, "FFFFFFFF"}, {INT_MIN, "80000000"},
    };
    for (const auto& [value, hex] : cases)
        EXPECT_EQ(intToHex(value), hex) << value;
}

TEST(StringUtilTest, ParsesHex)
{
    EXPECT_EQ(hexchartoint('0'), 0);
    EXPECT_EQ(hexchartoint('f'), 15);
    EXPECT_EQ(hexchartoint('A'), 10);
    EXPECT_EQ(hextoint(""), 0);
    EXPECT_EQ(hextoint("7fffffff"), 2147483647);
    EXPECT_EQ(hextoint("ffffffff"), -1);
    EXPECT_EQ(hextoint("1F81"), 8065);

    // Nine digits are refused as too large, while eight digits such as ffffffff wrap to -1 instead
    // of being refused.
    EXPECT_EQ(thrownMessage([] { hextoint("123456789"); }), "Hex string is too large");
    EXPECT_EQ(thrownMessage([] { hextoint("1g"); }), "Non-hex char found");
    // Spaces, a sign and a 0x prefix are all refused, so callers must strip them first.
    for (const char* text : {" 1", "-1", "0x1", "1 "})
        EXPECT_EQ(thrownMessage([text] { hextoint(text); }), "Non-hex char found") << text;
    EXPECT_EQ(thrownMessage([] { hexchartoint('\xC1'); }), "Non-hex char found");

    // An empty string counts as hex. Case must be uniform: all lower or all upper, never mixed.
    EXPECT_TRUE(lookslikehex(""));
    EXPECT_TRUE(lookslikehex("0a1b"));
    EXPECT_TRUE(lookslikehex("0A1B"));
    EXPECT_FALSE(lookslikehex("0a1B"));
    EXPECT_FALSE(lookslikehex("0g"));
}

TEST(StringUtilTest, ParsesDecimalIntegers)
{
    // Parsing stops at the first non-digit, so 12ab gives 12. Text that does not start with a
    // digit, or that goes past INT_MAX, throws with the text in the message.
    EXPECT_EQ(toint("12ab"), 12);
    EXPECT_EQ(toint("0"), 0);
    EXPECT_EQ(toint("2147483647"), INT_MAX);
    for (const std::string text : {"-3", "", " 1", "+1", "a1", "2147483648", "99999999999999999999"})
        EXPECT_EQ(thrownMessage([&text] { toint(text); }), "Not an integer: " + text) << text;
}

} // namespace
