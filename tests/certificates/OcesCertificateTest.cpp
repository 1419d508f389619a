/*
 * Tests OcesCertificate, CertificatePolicies and RsaPublicKey on certificates from
 * makeCertificate, using OpenSSL's own key parameters as the expected values. keyParameter turns
 * an EVP_PKEY big-number parameter into unsigned big-endian bytes so it can be compared with the
 * parsed modulus and exponent. Policy tables fix which OIDs set the person, employee and company
 * flags. The refusal tests pin the errors for non-RSA keys, repeated e-mail names, and trailing or
 * missing ASN.1 elements.
 */
#include "Asn1/Asn1ParseError.h"
#include "certificates/CertificatePolicies.h"
#include "certificates/OcesCertificate.h"
#include "certificates/RsaPublicKey.h"
#include "TestCertificates.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>

#include <cstring>
#include <stdexcept>

namespace {

using namespace testcerts;

// BN_bn2bin writes exactly BN_num_bytes bytes, big-endian with no leading zero byte. That is the
// form the tests expect from ToBytes.
ByteArray keyParameter(const Key& key, const char* name)
{
    BIGNUM* value = nullptr;
    EVP_PKEY_get_bn_param(key.get(), name, &value);
    ByteArray out(static_cast<size_t>(BN_num_bytes(value)), 0);
    BN_bn2bin(value, out.data());
    BN_free(value);
    return out;
}

// Person is set by 1.2.208.169.1.1.1.1 and company by 1.2.208.169.1.1.1.3. Employee is also set by
// an OID below 1.2.208.169.1.1.1.2. Neither the parent arc nor 1.2.208.169.1.1.1.10 sets anything,
// although the latter's text starts with the person OID, so matching is not textual. An empty
// policies string adds no extension at all.
TEST(OcesCertificate, KindsFromPolicies)
{
    struct Case {
        const char* policies;
        bool person, employee, company;
    };
    const Case cases[] = {
        {"", false, false, false},
        {"1.2.208.169.1.1.1.1", true, false, false},
        {"1.2.208.169.1.1.1.1,1.2.208.169.1.1.1.3", true, false, true},
        {"1.2.208.169.1.1.1.2.5", false, true, false},
        {"1.2.208.169.1.1.1", false, false, false},
        {"1.2.208.169.1.1.1.10", false, false, false},
        {"2.5.29.32.0", false, false, false},
    };
    for (const Case& c : cases) {
        CertSpec spec;
        spec.policies = c.policies;
        const OcesCertificate oces = OcesCertificate::Parse(makeCertificate(spec));
        EXPECT_EQ(c.person, oces.isPerson) << c.policies;
        EXPECT_EQ(c.employee, oces.isEmployee) << c.policies;
        EXPECT_EQ(c.company, oces.isCompany) << c.policies;
    }
}

// Modulus and exponent must equal OpenSSL's parameters byte for byte. The e-mail is found even
// though the DNS entry comes first. The key info is kept as the same bytes X509Certificate reads.
TEST(OcesCertificate, KeyAndEmailMatchOpenSsl)
{
    CertSpec spec;
    spec.key = rsaKey(2048);
    spec.subjectAltName = "DNS:host.dk,email:person@example.dk";
    const ByteArray der = makeCertificate(spec);
    const OcesCertificate oces = OcesCertificate::Parse(der);
    EXPECT_EQ(keyParameter(spec.key, OSSL_PKEY_PARAM_RSA_N), oces.publicKey.modulus.ToBytes());
    EXPECT_EQ(keyParameter(spec.key, OSSL_PKEY_PARAM_RSA_E), oces.publicKey.exponent.ToBytes());
    ASSERT_TRUE(oces.email);
    EXPECT_EQ("person@example.dk", *oces.email);
    EXPECT_EQ(X509Certificate::Parse(der).subjectPublicKeyInfo, oces.certificate.subjectPublicKeyInfo);

    // Copies share the one e-mail text.
    const OcesCertificate copy = oces;
    EXPECT_EQ(oces.email.get(), copy.email.get());
}

// No extension gives a null email pointer. An extension without an rfc822Name gives a non-null
// pointer to an empty text, so null and empty mean different things.
TEST(OcesCertificate, EmailIsNullOnlyWithoutSubjectAltName)
{
    CertSpec none;
    EXPECT_FALSE(OcesCertificate::Parse(makeCertificate(none)).email);
    CertSpec dnsOnly;
    dnsOnly.subjectAltName = "DNS:host.dk";
    const OcesCertificate oces = OcesCertificate::Parse(makeCertificate(dnsOnly));
    ASSERT_TRUE(oces.email);
    EXPECT_EQ("", *oces.email);
}

// The certificate is signed with an RSA issuer key, so only the subject key differs. The EC key is
// refused where a NULL (tag 05) is expected after the key algorithm and an OID (tag 06) is found.
// strstr is used because the message carries more text, such as a position.
TEST(OcesCertificate, RefusesWhatIsNotAnOcesCertificate)
{
    CertSpec ec;
    ec.key = ecKey();
    ec.issuerKey = rsaKey();
    try {
        OcesCertificate::Parse(makeCertificate(ec));
        ADD_FAILURE() << "EC key accepted";
    } catch (const asn1::parse_error& e) {
        EXPECT_NE(nullptr, std::strstr(e.what(), "Expected tag 05 but got tag 06"));
    }

    // Two rfc822Name entries are an error rather than a choice between them.
    CertSpec twoEmails;
    twoEmails.subjectAltName = "email:a@b.dk,email:c@d.dk";
    try {
        OcesCertificate::Parse(makeCertificate(twoEmails));
        ADD_FAILURE() << "two e-mails accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("Multiple RFC822Names in Subject-Alternative-Name", e.what());
    }
}

// Qualifiers after the policy OID are read and do not stop the employee flag. An empty prefix
// matches any policy but needs at least one to exist, so an empty CertificatePolicies matches
// nothing.
TEST(CertificatePolicies, QualifiersAndMalformedEntries)
{
    const ByteArray oid = tlv(0x06, ByteArray::fromHex("2A8150812901010102"));
    const ByteArray qualifiers = tlv(0x30, tlv(0x30, concat({tlv(0x06, ByteArray::fromHex("2B06010505070201")),
                                                            tlv(0x16, ByteArray(std::string("http://x")))})));
    const CertificatePolicies withQualifiers = CertificatePolicies::Parse(tlv(0x30, tlv(0x30, concat({oid, qualifiers}))));
    ASSERT_EQ(1u, withQualifiers.size());
    EXPECT_TRUE(withQualifiers.isOcesMedarbejder());
    EXPECT_TRUE(withQualifiers.hasPolicyIdentifierThatStartsWith(ByteArray()));
    EXPECT_FALSE(CertificatePolicies().hasPolicyIdentifierThatStartsWith(ByteArray()));

    try {
        // A NULL in place of the qualifier SEQUENCE is not taken as qualifiers and fails the end
        // check of the policy entry.
        CertificatePolicies::Parse(tlv(0x30, tlv(0x30, concat({oid, tlv(0x05, ByteArray())}))));
        ADD_FAILURE() << "accepted";
    } catch (const asn1::parse_error& e) {
        EXPECT_STREQ("Expected end of data", e.what());
    }
    // A byte after the outer SEQUENCE is refused as well.
    EXPECT_THROW(CertificatePolicies::Parse(concat({tlv(0x30, ByteArray()), ByteArray::fromHex("00")})), asn1::parse_error);
}

// The bare RSAPublicKey holds modulus 13 and exponent 3. VerifyRaw raises its second argument to e
// mod n and compares the result with the first: 2^3 = 8 matches 08. Hex 15 is 21, which is 8 mod
// 13 but is still refused, so the expected bytes are not reduced modulo n.
TEST(RsaPublicKey, ReadsBothFormsAndVerifiesRaw)
{
    const RsaPublicKey key = RsaPublicKey::FromRsaPublicKey(ByteArray::fromHex("300602010D020103"));
    EXPECT_EQ(ByteArray::fromHex("0D"), key.modulus.ToBytes());
    EXPECT_EQ(ByteArray::fromHex("03"), key.exponent.ToBytes());
    EXPECT_TRUE(key.VerifyRaw(ByteArray::fromHex("08"), ByteArray::fromHex("02")));
    EXPECT_FALSE(key.VerifyRaw(ByteArray::fromHex("15"), ByteArray::fromHex("02")));
    EXPECT_FALSE(key.VerifyRaw(ByteArray::fromHex("09"), ByteArray::fromHex("02")));

    try {
        RsaPublicKey::FromRsaPublicKey(ByteArray::fromHex("300602010D02010300"));
        ADD_FAILURE() << "trailing byte accepted";
    } catch (const asn1::parse_error& e) {
        EXPECT_STREQ("Expected end of data", e.what());
    }

    const Key rsa = rsaKey();
    const RsaPublicKey fromInfo = RsaPublicKey::FromPublicKeyInfo(publicKeyInfo(rsa));
    EXPECT_EQ(keyParameter(rsa, OSSL_PKEY_PARAM_RSA_N), fromInfo.modulus.ToBytes());

    const auto info = [](const ByteArray& algorithm, const char* bitsHex) {
        return tlv(0x30, concat({tlv(0x30, algorithm), tlv(0x03, ByteArray::fromHex(bitsHex))}));
    };
    // An algorithm OID other than the one OpenSSL writes for RSA keys is still read, as long as
    // the NULL parameter follows it. Without the NULL the reader runs out of data. An empty BIT
    // STRING is refused.
    const ByteArray otherOid = tlv(0x06, ByteArray::fromHex("2A864886F70D01010B"));
    EXPECT_EQ(ByteArray::fromHex("0D"),
              RsaPublicKey::FromPublicKeyInfo(info(concat({otherOid, tlv(0x05, ByteArray())}), "00300602010D020103")).modulus.ToBytes());
    try {
        RsaPublicKey::FromPublicKeyInfo(info(otherOid, "00300602010D020103"));
        ADD_FAILURE() << "missing NULL accepted";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ("Unexpected end of data", e.what());
    }
    EXPECT_THROW(RsaPublicKey::FromPublicKeyInfo(info(concat({otherOid, tlv(0x05, ByteArray())}), "")), std::out_of_range);
}

} // namespace
