/*
 * Tests asn1::Asn1Writer appending tags, lengths and values to a ByteArray, and checks that
 * ReadLength reads each written length back.
 */
#include "Asn1/Asn1Reader.h"
#include "Asn1/Asn1Writer.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using asn1::Asn1Writer;

TEST(Asn1Writer, LengthsInShortestForm)
{
    const struct {
        size_t length;
        const char* hex;
    } cases[] = {
        {0, "00"}, {127, "7F"}, {128, "8180"}, {255, "81FF"}, {256, "820100"}, {65535, "82FFFF"},
        {65536, "83010000"}, {0xFFFFFF, "83FFFFFF"},
    };
    // Lengths up to 127 take one byte. 128 becomes 81 80 and 65536 becomes 83 01 00 00, with the
    // number of length octets held in the first byte.
    for (const auto& c : cases) {
        ByteArray out;
        Asn1Writer(out).WriteLength(c.length);
        EXPECT_EQ(c.hex, out.toHex(true)) << c.length;

        // What is written reads back.
        asn1::Asn1Reader reader(out);
        EXPECT_EQ(c.length, reader.ReadLength());
    }
}

TEST(Asn1Writer, TagsAndValues)
{
    ByteArray out;
    Asn1Writer writer(out);
    writer.WriteTag(0xA3);
    writer.WriteLength(0);
    writer.WriteTag(0x1F21);
    writer.WriteLength(2);
    writer.WriteValue(ByteArray::fromHex("CAFE"));
    EXPECT_EQ("A3001F2102CAFE", out.toHex(true));
}

TEST(Asn1Writer, RefusalsAppendNothing)
{
    ByteArray out = ByteArray::fromHex("01");
    Asn1Writer writer(out);
    // 0x1000000 is one above the largest three-octet length, 0xFFFFFF, and 0x10000 needs three tag
    // bytes. Both throw before writing, so the buffer keeps only its 01.
    EXPECT_THROW(writer.WriteLength(0x1000000), std::out_of_range);
    EXPECT_THROW(writer.WriteTag(0x10000), std::out_of_range);
    EXPECT_EQ("01", out.toHex(true));
}

} // namespace
