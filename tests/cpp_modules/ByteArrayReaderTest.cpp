/*
 * Tests ByteArray_Reader, a cursor over a byte buffer. Indexing peeks without moving the cursor,
 * while the read, substring, slice and sub-reader calls consume bytes in big-endian order. Slices
 * point into the reader's own bytes. Any read that needs more bytes than remain throws
 * index_out_of_range carrying the count it needed. After such a throw the position is unchanged,
 * so later reads still work.
 */
#include "cpp_modules/ByteArray.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

namespace {

// Each byte equals its offset, so a slice's pointer and the byte read at any position are easy to
// check.
const ByteArray kData = ByteArray::fromHex("00 01 02 03 04 05 06 07");

TEST(ByteArrayReaderTest, ReadsBigEndianValuesAndRanges)
{
    // Layout: AB is one char, 1234 a short, 89ABCDEF an int, then 61 62 00, 63 00 and finally 7A.
    // After the first three reads the position is 7.
    const ByteArray data = ByteArray::fromHex("AB 1234 89ABCDEF 616200 63 00 7A");
    ByteArray_Reader reader(data);
    EXPECT_EQ(reader[0], 0xAB);
    EXPECT_EQ(reader[1], 0x12);
    EXPECT_EQ(reader.position(), 0u) << "operator[] does not move";
    EXPECT_EQ(reader.readChar(), 0xAB);
    EXPECT_EQ(reader.readNetworkShort(), 0x1234u);
    EXPECT_EQ(reader.readNetworkInt(), 0x89ABCDEFu);
    // Consumes all three bytes 61 62 00 but ends the string at the zero byte.
    EXPECT_EQ(reader.substring(3), "ab");
    // The _okzero variant keeps the zero inside the string, unlike substring.
    EXPECT_EQ(reader.substring_okzero(2), std::string("c\0", 2));
    // The sub-reader takes the last byte and the parent moves past it, so both readers end up at
    // the end.
    ByteArray_Reader sub = reader.getSubReader(1);
    EXPECT_EQ(sub.readChar(), 0x7A);
    EXPECT_TRUE(sub.atEnd());
    EXPECT_TRUE(reader.atEnd());
}

TEST(ByteArrayReaderTest, SlicesViewTheReadersBytes)
{
    ByteArray_Reader reader(kData);
    reader.readChar();
    const ByteArray_constSlice slice = reader.getSlice(3);
    // The slice points into kData's storage at offset 1, right after the char already read.
    EXPECT_EQ(slice.buf, kData.buf + 1);
    EXPECT_EQ(slice.s, 3u);
    EXPECT_EQ(reader.position(), 4u);
    // A zero-length slice is allowed and does not move the reader, so 8 - 4 = 4 bytes remain.
    EXPECT_EQ(reader.getSlice(0).s, 0u);
    EXPECT_EQ(reader.remaining(), 4u);
}

// Every read that needs more than remains throws the count it needed and leaves the position alone, so
// the reader can still be used.
TEST(ByteArrayReaderTest, ShortReadThrowsItsCountAndKeepsPosition)
{
    struct Case {
        const char* name;
        std::function<void(ByteArray_Reader&)> read;
        std::size_t count;
    };
    // Position 7 plus this count wraps in size_t, yet the read must still throw with the full
    // count.
    const std::size_t huge = std::numeric_limits<std::size_t>::max();
    const Case cases[] = {
        {"readNetworkShort", [](ByteArray_Reader& r) { r.readNetworkShort(); }, 2},
        {"readNetworkInt", [](ByteArray_Reader& r) { r.readNetworkInt(); }, 4},
        {"operator[]", [](ByteArray_Reader& r) { r[1]; }, 2},
        {"getSlice", [](ByteArray_Reader& r) { r.getSlice(3); }, 3},
        {"getSlice huge", [](ByteArray_Reader& r) { r.getSlice(huge); }, huge},
        {"getSubReader", [](ByteArray_Reader& r) { r.getSubReader(2); }, 2},
        {"substring", [](ByteArray_Reader& r) { r.substring(5); }, 5},
        {"substring_okzero", [](ByteArray_Reader& r) { r.substring_okzero(2); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteArray_Reader reader(kData);
        reader.getSlice(7); // one byte left
        try {
            c.read(reader);
            ADD_FAILURE() << "no exception";
        } catch (const index_out_of_range& e) {
            EXPECT_EQ(e.count(), c.count);
            // The expected text casts the count to int, the way the message prints it.
            EXPECT_EQ(std::string(e.what()), "Index out of range: " + std::to_string(static_cast<int>(c.count)));
        }
        EXPECT_EQ(reader.position(), 7u);
        EXPECT_EQ(reader.readChar(), 0x07);
        // Reading past the end throws but leaves the position at 8.
        EXPECT_THROW(reader.readChar(), index_out_of_range);
        EXPECT_EQ(reader.position(), 8u);
    }
}

TEST(ByteArrayReaderTest, ThreeBytesHoldOneShortAndOneChar)
{
    const ByteArray data = ByteArray::fromHex("010203");
    ByteArray_Reader reader(data);
    EXPECT_EQ(reader.readNetworkShort(), 0x0102u);
    try {
        reader.readNetworkShort();
        ADD_FAILURE() << "no exception";
    } catch (const index_out_of_range& e) {
        // The message names the two bytes that were needed, not the one that was left.
        EXPECT_STREQ(e.what(), "Index out of range: 2");
    }
    EXPECT_EQ(reader.position(), 2u);
    EXPECT_EQ(reader.readChar(), 0x03);
    EXPECT_TRUE(reader.atEnd());
}

TEST(ByteArrayReaderTest, ZeroTerminatedSubstrings)
{
    const ByteArray data(std::string("ab\0cd", 5));
    ByteArray_Reader reader(data);
    EXPECT_EQ(reader.substring(), "ab");
    EXPECT_EQ(reader.position(), 3u) << "the zero byte is consumed";
    EXPECT_EQ(reader.substring(), "cd");
    EXPECT_TRUE(reader.atEnd());
    // At the end, and on an empty slice, substring yields "" instead of throwing.
    EXPECT_EQ(reader.substring(), "");
    EXPECT_EQ(ByteArray_Reader(ByteArray_constSlice()).substring(), "");
}

} // namespace
