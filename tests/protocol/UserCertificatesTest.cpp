/*
 * Checks UserCertificates::Parse on hand-built chain lists: the order of chains and certificates,
 * the two accepted state values, the refusal of malformed or truncated input, and bytes produced
 * by the Python server through the oracle. The helpers chain() and chains() build the hex form
 * that hex() turns into bytes. Each chain is a state INTEGER plus a list of wrapped certificates.
 */
#include "Asn1/Asn1ParseError.h"
#include "ProtocolTestSupport.h"
#include "PythonOracle.h"
#include "protocol/ProtocolExceptions.h"
#include "protocol/UserCertificates.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using protocoltest::expectThrowWithText;
using protocoltest::hex;
using protocoltest::hexOf;

// The chains structure is parsed without looking into the certificates, so any SEQUENCE stands in for one.
const char kCertA[] = "3003020101";
// The second certificate has a different length from the first, so the test can tell them apart by
// their hex.
const char kCertB[] = "30050403AABBCC";

// 30 L { 30 L { A1 03 02 01 state, A2 L { 04 L { 30 L { 04 L cert ... } } } } }
std::string chain(const std::string& stateInteger, const std::vector<std::string>& certificates)
{
    auto tlv = [](const std::string& tag, const std::string& valueHex) {
        // The value is given as hex digits, so two characters make one byte.
        const size_t length = valueHex.size() / 2;
        char lengthHex[24];
        // Lengths below 0x80 use the one-byte short form, and longer ones use 81 plus one byte, so
        // values up to 255 bytes fit. For example, 3 bytes give "03" and 200 bytes give "81C8".
        std::snprintf(lengthHex, sizeof lengthHex, length < 0x80 ? "%02zX" : "81%02zX", length);
        return tag + lengthHex + valueHex;
    };
    std::string list;
    for (const std::string& c : certificates)
        list += tlv("04", c);
    // The certificates become OCTET STRINGs inside a SEQUENCE, inside an OCTET STRING, inside [2].
    // The state goes inside [1], and both go inside the chain SEQUENCE.
    return tlv("30", tlv("A1", stateInteger) + tlv("A2", tlv("04", tlv("30", list))));
}

std::string chains(const std::vector<std::string>& each)
{
    std::string body;
    for (const std::string& c : each)
        body += c;
    char lengthHex[24];
    // The outer length is written only in short form, so the chains passed here must total under
    // 128 bytes.
    std::snprintf(lengthHex, sizeof lengthHex, "%02zX", body.size() / 2);
    return std::string("30") + lengthHex + body;
}

TEST(UserCertificates, ParsesChainsInOrder)
{
    const ByteArray data =
        hex(chains({chain("020101", {kCertA, kCertB}), chain("020102", {}), chain("020101", {kCertB})}));
    const UserCertificates parsed = UserCertificates::Parse(data);
    ASSERT_EQ(3u, parsed.chains().size());
    // The state INTEGER 1 reads as false and 2 as true.
    EXPECT_FALSE(parsed.chains()[0].state);
    ASSERT_EQ(2u, parsed.chains()[0].certificates.size());
    EXPECT_EQ(kCertA, hexOf(parsed.chains()[0].certificates[0]));
    EXPECT_EQ(kCertB, hexOf(parsed.chains()[0].certificates[1]));
    EXPECT_TRUE(parsed.chains()[1].state);
    EXPECT_TRUE(parsed.chains()[1].certificates.empty());
    EXPECT_EQ(1u, parsed.chains()[2].certificates.size());

    // An empty outer SEQUENCE and a default-constructed object both hold no chains.
    EXPECT_TRUE(UserCertificates::Parse(hex("3000")).chains().empty());
    EXPECT_TRUE(UserCertificates().chains().empty());
}

TEST(UserCertificates, RefusesMalformedStructures)
{
    // The values 3, 1 held in two bytes, and a zero-length INTEGER are all refused by the protocol
    // check rather than by the ASN.1 reader.
    expectThrowWithText<ProtocolException>([] { UserCertificates::Parse(hex(chains({chain("020103", {})}))); },
                                           "Invalid CertificateChain state");
    expectThrowWithText<ProtocolException>([] { UserCertificates::Parse(hex(chains({chain("02020001", {})}))); },
                                           "Invalid CertificateChain state");
    expectThrowWithText<ProtocolException>([] { UserCertificates::Parse(hex(chains({chain("0200", {})}))); },
                                           "Invalid CertificateChain state");
    // A certificate wrapper holding one more byte after the certificate.
    expectThrowWithText<asn1::parse_error>(
        [] { UserCertificates::Parse(hex(chains({chain("020101", {std::string(kCertA) + "00"})}))); },
        "Expected end of data");
    // Bytes after the outer SEQUENCE.
    expectThrowWithText<asn1::parse_error>([] { UserCertificates::Parse(hex("300000")); }, "Expected end of data");
    // A certificate that is no SEQUENCE.
    EXPECT_THROW(UserCertificates::Parse(hex(chains({chain("020101", {"0400"})}))), asn1::parse_error);
    // A state element holding more than the INTEGER.
    EXPECT_THROW(UserCertificates::Parse(hex("3012" "3010" "A106020101020101" "A2060404" "30020400")),
                 asn1::parse_error);
    // Truncated.
    const std::string whole = chains({chain("020101", {kCertA})});
    // Dropping the last two hex digits removes one byte, which surfaces as std::out_of_range
    // rather than asn1::parse_error.
    EXPECT_THROW(UserCertificates::Parse(hex(whole.substr(0, whole.size() - 2))), std::out_of_range);
}

TEST(UserCertificates, ReadsWhatThePythonServerWrites)
{
    // The third certificate is 512 hex digits, or 256 bytes, under a two-byte long-form length of
    // 0x0100. This exercises lengths the local helper cannot write.
    QJsonArray certificates{QString(kCertA), QString(kCertB), QString("30820100") + QString(512, '5')};
    // Each chain is sent as a [state, certificates] pair, and the oracle returns one answer per
    // request.
    const QJsonArray answers = protocoltest::askPython(
        {QJsonObject{{"op", "encode_chains"},
                     {"chains", QJsonArray{QJsonArray{1, certificates}, QJsonArray{2, QJsonArray{}}}}}});
    ASSERT_EQ(1, answers.size());
    const UserCertificates parsed = UserCertificates::Parse(protocoltest::fromHexString(answers[0].toObject()["data"]));
    ASSERT_EQ(2u, parsed.chains().size());
    EXPECT_FALSE(parsed.chains()[0].state);
    ASSERT_EQ(3u, parsed.chains()[0].certificates.size());
    for (qsizetype i = 0; i < certificates.size(); ++i)
        EXPECT_EQ(certificates[i].toString().toUpper().toStdString(), hexOf(parsed.chains()[0].certificates[size_t(i)]));
    EXPECT_TRUE(parsed.chains()[1].state);
}

} // namespace
