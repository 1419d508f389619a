// The RSA program's three arguments decoded: what each accepts, and which refusal each wrong one gets.
#include "rsaprogram/RsaProgramArguments.h"
#include "rsaprogram/RsaProgramErrors.h"

#include "protocol/ValidateUserName.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Every four hex digits make one UTF-16 unit, and hex of either case is accepted in all three
// decoders.
TEST(RsaProgramArguments, DecodeDigitsOfEitherCase)
{
    EXPECT_EQ(HexaUniCodeToQstring(""), QString());
    EXPECT_EQ(HexaUniCodeToQstring("0061006e006E0061"), QStringLiteral("anna"));
    EXPECT_EQ(HexaUniCodeToQstring("0041201900422019201d"), QStringLiteral("A\u2019B\u2019\u201D"));
    // A 64-digit identifier is accepted in lower case, and toHex(true) gives it back in upper
    // case.
    EXPECT_EQ(decodeCertificateId(std::string(62, '0') + "1f").toHex(true), std::string(62, '0') + "1F");
    // Empty data decodes to zero bytes rather than being refused.
    EXPECT_TRUE(decodeRsaData("").empty());
    EXPECT_EQ(decodeRsaData("01aB").toHex(true), "01AB");
}

// Each refusal's exception type: the program's answer carries its what() text.
TEST(RsaProgramArguments, RefusalsThrowTheirArgumentsException)
{
    const std::string id(64, 'a');
    struct Case {
        const char* label;
        std::function<void()> decode;
        const char* kind;
    };
    // Each case is a wrong argument and the kind of refusal it must raise. The cases cover a
    // length that is not a multiple of four, a blank or line feed among the digits, a unit the
    // user name does not allow, a lone high surrogate, 63 digits, a tab or sign, odd data and a
    // byte outside ASCII.
    const Case cases[] = {
        {"user length", [] { HexaUniCodeToQstring("00410"); }, "user"},
        {"user blank", [] { HexaUniCodeToQstring("00 1"); }, "user"},
        {"user line feed", [] { HexaUniCodeToQstring("0041\n041"); }, "user"},
        {"user unit", [] { HexaUniCodeToQstring("0041002F"); }, "user"},
        {"user high unit", [] { HexaUniCodeToQstring("D800"); }, "user"},
        {"cert short", [&] { decodeCertificateId(id.substr(1)); }, "cert"},
        {"cert tab", [&] { decodeCertificateId(id.substr(1) + "\t"); }, "cert"},
        {"cert sign", [&] { decodeCertificateId("+" + id.substr(1)); }, "cert"},
        {"data odd", [] { decodeRsaData("0"); }, "data"},
        {"data blank", [] { decodeRsaData("0 "); }, "data"},
        {"data byte 0x80", [] { decodeRsaData(std::string("0\x80")); }, "data"},
    };
    // The kind string picks the branch because EXPECT_THROW needs the exception type written out
    // at compile time.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string kind = c.kind;
        if (kind == "user")
            EXPECT_THROW(c.decode(), invalidUserName);
        else if (kind == "cert")
            EXPECT_THROW(c.decode(), invalidCertID);
        else
            EXPECT_THROW(c.decode(), invalidDataToDecrypt);
    }
}

} // namespace
