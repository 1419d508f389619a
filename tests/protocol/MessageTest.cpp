/*
 * Exercises Message parsing and MessageBuilder serialisation against hand-written bytes. A message
 * is four header bytes giving the type, followed by one DER SEQUENCE of context-tagged elements.
 * Each constructed element wraps exactly one inner element, and the accessors return that inner
 * element's contents. Builds are parsed back to check round trips, and malformed input must fail
 * with a specific exception type and text. The last test drives the Asn1Object length and tag
 * limits directly.
 */
#include "Asn1/Asn1Object.h"
#include "Asn1/Asn1ParseError.h"
#include "ProtocolTestSupport.h"
#include "protocol/Message.h"
#include "protocol/MessageBuilder.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using protocoltest::expectThrowWithText;
using protocoltest::hex;
using protocoltest::hexOf;

TEST(Message, ParsesTypeAndElements)
{
    // Header 68000000 gives type 0x68; 3005 is the SEQUENCE, A003 the tagged element, and 020105
    // an INTEGER holding 05.
    const ByteArray data = hex("68000000 3005 A003020105");
    const Message message = Message::Parse(data);
    EXPECT_EQ(0x68u, message.type());
    EXPECT_EQ(1u, message.size());
    EXPECT_EQ(5u, message.getShortInt(0xA0));
    EXPECT_EQ("05", hexOf(message.getSingleValue(0xA0)));
    EXPECT_FALSE(message.hasValue(0xA1));
}

TEST(Message, EmptySequenceHasNoElements)
{
    const ByteArray data = hex("65000000 3000");
    const Message message = Message::Parse(data);
    EXPECT_EQ(0x65u, message.type());
    EXPECT_EQ(0u, message.size());
    for (int tag = 0xA0; tag <= 0xBB; ++tag)
        EXPECT_FALSE(message.hasValue(tag));
}

TEST(Message, RepeatedTagKeepsArrivalOrderAndFirstWins)
{
    // Both elements use tag A1: size counts both of them, while a lookup returns the first, whose
    // value is 2.
    const ByteArray data = hex("6E000000 300A A103020102 A103020101");
    const Message message = Message::Parse(data);
    EXPECT_EQ(2u, message.size());
    EXPECT_EQ(2u, message.getShortInt(0xA1));
}

TEST(Message, KeepsTopLevelPrimitiveElementAndInnerSequenceContents)
{
    // Tag 81 is primitive, so its byte 07 is kept as it stands; A5 wraps a SEQUENCE of two
    // elements.
    const ByteArray data = hex("6A000000 300D 810107 A508 3006 020101 040100");
    const Message message = Message::Parse(data);
    EXPECT_EQ("07", hexOf(message.getSingleValue(0x81)));
    // The inner element's contents only: the elements of the inner SEQUENCE.
    EXPECT_EQ("020101040100", hexOf(message.getSingleValue(0xA5)));
    EXPECT_EQ(2, message.getSequenceCount(0xA5));
}

