/*
 * Tests the base64 codec: encoding against the standard test vectors, the line-wrapped layout, and
 * how decoding treats whitespace, padding and incomplete trailing groups. It also checks which
 * input decoding refuses, the other overloads, and agreement with OpenSSL's EVP block functions
 * over random data.
 */
#include "cpp_modules/Base64.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// Encodes the raw bytes of a std::string, so text and binary test data go through the same call.
std::string encodeString(const std::string& bytes, bool lineBreaks)
{
    return base64::encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), lineBreaks);
}

std::string opensslEncode(const unsigned char* data, std::size_t length)
{
    // Leaves room for four characters per started 3-byte group plus the NUL that EVP_EncodeBlock
    // appends: 4 input bytes need 4*2+1 = 9.
    std::vector<unsigned char> out(4 * ((length + 2) / 3) + 1);
    // The returned count excludes that NUL, so the string holds only the encoding.
    const int written = EVP_EncodeBlock(out.data(), data, static_cast<int>(length));
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(written));
}

// RFC 4648, section 10.
TEST(Base64Test, Rfc4648Vectors)
{
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(encodeString(plain, false), encoded);
        EXPECT_EQ(base64::decode(encoded).asString(), plain);
    }
    EXPECT_EQ(encodeString(std::string(1, '\0'), false), "AA==");
    // These bytes make the encoding use the two non-alphanumeric alphabet characters, '+' and '/'.
    EXPECT_EQ(encodeString("\xFB\xFF", false), "+/8=");
}

// A line feed after every 48 input bytes and one at the end, so empty input and multiples of 48 bytes
// differ from the usual wrapping.
TEST(Base64Test, LineBreaks)
{
    const auto text = [](std::size_t length) { return encodeString(std::string(length, 'x'), true); };
    const std::string line = std::string(64, 'e');
    // Masks every data character as 'e' so that only the layout of line feeds and padding is
    // compared, not the encoded content.
    const auto shape = [](std::string encoded) {
        for (char& c : encoded) {
            if (c != '\n' && c != '=')
                c = 'e';
        }
        return encoded;
    };
    EXPECT_EQ(text(0), "\n");
    EXPECT_EQ(shape(text(1)), "ee==\n");
    EXPECT_EQ(shape(text(47)), std::string(63, 'e') + "=\n");
    // 48 bytes encode to exactly 64 characters, so the break after the full chunk and the final
    // line feed make two line feeds in a row.
    EXPECT_EQ(shape(text(48)), line + "\n\n");
    EXPECT_EQ(shape(text(49)), line + "\nee==\n");
    EXPECT_EQ(shape(text(96)), line + "\n" + line + "\n\n");
    EXPECT_EQ(encodeString("", false), "");
    // The first break falls after 64 characters, the encoding of the first 48 bytes.
    EXPECT_EQ(text(200).find('\n') , 64u);
}

TEST(Base64Test, DecodeSkipsWhitespaceAndStopsAtPadding)
{
    // Spaces, tabs, CR and LF are skipped, and decoding ends at the first '=', ignoring whatever
    // follows it. An unpadded final group of one to three characters is dropped, so "Zm9vYg"
    // yields only the three bytes of its first group.
    const std::pair<std::string, std::string> cases[] = {
        {"AA==", std::string(1, '\0')},
        {"A A = =", std::string(1, '\0')},
        {" Zm\r\n9v\tYg==\n", "foob"},
        {"AA==garbage*", std::string(1, '\0')},
        {"Zm9=Zm9v", "fo"},
        {"AAA", ""},
        {"Zm9vA", "foo"},
        {"Zm9vYg", "foo"},
        {"", ""},
    };
    for (const auto& [text, plain] : cases)
        EXPECT_EQ(base64::decode(text).asString(), plain) << text;
}

TEST(Base64Test, DecodeRefusesMalformedText)
{
    // Refused are padding after fewer than two characters, characters outside the standard
    // alphabet such as '*', '-', '_' or a vertical tab, an embedded NUL and non-ASCII bytes.
    const std::vector<std::string> texts = {"A===", "====", "Zm9vA===", "Zm*v", "Zm9v\v", "Zm9v-_",
                                            std::string("Zm\0v", 4), "Zm9v\xC3\xA6"};
    for (const std::string& text : texts) {
        try {
            base64::decode(text);
            ADD_FAILURE() << "no exception for " << text;
        } catch (const base64::bad_format& e) {
            EXPECT_STREQ(e.what(), "Malformatted base64 encoding. Decoding failed.");
        }
    }
}

TEST(Base64Test, OtherDecodeFormsAgree)
{
    const std::string text = "Zm9v\nYmFy";
    const ByteArray asBytes(text);
    // This overload's result is used through ->, unlike the std::string overload, which returns
    // the ByteArray itself.
    EXPECT_EQ(base64::decode(asBytes)->asString(), "foobar");
    // With a length of 6 only "Zm9v", the line feed and "Y" are read; the lone "Y" is an
    // incomplete group and is dropped, giving "foo".
    EXPECT_EQ(base64::decode(text.data(), 6)->asString(), "foo");
    EXPECT_EQ(base64::encode(ByteArray(std::string("foo")), false), "Zm9v");
    EXPECT_THROW(base64::decode("Zm*v", 4), base64::bad_format);
}

// Random data of every length up to a few lines, against OpenSSL's block codec.
TEST(Base64Test, AgreesWithOpenSsl)
{
    // A fixed seed makes every run test the same data, so a failure can be reproduced.
    std::mt19937 random(20261212);
    for (std::size_t length = 0; length < 300; ++length) {
        SCOPED_TRACE(length);
        std::vector<unsigned char> data(length);
        for (unsigned char& byte : data)
            byte = static_cast<unsigned char>(random());
        const std::string reference = opensslEncode(data.data(), length);

        EXPECT_EQ(base64::encode(data.data(), length, false), reference);
        const ByteArray decoded = base64::decode(reference);
        EXPECT_EQ(decoded, ByteArray_constSlice(data.data(), length));

        // EVP_DecodeBlock keeps the zero bytes that padding stands for; ours drops them.
        std::vector<unsigned char> opensslDecoded(reference.size() + 1);
        const int written = EVP_DecodeBlock(opensslDecoded.data(),
                                            reinterpret_cast<const unsigned char*>(reference.data()),
                                            static_cast<int>(reference.size()));
        ASSERT_GE(written, 0);
        const std::size_t padding = static_cast<std::size_t>(std::count(reference.begin(), reference.end(), '='));
        // EVP_DecodeBlock's count is a multiple of three, and subtracting one per '=' recovers the
        // true length: one byte encodes as two characters plus "==", decodes to 3 bytes, and 3
        // minus 2 gives 1.
        EXPECT_EQ(decoded, ByteArray_constSlice(opensslDecoded.data(), static_cast<std::size_t>(written) - padding));

        // With line breaks: each full 48-byte chunk on its own line, the rest, and a final line feed.
        std::string wrapped;
        std::size_t offset = 0;
        // For 96 bytes the loop takes two full chunks and leaves an empty remainder, whose empty
        // encoding still gets a line feed, as in LineBreaks.
        for (; length - offset >= 48; offset += 48)
            wrapped += opensslEncode(data.data() + offset, 48) + "\n";
        wrapped += opensslEncode(data.data() + offset, length - offset) + "\n";
        const std::string ours = base64::encode(data.data(), length, true);
        EXPECT_EQ(ours, wrapped);
        // Decoding the wrapped text must give the same bytes, since the line feeds are skipped.
        EXPECT_EQ(base64::decode(ours), decoded);
    }
}

} // namespace
