/*
 * Tests asn1::Asn1Reader over DER buffers written as hex. A reader is built over a buffer and an
 * optional start offset; its positions and sub-slices are absolute indices into that buffer. A
 * sub-reader from CheckTagAndGetSubReader is limited to its element's contents, while the outer
 * reader moves past the element. Running off the data, or a size or tag width beyond what the
 * reader handles, throws std::out_of_range. A wrong tag or leftover bytes throws
 * asn1::parse_error, and each error has an exact message.
 */
#include "Asn1/Asn1Reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

using asn1::Asn1Reader;

std::string hex(const ByteArray_constSlice& slice)
{
    // Upper-case hex, the form every expected string in these tests uses.
    return slice.toHex(true);
}

TEST(Asn1Reader, WalksSequenceWithSubReader)
{
    const ByteArray der = ByteArray::fromHex("3003020105");
    Asn1Reader reader(der);
    // Tag 30 and length 03 take two bytes, so the sub-reader starts at 2 and ends at 5. The outer
    // reader jumps to 5, past the three content bytes.
    Asn1Reader sequence = reader.CheckTagAndGetSubReader(0x30);
    EXPECT_EQ(2u, sequence.Position());
    EXPECT_EQ(5u, reader.Position());
    // Inside, 02 01 05 gives the INTEGER's single content byte, 05.
    EXPECT_EQ("05", hex(sequence.GetBytes(0x02)));
    EXPECT_NO_THROW(sequence.CheckEnd());
    EXPECT_NO_THROW(reader.CheckEnd());
    // Sub-slices use absolute indices into the whole buffer.
    EXPECT_EQ("020105", hex(sequence.getSubSlice(2, 5)));
}

TEST(Asn1Reader, EncodedValueKeepsTagAndLength)
{
    const ByteArray der = ByteArray::fromHex("3003020105");
    Asn1Reader reader(der);
    // The whole element comes back with its header, and the reader stands after it.
    EXPECT_EQ("3003020105", hex(reader.GetEncodedValue(0x30)));
    EXPECT_TRUE(reader.IsEnd());
}

TEST(Asn1Reader, LongFormLengthsNeedNotBeMinimal)
{
    // The same five-byte value, with its length in short form and in long form with one, two and
    // three length octets. The reader does not insist on the shortest form.
    for (const char* input : {"0405AABBCCDDEE", "048105AABBCCDDEE", "04820005AABBCCDDEE", "0483000005AABBCCDDEE"}) {
        const ByteArray der = ByteArray::fromHex(input);
        Asn1Reader reader(der);
        EXPECT_EQ("AABBCCDDEE", hex(reader.GetBytes(0x04))) << input;
        EXPECT_TRUE(reader.IsEnd()) << input;
    }
}

TEST(Asn1Reader, ThreeOctetLengthReadsLargeValue)
{
    // Header 04 83 01 00 00 gives length 0x010000, which is 65536. The resize appends that many
    // zero bytes after the five-byte header, so the value exactly fills the buffer.
    ByteArray der = ByteArray::fromHex("04830100 00");
    der.resize(der.size() + 0x10000);
    Asn1Reader reader(der);
    EXPECT_EQ(0x10000u, reader.GetBytes(0x04).size());
    EXPECT_TRUE(reader.IsEnd());
}

TEST(Asn1Reader, TwoOctetTags)
{
    const ByteArray der = ByteArray::fromHex("1F2101FF");
    Asn1Reader reader(der);
    EXPECT_TRUE(reader.PeekTag(0x1F21));
    EXPECT_FALSE(reader.PeekTag(0x1F22));
    // The two tag bytes come back as one number, 0x1F21; then 01 is the length and FF the value.
    EXPECT_EQ(0x1F21, reader.ReadTag());
    EXPECT_EQ("FF", hex(reader.ReadValue()));

    Asn1Reader checked(der);
    EXPECT_NO_THROW(checked.CheckTag(0x1F21));
}

TEST(Asn1Reader, PeekNeverConsumesAndAnswersFalseAtTheEnd)
{
    // A0 00 is a tag with zero length, so after ReadTag and SkipElement the reader is at 2, the
    // end.
    const ByteArray der = ByteArray::fromHex("A000");
    Asn1Reader reader(der);
    EXPECT_TRUE(reader.PeekTag(0xA0));
    EXPECT_EQ(0xA0, reader.PeekByte(0));
    // Neither PeekTag nor PeekByte moved the reader.
    EXPECT_EQ(0u, reader.Position());
    reader.ReadTag();
    reader.SkipElement();
    // At the end, peeking answers false for one- and two-byte tags alike, but asking about a tag
    // wider than two bytes still throws.
    EXPECT_FALSE(reader.PeekTag(0xA0));
    EXPECT_FALSE(reader.PeekTag(0x1F21));
    EXPECT_THROW(reader.PeekTag(0x10000), std::out_of_range);
}

TEST(Asn1Reader, WrongTagNamesBothTagsAndPosition)
{
    const ByteArray der = ByteArray::fromHex("3003020105");
    Asn1Reader reader(der);
    try {
        reader.CheckTag(0x31);
        FAIL() << "no exception";
    } catch (const asn1::parse_error& e) {
        EXPECT_STREQ("Expected tag 31 but got tag 30 at position 0", e.what());
    }

    // This reader starts at offset 2. The expected tag has two bytes, so two bytes, 02 and 01, are
    // read and reported as 0201.
    Asn1Reader two(der, 2);
    try {
        two.CheckTag(0x1F21);
        FAIL() << "no exception";
    } catch (const asn1::parse_error& e) {
        EXPECT_STREQ("Expected tag 1F21 but got tag 0201 at position 2", e.what());
    }
}