TEST(Message, RefusesMalformedInput)
{
    struct Case {
        const char* name;
        const char* bytes;
        const char* text;
        bool parseError; // asn1::parse_error rather than std::out_of_range
    };
    // Structural mismatches found while reading DER raise asn1::parse_error. Running out of bytes
    // raises std::out_of_range, and so does a header shorter than four bytes.
    const Case cases[] = {
        {"three bytes", "650000", "Message too short", false},
        {"type without sequence", "66000000", "Unexpected end of data", false},
        {"two inner elements", "68000000 3008 A006020105020106", "Expected end of data", true},
        {"byte after the sequence", "68000000 3000 00", "Expected end of data", true},
        {"empty constructed element", "68000000 3002 A000", "Unexpected end of data", false},
        {"wrong outer tag", "68000000 3100", "Expected tag 30 but got tag 31 at position 4", true},
        {"length past the end", "68000000 3005 A003", "Unexpected end of data", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ByteArray data = hex(c.bytes);
        if (c.parseError)
            expectThrowWithText<asn1::parse_error>([&] { Message::Parse(data); }, c.text);
        else
            expectThrowWithText<std::out_of_range>([&] { Message::Parse(data); }, c.text);
    }
}

TEST(Message, GetMessageTypeNeedsFourBytes)
{
    EXPECT_EQ(0x80u, Message::GetMessageType(hex("80000000")));
    // Three bytes are one short of the header.
    expectThrowWithText<std::out_of_range>([] { Message::GetMessageType(hex("800000")); }, "Message too short");
}

// Builds a message whose element 0xA0 holds the given INTEGER contents.
Message withValue(const std::string& valueHex)
{
    // AddOctetString wraps the bytes in an OCTET STRING, and the accessors read its contents
    // whatever the inner tag is.
    MessageBuilder builder(0x68);
    builder.AddOctetString(0xA0, hex(valueHex));
    return Message::Parse(builder.Build());
}

TEST(Message, ShortIntegers)
{
    struct Case {
        const char* value;
        uint32_t expected;
        const char* error;
    };
    // A lone byte reads as unsigned, so 80 is 128, but longer values with the top bit set are
    // refused. A leading 00 allows five bytes, as in 00FFFFFFFF, while 0100000000 and six zero
    // bytes are too large.
    const Case cases[] = {
        {"80", 128, nullptr},
        {"FF", 255, nullptr},
        {"0080", 128, nullptr},
        {"7FFFFFFF", 0x7FFFFFFF, nullptr},
        {"00FFFFFFFF", 0xFFFFFFFF, nullptr},
        {"8000", 0, "Does not handle negative integers"},
        {"80000000", 0, "Does not handle negative integers"},
        {"8000000000", 0, "Does not handle negative integers"},
        {"0100000000", 0, "Integer too large"},
        {"000000000000", 0, "Integer too large"},
        {"", 0, "Integer-encoding may not be empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const Message message = withValue(c.value);
        if (c.error)
            expectThrowWithText<std::out_of_range>([&] { message.getShortInt(0xA0); }, c.error);
        else
            EXPECT_EQ(c.expected, message.getShortInt(0xA0));
    }
}

TEST(Message, BooleansTextsAndMissingTags)
{
    EXPECT_FALSE(withValue("00").getBoolean(0xA0));
    EXPECT_TRUE(withValue("01").getBoolean(0xA0));
    EXPECT_TRUE(withValue("FF").getBoolean(0xA0));
    expectThrowWithText<std::out_of_range>([] { withValue("0000").getBoolean(0xA0); },
                                           "Boolean was not a single byte");

    // The text stops at the first zero byte, so 410042 yields only A.
    EXPECT_EQ(QStringLiteral("A"), withValue("410042").getQStringFromUtf8(0xA0));
    EXPECT_EQ(QStringLiteral("Århus"), withValue("C385726875 73").getQStringFromUtf8(0xA0));
    EXPECT_EQ(0, withValue("").getSequenceCount(0xA0));

    const Message message = withValue("00");
    expectThrowWithText<std::out_of_range>([&] { message.getSingleValue(0xA3); }, "No such tag: 0xA3");
    // For tag 0x1F21, only its low byte, 0x21, appears in the message.
    expectThrowWithText<std::out_of_range>([&] { message.getShortInt(0x1F21); }, "No such tag: 0x21");
}

TEST(MessageBuilder, BuildsInClear)
{
    MessageBuilder empty(0x70);
    // An empty builder still writes the four-byte type header and an empty SEQUENCE.
    EXPECT_EQ("70000000" "3000", hexOf(empty.Build()));

    MessageBuilder builder(0x65);
    builder.AddInteger(0xA5, 10u);
    EXPECT_EQ("65000000" "3005" "A50302010A", hexOf(builder.Build()));
    // Serialising leaves the builder as it was.
    EXPECT_EQ(hexOf(builder.Build()), hexOf(builder.Build()));

    builder.AddOctetString(0xBB, hex("CAFE"));
    // Integer bytes given as a ByteArray are stored as they stand, and the second A5 is appended
    // after the first rather than replacing it.
    builder.AddInteger(0xA5, hex("00FF"));
    EXPECT_EQ("65000000" "3011" "A50302010A" "BB040402CAFE" "A504020200FF", hexOf(builder.Build()));

    ByteArray out = hex("EE");
    // WriteAsn1 appends only the SEQUENCE, without the type header, after whatever the buffer
    // already holds.
    MessageBuilder(0x66).WriteAsn1(out);
    EXPECT_EQ("EE3000", hexOf(out));
}

TEST(MessageBuilder, EncodesUnsignedIntegersInShortestTwosComplement)
{
    // A leading 00 is added only when the top bit would otherwise be set, as when 0x80 becomes
    // 0080; this is why 0xFFFFFFFF needs five bytes.
    const std::pair<unsigned, const char*> cases[] = {
        {0, "00"}, {0x7F, "7F"}, {0x80, "0080"}, {0xFF, "00FF"}, {0x100, "0100"}, {0x7FFF, "7FFF"},
        {0x8000, "008000"}, {0x7FFFFF, "7FFFFF"}, {0x800000, "00800000"}, {0x7FFFFFFF, "7FFFFFFF"},
        {0x80000000, "0080000000"}, {0xFFFFFFFF, "00FFFFFFFF"},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        MessageBuilder builder(0x65);
        builder.AddInteger(0xA0, value);
        const Message message = Message::Parse(builder.Build());
        EXPECT_EQ(expected, hexOf(message.getSingleValue(0xA0)));
        EXPECT_EQ(value, message.getShortInt(0xA0));
    }
}

TEST(MessageBuilder, LongValuesUseLongFormLengthsAndRoundTrip)
{
    // These lengths straddle the points where a DER length moves from one byte to the long forms
    // with one, two and three length bytes.
    for (size_t length : {127u, 128u, 255u, 256u, 65535u, 65536u}) {
        SCOPED_TRACE(length);
        const ByteArray value(length, 0x5A);
        MessageBuilder builder(0x6A);
        builder.AddOctetString(0xA2, value);
        builder.AddInteger(0xA3, 7u);
        const ByteArray built = builder.Build();
        const Message message = Message::Parse(built);
        EXPECT_TRUE(message.getSingleValue(0xA2) == value);
        EXPECT_EQ(7u, message.getShortInt(0xA3));
    }
}

TEST(Asn1Object, RefusesElementsBeyondTheDerLimits)
{
    // 0x1000000 is 2^24, the first length that is refused.
    asn1::Asn1PrimitiveObject tooLong(0x04, ByteArray(0x1000000, 0));
    expectThrowWithText<std::out_of_range>([&] { tooLong.GetLength(); }, "Lengths larger than 2^24 are not supported");
    asn1::Asn1PrimitiveObject bigTag(0x10000, ByteArray(1, 0));
    expectThrowWithText<std::out_of_range>([&] { bigTag.GetLength(); }, "Three-byte tags not supported");
    // Both limits broken: the length is reported.
    asn1::Asn1PrimitiveObject both(0x10000, ByteArray(0x1000000, 0));
    expectThrowWithText<std::out_of_range>([&] { both.GetLength(); }, "Lengths larger than 2^24 are not supported");

    // A builder whose elements together pass the limit writes nothing.
    MessageBuilder builder(0x65);
    // Each 0x800000-byte element is legal alone, but two of them plus their headers exceed
    // 0x1000000.
    builder.AddOctetString(0xA0, ByteArray(0x800000, 1));
    builder.AddOctetString(0xA1, ByteArray(0x800000, 2));
    ByteArray out;
    expectThrowWithText<std::out_of_range>([&] { builder.WriteAsn1(out); },
                                           "Lengths larger than 2^24 are not supported");
    EXPECT_EQ(0u, out.size());

    asn1::Asn1ConstructedObject root(0x30);
    root.AddConstructedObject(0xA1)->AddPrimitiveObject(0x1F21, hex("07"));
    // Tag 0x1F21 is encoded as the two bytes 1F 21; the total of 8 is the two-byte SEQUENCE header
    // plus its six content bytes.
    EXPECT_EQ("3006A1041F210107", hexOf(root.Encode()));
    EXPECT_EQ(8u, root.GetLength());
}

} // namespace
