/*
 * Tests Name parsing, text rendering and equality, plus the Extensions list, by building DER by
 * hand with tlv and concat so every byte that reaches the parser is known. atav makes one
 * attribute, and each test wraps it as a SEQUENCE of SETs before parseName reads it with an end
 * check. Tables of cases drive most tests. A refusal is checked by its exact std::out_of_range
 * message, so changing a message text in the parser breaks these tests.
 */
#include "Asn1/Asn1Reader.h"
#include "certificates/Extensions.h"
#include "certificates/Name.h"
#include "TestCertificates.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using testcerts::concat;
using testcerts::tlv;

// One AttributeTypeAndValue: a SEQUENCE holding the OID content under tag 06 and the value under
// the given tag. The tag is passed through unchecked so that tests can feed tags the parser
// refuses.
ByteArray atav(const char* oidHex, int tag, const ByteArray& value)
{
    return tlv(0x30, concat({tlv(0x06, ByteArray::fromHex(oidHex)), tlv(tag, value)}));
}

// The characters of the C string without its terminating zero, used as the content of a string
// element.
ByteArray text(const char* value)
{
    return ByteArray(std::string(value));
}

// Requires the reader to be empty after the Name, so bytes left behind after Name::Parse are
// reported by CheckEnd instead of passing unnoticed.
Name parseName(const ByteArray& der)
{
    asn1::Asn1Reader reader(der);
    Name name = Name::Parse(reader);
    reader.CheckEnd();
    return name;
}

// Each case puts one value under OID 550403, which commonName reads back, in a one-RDN Name.
// PrintableString 41E6 giving A and æ shows that bytes above 7F are read as Latin-1, not refused.
// The two-unit BMPString and the four-byte UniversalString value 0001F600 both come out as one
// UTF-16 surrogate pair.
TEST(Name, DirectoryStringDecoding)
{
    struct Case {
        const char* name;
        int tag;
        const char* valueHex;
        QString expected;
    };
    const Case cases[] = {
        {"UTF8String", 0x0C, "C3A6C3B8C3A5", QString::fromUtf8("æøå")},
        {"PrintableString, Latin-1 byte", 0x13, "41E6", QString::fromUtf8("Aæ")},
        {"TeletexString", 0x14, "E6", QString::fromUtf8("æ")},
        {"IA5String", 0x16, "612E62", "a.b"},
        {"VisibleString", 0x1A, "7A", "z"},
        {"BMPString", 0x1E, "00E6", QString::fromUtf8("æ")},
        {"BMPString surrogate pair", 0x1E, "D83DDE00", QString::fromUtf8("\xF0\x9F\x98\x80")},
        {"UniversalString", 0x1C, "000000E60001F600", QString::fromUtf8("æ\xF0\x9F\x98\x80")},
        {"zero bytes stay in the text", 0x0C, "610062", QString::fromLatin1("a\0b", 3)},
        {"empty", 0x13, "", ""},
    };
    for (const Case& c : cases) {
        const Name name = parseName(tlv(0x30, tlv(0x31, atav("550403", c.tag, ByteArray::fromHex(c.valueHex)))));
        ASSERT_NE(nullptr, name.commonName()) << c.name;
        EXPECT_EQ(c.expected, *name.commonName()) << c.name;
    }
}

// A BMPString length must be a multiple of 2 and a UniversalString length a multiple of 4. The
// 0x1F21 row shows that the message reports the tag number 21, not the whole tag value.
TEST(Name, RefusedDirectoryStrings)
{
    struct Case {
        int tag;
        const char* valueHex;
        const char* message;
    };
    const Case cases[] = {
        {0x1E, "00E600", "BMPString must have a length divisible by 2"},
        {0x1C, "000000E600", "UniversalString must have a length divisible by 4"},
        {0x03, "00", "Unsupported tag-type for DirectoryString: 03"},
        {0x1F21, "00", "Unsupported tag-type for DirectoryString: 21"},
    };
    for (const Case& c : cases) {
        const ByteArray der = tlv(0x30, tlv(0x31, atav("550403", c.tag, ByteArray::fromHex(c.valueHex))));
        // parseName must throw. Reaching ADD_FAILURE means the value was accepted. An exception of
        // another type escapes the catch and fails the test on its own.
        try {
            parseName(der);
            ADD_FAILURE() << c.message << ": accepted";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(c.message, e.what());
        }
    }
}

// toString prints RDNs last first, joins the values of one RDN with +, and leaves the comma inside
// the O value unescaped. commonName returns the first CN in encoding order (Jens Hansen), not the
// first one printed.
TEST(Name, TextFormAndLookups)
{
    // C, O, then one RDN holding CN and serialNumber, as OCES subjects are encoded.
    const Name name = parseName(tlv(0x30, concat({
        tlv(0x31, atav("550406", 0x13, text("DK"))),
        tlv(0x31, atav("55040A", 0x0C, text("Firma A/S, afd=1"))),
        tlv(0x31, concat({atav("550403", 0x0C, text("Jens Hansen")), atav("550405", 0x13, text("CVR:1-RID:2"))})),
        tlv(0x31, atav("550403", 0x0C, text("Second CN"))),
    })));
    EXPECT_EQ("CN=Second CN,CN=Jens Hansen+SN=CVR:1-RID:2,O=Firma A/S, afd=1,C=DK", name.toString());
    EXPECT_EQ("Jens Hansen", *name.commonName());
    EXPECT_EQ("Firma A/S, afd=1", *name.organizationName());
    // A missing attribute gives a null pointer, not an empty string.
    EXPECT_EQ(nullptr, name.organizationalUnitName());
    // An empty Name renders as the empty string.
    EXPECT_EQ("", Name().toString());
}

