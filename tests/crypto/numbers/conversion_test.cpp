// Bytes and text in and out.
#include "NumberOracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

using namespace numtest;

namespace {

using Bytes = std::vector<uint8_t>;

TEST(Conversion, ReadBytes)
{
    const Bytes b = {1, 2, 3};
    Num x(8);
    // Big-endian input puts the last byte lowest: 01 02 03 gives 0x010203; little-endian reverses
    // this.
    ASSERT_EQ(map_sreadb(MAP_BIG_ENDIAN, 3, b.data(), x), MAP_OK);
    EXPECT_EQ(x.digits(), (std::vector<uint32_t>{1, 0x010203}));
    ASSERT_EQ(map_sreadb(MAP_LITTLE_ENDIAN, 3, b.data(), x), MAP_OK);
    EXPECT_EQ(x.digits(), (std::vector<uint32_t>{1, 0x030201}));
    const Bytes padded = {0, 0, 0, 0, 0, 1, 2, 3};
    // Leading zero bytes are dropped, so eight bytes still give a single digit.
    ASSERT_EQ(map_sreadb(MAP_BIG_ENDIAN, 8, padded.data(), x), MAP_OK);
    EXPECT_EQ(x.digits(), (std::vector<uint32_t>{1, 0x010203}));
    // Zero bytes read as the number zero.
    ASSERT_EQ(map_sreadb(MAP_BIG_ENDIAN, 0, padded.data(), x), MAP_OK);
    EXPECT_EQ(x[0], 0u);
    const Bytes five = {0x11, 0x22, 0x33, 0x44, 0x55};
    // The last four bytes form the low digit 0x22334455, and the first byte becomes the top digit
    // 0x11.
    ASSERT_EQ(map_sreadb(MAP_BIG_ENDIAN, 5, five.data(), x), MAP_OK);
    EXPECT_EQ(x.digits(), (std::vector<uint32_t>{2, 0x22334455, 0x11}));

    x[0] = 1;
    x[1] = 42;
    // The call rejects this byte order and leaves x's previous value {42} in place.
    EXPECT_EQ(map_sreadb(2, 3, b.data(), x), MAP_INVALID_PARAMETER);
    EXPECT_EQ(x.digits(), (std::vector<uint32_t>{1, 42}));
}

TEST(Conversion, WriteBytes)
{
    struct Case {
        int order;
        int length;
        int alignment;
        Bytes expected;
    };
    // A length of 0 writes just the value's 3 bytes. A larger length pads with zero bytes on the
    // side the alignment leaves free, and little-endian output reverses the bytes.
    const Case cases[] = {
        {MAP_BIG_ENDIAN, 5, MAP_ALIGN_RIGHT, {0, 0, 1, 2, 3}},
        {MAP_BIG_ENDIAN, 5, MAP_ALIGN_LEFT, {1, 2, 3, 0, 0}},
        {MAP_BIG_ENDIAN, 0, MAP_ALIGN_RIGHT, {1, 2, 3}},
        {MAP_LITTLE_ENDIAN, 0, MAP_ALIGN_LEFT, {3, 2, 1}},
        {MAP_LITTLE_ENDIAN, 4, MAP_ALIGN_RIGHT, {0, 3, 2, 1}},
        {MAP_BIG_ENDIAN, 3, MAP_ALIGN_RIGHT, {1, 2, 3}},
    };
    Num x(6, {0x010203});
    for (const Case& c : cases) {
        // The 0xEE fill shows which bytes were written; afterwards length reports the value's 3
        // bytes whatever width was asked for.
        Bytes out(8, 0xEE);
        int length = c.length;
        ASSERT_EQ(map_sprintb(c.order, out.data(), x, &length, c.alignment), MAP_OK);
        EXPECT_EQ(length, 3);
        out.resize(c.expected.size());
        EXPECT_EQ(out, c.expected) << c.order << " " << c.length << " " << c.alignment;
    }

    Bytes out(8, 0xEE);
    int length = 2;
    // A width of 2 bytes cannot hold 3, so the call fails with the length and the buffer
    // untouched.
    EXPECT_EQ(map_sprintb(MAP_BIG_ENDIAN, out.data(), x, &length, MAP_ALIGN_RIGHT), MAP_ALLOCATION);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(out, Bytes(8, 0xEE));
    length = 4;
    // These lines reject an unaccepted order, an unaccepted alignment and a negative length.
    EXPECT_EQ(map_sprintb(2, out.data(), x, &length, 0), MAP_INVALID_PARAMETER);
    EXPECT_EQ(map_sprintb(1, out.data(), x, &length, 2), MAP_INVALID_PARAMETER);
    length = -1;
    EXPECT_EQ(map_sprintb(1, out.data(), x, &length, 1), MAP_INVALID_PARAMETER);

    Num zero(5);
    length = 3;
    // Zero padded to width 3 writes three zero bytes and reports a value length of 0; the fourth
    // byte keeps its fill.
    ASSERT_EQ(map_sprintb(MAP_BIG_ENDIAN, out.data(), zero, &length, MAP_ALIGN_RIGHT), MAP_OK);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), (Bytes{0, 0, 0, 0xEE}));
}