TEST(Asn1Reader, LengthPastWindowFailsAfterConsumingHeader)
{
    const ByteArray der = ByteArray::fromHex("3005020105");
    Asn1Reader reader(der);
    try {
        reader.CheckTagAndGetSubReader(0x30);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ("Unexpected end of data", e.what());
    }
    // The tag and length were consumed before the length was checked against the data, so the
    // reader stands at 2, not 0.
    EXPECT_EQ(2u, reader.Position());
}

TEST(Asn1Reader, SubReaderCannotReadPastItsWindow)
{
    // The inner INTEGER claims 3 bytes; the SEQUENCE holds only 3 in all, though the buffer has more.
    const ByteArray der = ByteArray::fromHex("300302030102 03");
    Asn1Reader reader(der);
    Asn1Reader sequence = reader.CheckTagAndGetSubReader(0x30);
    EXPECT_THROW(sequence.GetBytes(0x02), std::out_of_range);
    // The window is bytes 2 to 5. An end of 6 lies past it, and a start of 4 after an end of 3 is
    // refused the same way.
    EXPECT_THROW(sequence.getSubSlice(2, 6), std::out_of_range);
    EXPECT_THROW(sequence.getSubSlice(4, 3), std::out_of_range);
}

// One malformed input. name labels failures, hex is the input, read is the call expected to throw,
// and message is the exact what() text.
struct MalformedCase {
    const char* name;
    const char* hex;
    std::function<void(Asn1Reader&)> read;
    const char* message;
    bool parseError; // else std::out_of_range
};

// Length limits, traced: 84 asks for four length octets and FF for 127, and both are refused with
// the 2^24 message. 83 FF FF FF gives 16777215, which is within the limit, so the only failure is
// the missing data, whether the value is read or skipped. A second tag byte of 81 has its high bit
// set, so the tag would run on and is refused. Peeking at the largest size_t offset is reported as
// end of data too.
const MalformedCase kMalformed[] = {
    {"empty input", "", [](Asn1Reader& r) { r.ReadTag(); }, "Unexpected end of data", false},
    {"tag without length", "30", [](Asn1Reader& r) { r.CheckTagAndGetSubReader(0x30); }, "Unexpected end of data", false},
    {"truncated value", "040401", [](Asn1Reader& r) { r.GetBytes(0x04); }, "Unexpected end of data", false},
    {"truncated long length", "0482FF", [](Asn1Reader& r) { r.GetBytes(0x04); }, "Unexpected end of data", false},
    {"indefinite length", "308000", [](Asn1Reader& r) { r.CheckTagAndGetSubReader(0x30); },
     "Indefinite length encoding is not supported", false},
    {"four length octets", "048400000001AA", [](Asn1Reader& r) { r.GetBytes(0x04); },
     "Data sizes above 2^24 are not supported", false},
    {"length octet FF", "04FF", [](Asn1Reader& r) { r.GetBytes(0x04); }, "Data sizes above 2^24 are not supported", false},
    {"huge length", "0483FFFFFF00", [](Asn1Reader& r) { r.GetBytes(0x04); }, "Unexpected end of data", false},
    {"huge length skipped", "0483FFFFFF00", [](Asn1Reader& r) { r.ReadTag(); r.SkipElement(); },
     "Unexpected end of data", false},
    {"three-octet tag", "1F8101", [](Asn1Reader& r) { r.ReadTag(); }, "Only one- and two-byte tags are supported", false},
    {"two-octet tag cut", "1F", [](Asn1Reader& r) { r.ReadTag(); }, "Unexpected end of data", false},
    {"expected two-octet tag, one byte left", "1F", [](Asn1Reader& r) { r.CheckTag(0x1F21); },
     "Unexpected end of data", false},
    {"asking for a three-octet tag", "1F2100", [](Asn1Reader& r) { r.CheckTag(0x10000); },
     "Only one- and two-byte tags are supported", false},
    {"wrong tag", "310100", [](Asn1Reader& r) { r.CheckTag(0x30); }, "Expected tag 30 but got tag 31 at position 0", true},
    {"trailing byte", "30020500FF", [](Asn1Reader& r) { r.GetEncodedValue(0x30); r.CheckEnd(); },
     "Expected end of data", true},
    {"left over inside sequence", "3003050000", [](Asn1Reader& r) {
         Asn1Reader s = r.CheckTagAndGetSubReader(0x30);
         s.GetBytes(0x05);
         s.CheckEnd();
     }, "Expected end of data", true},
    {"peek far past the end", "00", [](Asn1Reader& r) { r.PeekByte(static_cast<size_t>(-1)); },
     "Unexpected end of data", false},
};

TEST(Asn1Reader, MalformedInputIsRefusedWithItsError)
{
    // ADD_FAILURE, unlike FAIL, does not return, so every case runs even after one fails. Which
    // catch runs shows the exception type that was thrown.
    for (const MalformedCase& c : kMalformed) {
        const ByteArray der = ByteArray::fromHex(c.hex);
        Asn1Reader reader(der);
        try {
            c.read(reader);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const asn1::parse_error& e) {
            EXPECT_TRUE(c.parseError) << c.name;
            EXPECT_STREQ(c.message, e.what()) << c.name;
        } catch (const std::out_of_range& e) {
            EXPECT_FALSE(c.parseError) << c.name;
            EXPECT_STREQ(c.message, e.what()) << c.name;
        }
    }
}

TEST(Asn1Reader, StartBeyondTheDataIsRefused)
{
    const ByteArray der = ByteArray::fromHex("0000");
    // A start equal to the size is allowed and gives an empty reader; one past it throws.
    EXPECT_NO_THROW(Asn1Reader(der, 2));
    EXPECT_THROW(Asn1Reader(der, 3), std::out_of_range);
}

} // namespace
