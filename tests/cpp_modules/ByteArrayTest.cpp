/*
 * Tests ByteArray, an owning byte buffer, and its slice and free-function helpers. The capacity
 * cases pin down the growth rule, which sizes exactly on reserve and resize and frees storage on
 * clear and empty assignments. Further tests cover copies and moves, including appends and inserts
 * whose source lies in the buffer itself. They also cover endian writers, hex parsing, unsigned
 * comparison and zero-terminated substrings. The last groups test wrap-around increment,
 * bounds-checked sub-slices, Qt conversions and precondition checks that end the program.
 */
#include "cpp_modules/ByteArray.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

ByteArray bytes(std::initializer_list<unsigned char> values)
{
    const std::vector<unsigned char> v(values);
    // Builds the buffer through the pointer-range constructor.
    return ByteArray(v.data(), v.data() + v.size());
}

// A buffer holding `length` bytes 0, 1, 2, ... in storage of exactly `capacity` bytes.
ByteArray withCapacity(std::size_t length, std::size_t capacity)
{
    ByteArray b;
    b.reserve(capacity);
    for (std::size_t i = 0; i < length; ++i)
        b.push_back(static_cast<unsigned char>(i));
    return b;
}

TEST(ByteArrayTest, GrowthRuleGivesExpectedCapacity)
{
    // Zero-filled bytes; only their count matters to the cases.
    const unsigned char source[100] = {};
    struct Case {
        const char* name;
        std::size_t length, capacity;
        std::function<void(ByteArray&)> grow;
        std::size_t expectedLength, expectedCapacity;
    };
    // Growing past capacity gives the larger of the needed size and twice the old capacity plus
    // 16. Examples: 0 becomes 16; 16 becomes 48; capacity 10 needing 13 becomes 36; needing 108
    // becomes exactly 108. Reserve and resize grow to the exact size. Clear, resize(0) and
    // assigning an empty range free the storage. Erase, resize_noinit(0) and a zero fill keep it.
    const Case cases[] = {
        {"push_back on empty", 0, 0, [](ByteArray& b) { b.push_back(1); }, 1, 16},
        {"push_back on full", 16, 16, [](ByteArray& b) { b.push_back(1); }, 17, 48},
        {"push_back with room", 3, 10, [](ByteArray& b) { b.push_back(1); }, 4, 10},
        {"append within doubling", 8, 10, [&](ByteArray& b) { b.append(source, source + 5); }, 13, 36},
        {"append beyond doubling", 8, 10, [&](ByteArray& b) { b.append(source, source + 100); }, 108, 108},
        {"append that fits", 4, 10, [&](ByteArray& b) { b.append(source, source + 6); }, 10, 10},
        {"append nothing to empty", 0, 0, [&](ByteArray& b) { b.append(source, source); }, 0, 0},
        {"network short on empty", 0, 0, [](ByteArray& b) { b.appendNetworkShort(7); }, 2, 16},
        {"network int short of room", 14, 16, [](ByteArray& b) { b.appendNetworkInt(7); }, 18, 48},
        {"insert fill", 8, 10, [](ByteArray& b) { b.insert(b.begin(), 5, 0xAA); }, 13, 36},
        {"insert range", 8, 10, [&](ByteArray& b) { b.insert(b.end(), source, source + 100); }, 108, 108},
        {"reserve is exact", 2, 2, [](ByteArray& b) { b.reserve(5); }, 2, 5},
        {"reserve never shrinks", 2, 8, [](ByteArray& b) { b.reserve(3); }, 2, 8},
        {"resize grows exactly", 2, 2, [](ByteArray& b) { b.resize(5); }, 5, 5},
        {"resize shrink keeps", 5, 5, [](ByteArray& b) { b.resize(2); }, 2, 5},
        {"resize 0 frees", 5, 5, [](ByteArray& b) { b.resize(0); }, 0, 0},
        {"resize_noinit 0 keeps", 5, 5, [](ByteArray& b) { b.resize_noinit(0); }, 0, 5},
        {"assign range exact", 2, 3, [&](ByteArray& b) { b.assign(source, source + 7); }, 7, 7},
        {"assign range fits", 2, 9, [&](ByteArray& b) { b.assign(source, source + 7); }, 7, 9},
        {"assign empty range frees", 2, 9, [&](ByteArray& b) { b.assign(source, source); }, 0, 0},
        {"assign fill exact", 2, 3, [](ByteArray& b) { b.assign(std::size_t{6}, 1); }, 6, 6},
        {"assign fill 0 keeps", 2, 3, [](ByteArray& b) { b.assign(std::size_t{0}, 1); }, 0, 3},
        {"erase keeps capacity", 6, 9, [](ByteArray& b) { b.erase(b.begin(), b.begin() + 4); }, 2, 9},
        {"clear frees", 6, 9, [](ByteArray& b) { b.clear(); }, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteArray b = withCapacity(c.length, c.capacity);
        ASSERT_EQ(b.capacity(), c.capacity);
        c.grow(b);
        EXPECT_EQ(b.size(), c.expectedLength);
        EXPECT_EQ(b.capacity(), c.expectedCapacity);
        // A buffer holds storage exactly when its capacity is nonzero.
        EXPECT_EQ(b.buf == nullptr, c.expectedCapacity == 0);
    }
}

TEST(ByteArrayTest, GrowingKeepsContentsAndZeroFillsResize)
{
    ByteArray b = bytes({1, 2});
    // The three new bytes are zeroed.
    b.resize(5);
    EXPECT_EQ(b, bytes({1, 2, 0, 0, 0}));
    b.resize(1);
    b.resize_noinit(3); // the old bytes are still in the kept storage
    EXPECT_EQ(b, bytes({1, 2, 0}));
    b.reserve(100);
    EXPECT_EQ(b, bytes({1, 2, 0}));
}

TEST(ByteArrayTest, EmptyBufferOwnsNothing)
{
    // A zero count with a fill value still allocates nothing.
    const ByteArray empty(0, 0x55);
    EXPECT_EQ(empty.buf, nullptr);
    EXPECT_EQ(empty.s, 0u);
    EXPECT_EQ(empty.capacity(), 0u);
    EXPECT_EQ(empty.toHex(true), "");
    EXPECT_EQ(ByteArray(std::string()).capacity(), 0u);
    EXPECT_EQ(ByteArray(ByteArray_constSlice()).capacity(), 0u);
}

TEST(ByteArrayTest, AppendsAndInsertsFromItsOwnBytes)
{
    // Growth moves the storage under the source range; each step must still copy the old bytes.
    ByteArray b(std::string("abc"));
    // Three bytes appended to themselves become six.
    b.append(b.begin(), b.end());
    EXPECT_EQ(b.asString(), "abcabc");
    b.append(b.begin() + 1, b.begin() + 3);
    EXPECT_EQ(b.asString(), "abcabcbc");
    // Each pass doubles the size, from 8 to 128 = 8 × 16, and the front keeps the pattern.
    for (int i = 0; i < 4; ++i)
        b.append(b.begin(), b.end());
    EXPECT_EQ(b.size(), 8u * 16);
    EXPECT_EQ(b.asString().substr(0, 16), "abcabcbcabcabcbc");

    ByteArray c(std::string("abcd"));
    // Inserting "cd" at offset 1 gives "a" + "cd" + "bcd".
    c.insert(c.begin() + 1, c.begin() + 2, c.end()); // source also moves with the tail
    EXPECT_EQ(c.asString(), "acdbcd");

    ByteArray d(std::string("abcdef"));
    d.assign(d.begin() + 2, d.end()); // overlapping source
    EXPECT_EQ(d.asString(), "cdef");
    const ByteArray& alias = d;
    // Assigning a buffer to itself leaves its value intact.
    d = alias;
    EXPECT_EQ(d.asString(), "cdef");
}

TEST(ByteArrayTest, CopiesAreDeep)
{
    ByteArray original(std::string("xyz"));
    ByteArray copy(original);
    ByteArray assigned;
    assigned = original;
    original[0] = 'q';
    EXPECT_EQ(copy.asString(), "xyz");
    EXPECT_EQ(assigned.asString(), "xyz");
    // A copy gets exactly the source's size as capacity.
    EXPECT_EQ(copy.capacity(), 3u);

    ByteArray moved(std::move(original));
    EXPECT_EQ(moved.asString(), "qyz");
    // The moved-from buffer gives up its storage.
    EXPECT_EQ(original.capacity(), 0u); // NOLINT(bugprone-use-after-move): moved-from is empty
    copy.swap(moved);
    EXPECT_EQ(copy.asString(), "qyz");
    EXPECT_EQ(moved.asString(), "xyz");
}

TEST(ByteArrayTest, InsertsAndErases)
{
    ByteArray b(std::string("ace"));
    b.insert(b.begin() + 1, 'b');
    b.insert(b.begin() + 3, std::size_t{1}, 'd');
    const std::string tail = "fg";
    // These calls cover inserting one byte, a fill count and a range, giving "abcdefg".
    b.insert(b.end(), reinterpret_cast<const unsigned char*>(tail.data()),
             reinterpret_cast<const unsigned char*>(tail.data()) + 2);
    EXPECT_EQ(b.asString(), "abcdefg");
    // Erasing [1,3) removes 'b' and 'c'.
    b.erase(b.begin() + 1, b.begin() + 3);
    EXPECT_EQ(b.asString(), "adefg");
    b.erase(b.end() - 1);
    b.erase(b.begin());
    EXPECT_EQ(b.asString(), "def");
    b.pop_back();
    EXPECT_EQ(b.asString(), "de");

    ByteArray empty;
    // Inserting at begin() of a buffer with no storage works.
    empty.insert(empty.begin(), 'x');
    EXPECT_EQ(empty.asString(), "x");
}

TEST(ByteArrayTest, WritesBigAndLittleEndianIntegers)
{
    ByteArray b;
    // Only the low 16 bits of 65537 are written, giving 00 01. The int keeps only its low 32 bits,
    // 55667788. appendLendianInt writes 258 as 02 01 00 00.
    b.appendNetworkShort(65537);
    b.appendNetworkInt(0x1122334455667788ul);
    appendLendianInt(b, 258);
    EXPECT_EQ(b.toHex(true), "0001" "55667788" "02010000");
    EXPECT_EQ(readLendianInt(b, 6), 258u);
    // Bytes 55 66 77 88 read little-endian give 0x88776655.
    EXPECT_EQ(readLendianInt(b, 2), 0x88776655u);

    // The write calls overwrite in place without changing the size. toHex(false) prints lower
    // case.
    b.writeNetworkShort(0, 0xABCD);
    b.writeNetworkInt(6, 0xDEADBEEF);
    EXPECT_EQ(b.toHex(false), "abcd" "55667788" "deadbeef");
}

TEST(ByteArrayTest, HexTextConversions)
{
    EXPECT_EQ(bytes({0x0A, 0xFF}).toHex(true), "0AFF");
    EXPECT_EQ(bytes({0x0A, 0xFF}).toHex(false), "0aff");

    struct Case {
        std::string text;
        std::string expectedHex; // upper case, or empty when an error is expected
        std::string error;
    };
    // Space, tab and newline may sit between pairs but not inside one, so "0 a" fails as a non-hex
    // char. Carriage return is not skipped. A leftover odd digit reports the pairs error.
    const Case cases[] = {
        {"", "", ""},
        {" 0a\tFF\n", "0AFF", ""},
        {"aBcD", "ABCD", ""},
        {"00 11\n\n22", "001122", ""},
        {"abc", "", "hex digits should come in pairs"},
        {"0a ", "0A", ""},
        {"0a 1", "", "hex digits should come in pairs"},
        {"0g", "", "non-hex char found"},
        {"0 a", "", "non-hex char found"},
        {"0a\r\n", "", "non-hex char found"},
        {"0x0a", "", "non-hex char found"},
        {std::string("0a\0" "0b", 5), "", "non-hex char found"}, // NUL is a character, not an end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("text: \"" + c.text + "\"");
        if (c.error.empty()) {
            EXPECT_EQ(ByteArray::fromHex(c.text).toHex(true), c.expectedHex);
            continue;
        }
        try {
            ByteArray::fromHex(c.text);
            ADD_FAILURE() << "no exception";
        } catch (const bad_parameter& e) {
            EXPECT_STREQ(e.what(), c.error.c_str());
        }
    }
}

TEST(ByteArrayTest, FailedHexDecodeKeepsPairsBeforeTheFault)
{
    ByteArray b(std::string("old contents"));
    // On failure the old contents are gone and the pairs decoded before the bad char stay.
    EXPECT_THROW(b.assignFromHex("0102zz"), bad_parameter);
    EXPECT_EQ(b, bytes({1, 2}));
    // assignFromHex returns the buffer itself.
    EXPECT_EQ(&b.assignFromHex("ff"), &b);
    EXPECT_EQ(b, bytes({0xFF}));
}

TEST(ByteArraySliceTest, ComparesByContents)
{
    const ByteArray a = bytes({1, 2});
    const ByteArray longer = bytes({1, 2, 0});
    const ByteArray two = bytes({2});
    const ByteArray high = bytes({0x80});
    const ByteArray low = bytes({0x7F});
    const ByteArray_constSlice empty;
    const unsigned char other[1] = {0};

    // Comparison is lexicographic on unsigned bytes, and a proper prefix sorts first.
    EXPECT_TRUE(a == bytes({1, 2}));
    EXPECT_FALSE(a == longer);
    EXPECT_TRUE(empty == ByteArray_constSlice(other, 0)); // pointers are not compared
    EXPECT_TRUE(a < longer);
    EXPECT_FALSE(longer < a);
    EXPECT_FALSE(two < a);
    EXPECT_TRUE(a < two);
    EXPECT_TRUE(low < high); // bytes compare unsigned
    EXPECT_FALSE(empty < empty);
    EXPECT_FALSE(a < a);
    EXPECT_TRUE(empty < a);
}

TEST(ByteArraySliceTest, Substrings)
{
    const ByteArray b(std::string("ab\0cd", 5));
    // substring(start, max) stops at a zero byte and clamps to the end, even for SIZE_MAX. A start
    // at or past the end gives "".
    EXPECT_EQ(b.substring(0, 5), "ab");
    EXPECT_EQ(b.substring(3, 100), "cd");
    EXPECT_EQ(b.substring(3, std::numeric_limits<std::size_t>::max()), "cd");
    EXPECT_EQ(b.substring(1, 1), "b");
    EXPECT_EQ(b.substring(5, 1), "");
    EXPECT_EQ(b.substring(9, 1), "");
    EXPECT_EQ(b.asString(), std::string("ab\0cd", 5));
}

TEST(ByteArraySliceTest, IncrementAndDecrementWrap)
{
    struct Case {
        std::string before;
        std::string afterInc;
        std::string afterDec;
    };
    // The bytes form one big-endian unsigned number that wraps at its width. The carry runs
    // through 00FF to 0100, and an empty buffer is left alone.
    const Case cases[] = {
        {"FFFF", "0000", "FFFE"},
        {"0100", "0101", "00FF"},
        {"0000", "0001", "FFFF"},
        {"00FF", "0100", "00FE"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        ByteArray inc = ByteArray::fromHex(c.before);
        inc.incBigEndian();
        EXPECT_EQ(inc.toHex(true), c.afterInc);
        ByteArray dec = ByteArray::fromHex(c.before);
        dec.decBigEndian();
        EXPECT_EQ(dec.toHex(true), c.afterDec);
    }
}

TEST(ByteArrayFunctionsTest, SubSlices)
{
    const ByteArray b = bytes({1, 2, 3, 4});
    // The single-argument form runs to the end, and start == size gives an empty slice.
    EXPECT_EQ(subSlice(b, 1), bytes({2, 3, 4}));
    EXPECT_EQ(subSlice(b, 4).size(), 0u);
    EXPECT_EQ(subSlice(b, 1, 2), bytes({2, 3}));
    EXPECT_EQ(subSlice(b, 4, 0).size(), 0u);
    // start + length past the size throws. This includes SIZE_MAX, where the sum would wrap.
    for (std::size_t length : {std::size_t{3}, std::numeric_limits<std::size_t>::max()}) {
        try {
            subSlice(b, 2, length);
            ADD_FAILURE() << "no exception for length " << length;
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "ByteArray too short");
        }
    }
    // A start beyond the size throws even with length 0.
    EXPECT_THROW(subSlice(b, 5, 0), std::out_of_range);
}

TEST(ByteArrayFunctionsTest, ConvertsQtTypes)
{
    const QByteArray qt("a\0b", 3);
    // The view shares the QByteArray's data pointer rather than copying it.
    const ByteArray_constSlice view = convert(qt);
    EXPECT_EQ(view.buf, reinterpret_cast<const unsigned char*>(qt.constData()));
    EXPECT_EQ(view.asString(), std::string("a\0b", 3));
    EXPECT_EQ(convert(view), qt);
    EXPECT_TRUE(convert(ByteArray_constSlice()).isEmpty());

    ByteArray b(std::string("x"));
    appendQStringAsUtf8(b, QString::fromUtf8("\xC3\xA6\xC3\xB8"));
    // A null QString appends nothing.
    appendQStringAsUtf8(b, QString());
    EXPECT_EQ(b.asString(), "x\xC3\xA6\xC3\xB8");
}

// Preconditions are checked in every build type and name the violated condition.
TEST(ByteArrayDeathTest, ViolatedPreconditionStopsTheProgram)
{
    // The threadsafe style re-executes the test binary for each death statement instead of forking
    // the current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ByteArray b = bytes({1, 2, 3});
    // Index 3 in a three-byte buffer; the regex matches the failed condition text.
    EXPECT_DEATH(b[3] = 0, "index<s");
    // index + 4 wraps in size_t here, yet the condition must still fail.
    EXPECT_DEATH(b.writeNetworkInt(std::numeric_limits<std::size_t>::max() - 1, 0), "index\\+4<=s");
    // A little-endian int needs four bytes but only three exist.
    EXPECT_DEATH(readLendianInt(b, 0), "index<s");
}

} // namespace