TEST(Conversion, BytesRoundTripThroughOpenSsl)
{
    std::mt19937 rng(3);
    for (int round = 0; round < 100; ++round) {
        Bytes bytes(1 + rng() % 300);
        for (auto& b : bytes)
            b = static_cast<uint8_t>(rng());
        // bytes * 8 / 32 words plus spare room hold up to 300 bytes.
        Num x(static_cast<uint32_t>(bytes.size()) * 8 / 32 + 5);
        ASSERT_EQ(map_sreadb(MAP_BIG_ENDIAN, static_cast<uint32_t>(bytes.size()), bytes.data(), x), MAP_OK);
        Bn expected(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
        EXPECT_EQ(hex(x), hex(expected.get()));
        Bytes out(bytes.size());
        int length = static_cast<int>(bytes.size());
        // Right alignment at the input's own width restores any leading zero bytes, so the round
        // trip reproduces the input exactly.
        ASSERT_EQ(map_sprintb(MAP_BIG_ENDIAN, out.data(), x, &length, MAP_ALIGN_RIGHT), MAP_OK);
        EXPECT_EQ(out, bytes);
    }
}

TEST(Conversion, Text)
{
    char text[64];
    Num zero(5), x(6, {0x1, 0xA}), ten(5, {10}), big(6, {0xFFFFFFFFu, 0xFFFFFFFFu});
    map_sprintx(text, zero);
    EXPECT_STREQ(text, "0");
    map_sprintx(text, x);
    // The low digit is padded to 8 hex characters, the top digit is not: 0xA * 2^32 + 1.
    EXPECT_STREQ(text, "A00000001");
    ASSERT_EQ(map_sprint10(text, zero), MAP_OK);
    // Decimal output carries the "(10)" prefix, which map_sreadx takes as a switch to base 10.
    EXPECT_STREQ(text, "(10)0");
    ASSERT_EQ(map_sprint10(text, ten), MAP_OK);
    EXPECT_STREQ(text, "(10)10");
    ASSERT_EQ(map_sprint10(text, big), MAP_OK);
    // Two all-ones digits make 2^64 - 1.
    EXPECT_STREQ(text, "(10)18446744073709551615");

    Num y(10);
    // A space inside the number is skipped, a colon is skipped too, hex is case-insensitive and
    // leading zeros are ignored; empty text reads as zero.
    ASSERT_EQ(map_sreadx("(10)1 234", y), MAP_OK);
    EXPECT_EQ(y.digits(), (std::vector<uint32_t>{1, 1234}));
    ASSERT_EQ(map_sreadx("ff:FF", y), MAP_OK);
    EXPECT_EQ(y.digits(), (std::vector<uint32_t>{1, 0xFFFF}));
    ASSERT_EQ(map_sreadx("000A00000001", y), MAP_OK);
    EXPECT_EQ(y.digits(), x.digits());
    ASSERT_EQ(map_sreadx("", y), MAP_OK);
    EXPECT_EQ(y[0], 0u);
}

TEST(Conversion, DecimalAndHexTextMatchOpenSsl)
{
    std::mt19937 rng(5);
    for (int round = 0; round < 50; ++round) {
        const uint32_t len = 1 + rng() % 70;
        Num x(len + 5, randomDigits(rng, len, round % 2 == 0));
        Bn b = toBn(x);
        // A digit has at most 10 decimal characters, since 2^32 < 10^10; the extra 6 cover the
        // 4-character prefix and the terminator.
        std::string text(10 * len + 6, '\0');
        ASSERT_EQ(map_sprint10(text.data(), x), MAP_OK);
        char* dec = BN_bn2dec(b.get());
        EXPECT_EQ(std::string(text.c_str()), "(10)" + std::string(dec));
        Num back(len + 6);
        // The prefixed decimal text reads back to the same digits.
        ASSERT_EQ(map_sreadx(text.c_str(), back), MAP_OK);
        EXPECT_EQ(back.digits(), x.digits());
        OPENSSL_free(dec);
        const std::string h = hex(x);
        // Both forms print without leading zeros, so the texts must match exactly.
        EXPECT_EQ(h, hex(b.get()));
        ASSERT_EQ(map_sreadx(h.c_str(), back), MAP_OK);
        EXPECT_EQ(back.digits(), x.digits());
    }
}

TEST(Conversion, Streams)
{
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    Num x(6, {0x1, 0xA}), zero(5);
    ASSERT_EQ(map_fprintx(f, x), MAP_OK);
    std::fputs(" ", f);
    ASSERT_EQ(map_fprintx(f, zero), MAP_OK);
    std::fputs(" (10)", f);
    ASSERT_EQ(map_fprint10(f, x), MAP_OK);
    // The file now holds one token per number, separated by spaces, followed by two malformed
    // tokens.
    std::fputs(" 1g2 12\\ 34 ", f);
    std::rewind(f);

    Num y(10);
    // Each call reads one space-separated token: the hex number, then zero, then the decimal form.
    ASSERT_EQ(map_freadx(f, y), MAP_OK);
    EXPECT_EQ(y.digits(), x.digits());
    ASSERT_EQ(map_freadx(f, y), MAP_OK);
    EXPECT_EQ(y[0], 0u);
    ASSERT_EQ(map_freadx(f, y), MAP_OK);
    EXPECT_EQ(y.digits(), x.digits());
    ASSERT_EQ(map_freadx(f, y), MAP_OK);  // a character that is no digit counts as 0
    EXPECT_EQ(y.digits(), (std::vector<uint32_t>{1, 0x102}));
    ASSERT_EQ(map_freadx(f, y), MAP_OK);  // a backslash continues the number with the next token
    EXPECT_EQ(y.digits(), (std::vector<uint32_t>{1, 0x1234}));
    // Once the tokens run out, reading fails with MAP_FILE_IO.
    EXPECT_EQ(map_freadx(f, y), MAP_FILE_IO);
    std::fclose(f);
}

TEST(Conversion, StatusTexts)
{
    testing::internal::CaptureStdout();
    // Each flag's text is printed in brackets with no separator between them; the value returned
    // here is the length of the last text.
    const int result = map_error(MAP_ALLOCATION | MAP_NO_INVERSE | MAP_RANDOM_ERROR);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[Allocation problem][Inverse does not exist][RSA random generator error]");
    EXPECT_EQ(result, static_cast<int>(std::strlen("[RSA random generator error]")));
    testing::internal::CaptureStdout();
    EXPECT_EQ(map_error(MAP_SUBTRACTION_NEGATIVE), MAP_SUBTRACTION_NEGATIVE);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Subtraction result negative]");

    testing::internal::CaptureStdout();
    // The wipe switch is on only while map_version prints its report, so the report shows ZEROMEM
    // and later tests run with the switch off.
    map_zeromemOn();
    const int config = map_version();
    map_zeromemOff();
    const std::string report = testing::internal::GetCapturedStdout();
    EXPECT_EQ(config, 0x20);  // little-endian, wipe switch on
    EXPECT_NE(report.find("\nArchitecture\t\t0123"), std::string::npos);
    EXPECT_NE(report.find("\nmemory handling \tZEROMEM"), std::string::npos);
}

} // namespace
