/*
 * Tests the qoz text helpers: whitespace stripping, mapping backslashes to slashes, ASCII-only
 * case changes, escaping and quoting, and joining and splitting with a limit on the number of
 * splits.
 */
#include "cpp_modules/TextUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TextUtilTest, StripsAndMaps)
{
    EXPECT_EQ(qoz::strip(" \t\r\n\fa b\f\n\r\t "), "a b");
    EXPECT_EQ(qoz::strip(" \t\n"), "");
    EXPECT_EQ(qoz::strip(""), "");
    EXPECT_EQ(qoz::strip("\va\v"), "\va\v") << "vertical tab is not stripped";
    EXPECT_EQ(qoz::forward_slashes("a\\b\\\\c"), "a/b//c");
    // Bytes above 0x7F are left as they are in both directions, so case mapping touches ASCII
    // letters only.
    EXPECT_EQ(qoz::tolower("AbC-1\xC4"), "abc-1\xC4");
    EXPECT_EQ(qoz::toupper("aBc-1\xE4"), "ABC-1\xE4");
}

TEST(TextUtilTest, QuotesAndJoins)
{
    EXPECT_EQ(qoz::quote(R"(say "hi" \o/)"), R"(say \"hi\" \\o/)");
    EXPECT_EQ(qoz::format_string(R"(a"b)"), R"("a\"b")");
    EXPECT_EQ(qoz::format_string(""), R"("")");
    EXPECT_EQ(qoz::join(", ", {}), "");
    EXPECT_EQ(qoz::join(", ", {"one"}), "one");
    // An empty piece still gets a separator on each side.
    EXPECT_EQ(qoz::join(", ", {"a", "", "c"}), "a, , c");
}

TEST(TextUtilTest, Splits)
{
    using Pieces = std::vector<std::string>;
    struct Case {
        std::string text;
        int maximum;
        Pieces expected;
    };
    // The maximum counts splits, not pieces. A maximum of 1 gives two pieces, with the rest of the
    // text left unsplit. A maximum of 0 gives the whole text. A value of -1, or any value above
    // the number of commas, splits at every comma. Empty text still gives one empty piece.
    const Case cases[] = {
        {"a,b,,c", -1, {"a", "b", "", "c"}},
        {"a,b,,c", 1, {"a", "b,,c"}},
        {"a,b,,c", 0, {"a,b,,c"}},
        {"a,b,,c", 9, {"a", "b", "", "c"}},
        {"", -1, {""}},
        {",", -1, {"", ""}},
        {"abc", -1, {"abc"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qoz::split(',', c.text, c.maximum), c.expected) << c.text << " max " << c.maximum;
}

} // namespace