// Short names come from a fixed OID table. An OID outside the table falls back to dotted form, and
// an empty OID leaves nothing before the = sign.
TEST(Name, AttributeShortNamesAndDottedForm)
{
    struct Case {
        const char* oidHex;
        const char* expected;
    };
    const Case cases[] = {
        {"550403", "CN=v"}, {"550406", "C=v"}, {"550407", "L=v"}, {"550408", "ST=v"}, {"55040A", "O=v"},
        {"55040B", "OU=v"}, {"2A864886F70D010901", "EMAIL=v"}, {"550405", "SN=v"}, {"550404", "S=v"},
        {"55042A", "G=v"}, {"550461", "85.4.97=v"}, {"2A8150812901010101", "42.208.169.1.1.1.1=v"},
        {"", "=v"},
    };
    for (const Case& c : cases) {
        Atav atav;
        atav.type = QByteArray::fromHex(c.oidHex);
        atav.value = "v";
        EXPECT_EQ(c.expected, atav.toString()) << c.oidHex;
    }
    // The last byte E1 has bit 8 set, so the OID ends inside a subidentifier and toString throws
    // instead of printing.
    Atav unterminated;
    unterminated.type = QByteArray::fromHex("5504E1");
    try {
        unterminated.toString();
        ADD_FAILURE() << "accepted";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ("ObjectIdentifier must end with a byte with bit 8 set to 0", e.what());
    }
}

// Names compare RDN by RDN in order. The same attributes in the other order differ, and so does a
// Name with an RDN missing.
TEST(Name, EqualityIsOrderedAndExact)
{
    const ByteArray c = tlv(0x31, atav("550406", 0x13, text("DK")));
    const ByteArray o = tlv(0x31, atav("55040A", 0x13, text("Org")));
    const Name co = parseName(tlv(0x30, concat({c, o})));
    EXPECT_TRUE(co.equals(co));
    EXPECT_TRUE(co.equals(parseName(tlv(0x30, concat({c, o})))));
    EXPECT_FALSE(co.equals(parseName(tlv(0x30, concat({o, c})))));
    EXPECT_FALSE(co.equals(parseName(tlv(0x30, c))));
    // The string type is not part of the value; letter case is.
    EXPECT_TRUE(co.equals(parseName(tlv(0x30, concat({tlv(0x31, atav("550406", 0x0C, text("DK"))), o})))));
    EXPECT_FALSE(co.equals(parseName(tlv(0x30, concat({tlv(0x31, atav("550406", 0x13, text("dk"))), o})))));
    // A default Name equals one parsed from an empty SEQUENCE.
    EXPECT_TRUE(Name().equals(parseName(tlv(0x30, ByteArray()))));
}

// Extensions keeps encoding order and keeps duplicate OIDs. A missing critical BOOLEAN means
// false. A BOOLEAN content byte of 01 counts as true, just as FF does.
TEST(Extensions, CriticalityAndLookup)
{
    const auto extension = [](const char* oidHex, const ByteArray& critical, const char* valueHex) {
        return tlv(0x30, concat({tlv(0x06, ByteArray::fromHex(oidHex)), critical, tlv(0x04, ByteArray::fromHex(valueHex))}));
    };
    const ByteArray der = tlv(0x30, concat({
        extension("551D13", ByteArray(), "3000"),
        extension("551D0F", ByteArray::fromHex("0101FF"), "030205A0"),
        extension("551D20", ByteArray::fromHex("010101"), "01"),
        extension("551D20", ByteArray::fromHex("010100"), "02"),
    }));
    asn1::Asn1Reader reader(der);
    const Extensions extensions = Extensions::Parse(reader);
    ASSERT_EQ(4u, extensions.size());
    auto it = extensions.begin();
    EXPECT_FALSE((it++)->critical);
    EXPECT_TRUE((it++)->critical);
    EXPECT_TRUE((it++)->critical);
    EXPECT_FALSE(it->critical);

    // With two entries for one OID, FindExtension returns the first one (value 01). A prefix of an
    // OID does not match.
    const Extension* policies = extensions.FindExtension(ByteArray::fromHex("551D20"));
    ASSERT_NE(nullptr, policies);
    EXPECT_EQ(ByteArray::fromHex("01"), policies->value);
    EXPECT_EQ(nullptr, extensions.FindExtension(ByteArray::fromHex("551D")));

    // A BOOLEAN with two content bytes is refused for its length before its value is looked at.
    const ByteArray badBoolean = tlv(0x30, extension("551D13", ByteArray::fromHex("01020000"), "3000"));
    asn1::Asn1Reader badReader(badBoolean);
    try {
        Extensions::Parse(badReader);
        ADD_FAILURE() << "accepted";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ("Invalid length of BOOLEAN", e.what());
    }
}

} // namespace
