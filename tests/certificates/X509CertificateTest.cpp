/*
 * Checks X509Certificate and ReadX509Time against OpenSSL as the oracle. expectMatchesOpenSsl
 * reads the same DER with d2i_X509 and with X509Certificate::Parse and compares serial, names,
 * times, key info, signature algorithm, extensions and e-mail one by one. Inputs come from
 * makeCertificate specs, from the fuzz seed corpus on disk, and from Parts, which assembles DER by
 * hand for forms OpenSSL does not write and for malformed input. Further tables pin the accepted
 * time formats, the e-mail lookup in subject alternative names, and the exact error messages.
 */
#include "Asn1/Asn1Reader.h"
#include "certificates/X509Certificate.h"
#include "certificates/X509Time.h"
#include "support/TempDir.h"
#include "TestCertificates.h"
#include "certificates/CertificateSignature.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QDir>
#include <QFile>
#include <ctime>
#include <stdexcept>

namespace {

using namespace testcerts;

ByteArray bytes(const unsigned char* data, int length)
{
    return ByteArray(data, data + length);
}

// Runs an i2d_ encoder into a fresh buffer. A zero or negative length gives an empty result, so a
// failed encoding shows up as a mismatch rather than a bad read.
template <typename T, typename Encode>
ByteArray encoded(const T* value, Encode encode)
{
    unsigned char* der = nullptr;
    const int length = encode(value, &der);
    ByteArray result(der, der + (length > 0 ? length : 0));
    OPENSSL_free(der);
    return result;
}

// ASN1_TIME_to_tm counts tm_year from 1900 and tm_mon from 0, so tm_year 125 and tm_mon 0 rebuild
// January 2025. The parsed value must also carry the UTC spec, not only the same instant.
void expectTime(const ASN1_TIME* expected, const QDateTime& actual, const char* which)
{
    struct tm t = {};
    ASSERT_EQ(1, ASN1_TIME_to_tm(expected, &t)) << which;
    EXPECT_EQ(Qt::UTC, actual.timeSpec()) << which;
    const QDateTime want(QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday), QTime(t.tm_hour, t.tm_min, t.tm_sec),
                         Qt::UTC);
    EXPECT_EQ(want, actual) << which;
}

// Walks the parsed RDNs in order against OpenSSL's flat entry list. X509_NAME_ENTRY_set gives each
// entry's RDN index, so a multi-valued RDN shows as consecutive entries with the same index.
// Values are compared after OpenSSL converts them to UTF-8. The final count check catches entries
// the parser dropped.
void expectName(const X509_NAME* expected, const Name& actual, const char* which)
{
    int index = 0;
    for (int rdn = 0; rdn < actual.rdns.size(); ++rdn) {
        for (const Atav& atav : actual.rdns[rdn].atavs) {
            ASSERT_LT(index, X509_NAME_entry_count(expected)) << which;
            const X509_NAME_ENTRY* entry = X509_NAME_get_entry(expected, index++);
            EXPECT_EQ(rdn, X509_NAME_ENTRY_set(entry)) << which;
            const ASN1_OBJECT* object = X509_NAME_ENTRY_get_object(entry);
            EXPECT_EQ(bytes(OBJ_get0_data(object), static_cast<int>(OBJ_length(object))), convert(atav.type)) << which;
            unsigned char* utf8 = nullptr;
            const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
            ASSERT_GE(length, 0) << which;
            EXPECT_EQ(QString::fromUtf8(reinterpret_cast<char*>(utf8), length), atav.value) << which;
            OPENSSL_free(utf8);
        }
    }
    EXPECT_EQ(X509_NAME_entry_count(expected), index) << which;
}

// Returns a null string when there is no extension, empty when there is no rfc822Name, and
// otherwise the last rfc822Name the loop meets. fromLatin1 with the explicit length keeps any
// bytes after a zero byte.
QString openSslEmail(X509* x)
{
    GENERAL_NAMES* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(x, NID_subject_alt_name, nullptr, nullptr));
    if (!names)
        return QString();
    // Empty, not null, so a present extension without an e-mail differs from no extension.
    QString email = "";
    for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
        if (name->type == GEN_EMAIL)
            email = QString::fromLatin1(reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.rfc822Name)),
                                        ASN1_STRING_length(name->d.rfc822Name));
    }
    GENERAL_NAMES_free(names);
    return email;
}

// Every field the parser exposes, against OpenSSL's reading of the same bytes.
void expectMatchesOpenSsl(const ByteArray& der, const char* which)
{
    const unsigned char* p = der.data();
    // d2i_X509 advances p past what it read. The assert stops this helper only when OpenSSL itself
    // refuses the bytes.
    std::unique_ptr<X509, decltype(&X509_free)> x(d2i_X509(nullptr, &p, static_cast<long>(der.size())), X509_free);
    ASSERT_TRUE(x) << which;
    const X509Certificate parsed = X509Certificate::Parse(der);

    // encodedSerialNumber is the whole INTEGER element with tag and length, the same form
    // i2d_ASN1_INTEGER writes.
    EXPECT_EQ(encoded(X509_get0_serialNumber(x.get()), i2d_ASN1_INTEGER), convert(parsed.encodedSerialNumber())) << which;
    EXPECT_EQ(encoded(X509_get_issuer_name(x.get()), i2d_X509_NAME), parsed.getIssuerNameAsBlob()) << which;
    EXPECT_EQ(encoded(X509_get_subject_name(x.get()), i2d_X509_NAME), parsed.getSubjectNameAsBlob()) << which;
    expectName(X509_get_issuer_name(x.get()), parsed.issuer, which);
    expectName(X509_get_subject_name(x.get()), parsed.subject, which);
    expectTime(X509_get0_notBefore(x.get()), parsed.notBefore, which);
    expectTime(X509_get0_notAfter(x.get()), parsed.notAfter, which);
    EXPECT_EQ(encoded(X509_get_X509_PUBKEY(x.get()), i2d_X509_PUBKEY), parsed.getSubjectPublicKeyInfoAsBlob()) << which;
    // The parser keeps only the content of the inner signature algorithm, so it is wrapped in a
    // SEQUENCE here to match OpenSSL's AlgorithmIdentifier encoding.
    EXPECT_EQ(encoded(X509_get0_tbs_sigalg(x.get()), i2d_X509_ALGOR),
              tlv(0x30, convert(parsed.signatureAlgorithm)))
        << which;

    // Extensions must match in count and order. Each must have the same OID content bytes, the
    // same criticality, and the same OCTET STRING content.
    ASSERT_EQ(static_cast<size_t>(X509_get_ext_count(x.get())), parsed.extensions.size()) << which;
    int index = 0;
    for (const Extension& extension : parsed.extensions) {
        const X509_EXTENSION* expected = X509_get_ext(x.get(), index++);
        const ASN1_OBJECT* object = X509_EXTENSION_get_object(const_cast<X509_EXTENSION*>(expected));
        EXPECT_EQ(bytes(OBJ_get0_data(object), static_cast<int>(OBJ_length(object))), extension.oid) << which;
        EXPECT_EQ(X509_EXTENSION_get_critical(expected) != 0, extension.critical) << which;
        const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(const_cast<X509_EXTENSION*>(expected));
        EXPECT_EQ(bytes(ASN1_STRING_get0_data(data), ASN1_STRING_length(data)), extension.value) << which;
    }
    // OpenSSL's null for a missing extension is mapped to empty, because the parser returns an
    // empty text in that case.
    EXPECT_EQ(openSslEmail(x.get()).isNull() ? QString("") : openSslEmail(x.get()),
              parsed.getEmailAddressFromSubjectAlternativeName())
        << which;
}

// Writes each UTF-16 unit high byte first, the layout of BMPString content. QString already stores
// characters above FFFF as surrogate pairs, so those pass through as pairs.
std::string utf16be(const QString& text)
{
    std::string out;
    for (const QChar c : text) {
        out.push_back(static_cast<char>(c.unicode() >> 8));
        out.push_back(static_cast<char>(c.unicode() & 0xFF));
    }
    return out;
}

// Each spec changes one thing from the CertSpec defaults, so every other field is a self-issued v3
// RSA certificate signed with SHA-256.
TEST(X509Certificate, EveryFieldMatchesOpenSsl)
{
    const Key caKey = rsaKey();
    const std::vector<NameEntry> caName = {utf8("C", "DK"), utf8("O", "Test CA"), utf8("CN", "Test Root")};

    struct Case {
        const char* name;
        CertSpec spec;
    };
    std::vector<Case> cases;
    {
        CertSpec root;
        root.subject = caName;
        root.key = caKey;
        root.ca = true;
        cases.push_back({"root", root});
    }
    {
        CertSpec user;
        user.issuer = caName;
        user.issuerKey = caKey;
        // sameRdn true puts serialNumber in the same RDN as the CN, giving a multi-valued RDN.
        user.subject = {utf8("C", "DK"), utf8("O", "Ingen organisatorisk tilknytning"),
                        utf8("CN", "Søren Ærø Ålund"), NameEntry{"serialNumber", "PID:9208-2002-2-123", V_ASN1_PRINTABLESTRING, true}};
        user.policies = "1.2.208.169.1.1.1.1.3";
        user.subjectAltName = "DNS:example.dk,email:soren@example.dk";
        cases.push_back({"user with policies, e-mail and a multi-valued RDN", user});
    }
    {
        CertSpec bmp;
        // Values go in as already-encoded bytes under the given string type: UTF-16BE for BMP, a
        // raw E6 byte for Teletex, IA5 for the e-mail attribute, and a dotted OID attribute as
        // UTF-8.
        bmp.subject = {NameEntry{"CN", utf16be(QString::fromUtf8("Æble ÅØ €")), V_ASN1_BMPSTRING},
                       NameEntry{"OU", "Afdeling \xE6", V_ASN1_T61STRING},
                       NameEntry{"emailAddress", "a@b.dk", V_ASN1_IA5STRING},
                       NameEntry{"2.5.4.97", "NTRDK-12345678", V_ASN1_UTF8STRING}};
        cases.push_back({"BMP, Teletex, IA5 and an unnamed attribute", bmp});
    }
    {
        CertSpec serial;
        // 80FF has its top bit set, so the INTEGER needs a leading 00. The twenty-byte value is
        // the largest positive one of that size, so it needs no sign byte.
        serial.serialHex = "80FF";
        cases.push_back({"serial with the top bit set", serial});
        serial.serialHex = "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF";
        cases.push_back({"twenty-byte serial", serial});
    }
    {
        CertSpec v1;
        v1.version = 1;
        cases.push_back({"version 1 without extensions", v1});
    }
    {
        // Times on both sides of the century switch: UTCTime years 49 and 50 read as 2049 and
        // 1950, while GeneralizedTime is written with four digits either side of 2050.
        CertSpec boundary;
        boundary.notBefore = "491231235959Z";
        boundary.notAfter = "20500101000000Z";
        cases.push_back({"UTCTime 2049 and GeneralizedTime 2050", boundary});
        boundary.notBefore = "500101000000Z";
        boundary.notAfter = "20491231235959Z";
        cases.push_back({"UTCTime 1950 and GeneralizedTime before 2050", boundary});
    }
    {
        CertSpec sha1;
        sha1.digest = EVP_sha1();
        cases.push_back({"SHA-1 signature", sha1});
    }
    for (Case& c : cases)
        expectMatchesOpenSsl(makeCertificate(c.spec), c.name);
}

// The seed corpus of the fuzzer: public root certificates and certificates shaped like the service's.
TEST(X509Certificate, RealCertificatesMatchOpenSslAndRootsVerify)
{
    // sourceDir points at the source tree, so the corpus files are read where they are. An empty
    // corpus fails the test rather than passing it with nothing checked.
    const QDir corpus(QString::fromStdString(testsupport::sourceDir()) + "/fuzz/corpus/certificate");
    const QStringList files = corpus.entryList({"*.der"}, QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    for (const QString& name : files) {
        QFile file(corpus.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        const ByteArray der(convert(content));
        const std::string which = name.toStdString();
        expectMatchesOpenSsl(der, which.c_str());

        const X509Certificate certificate = X509Certificate::Parse(der);
        // A hex search for the OID bytes the test treats as RSA picks RSA keys. Only those roots
        // with issuer equal to subject are verified, because IsSelfSigned throws for other key
        // types.
        const bool rsa = certificate.subjectPublicKeyInfo.toHex(true).find("2A864886F70D010101") != std::string::npos;
        if (rsa && certificate.issuer.equals(certificate.subject)) {
            EXPECT_TRUE(CertificateSignature::IsSelfSigned(der)) << which;
        }
    }
}

// Serial 80 is encoded with a sign byte, and serialNumber keeps it as 0080. encodedSerialNumber
// adds tag 02 and length 02 in front.
TEST(X509Certificate, SerialWithSignByteIsKeptAsEncoded)
{
    CertSpec spec;
    spec.serialHex = "80";
    const X509Certificate certificate = X509Certificate::Parse(makeCertificate(spec));
    EXPECT_EQ(QByteArray::fromHex("0080"), certificate.serialNumber);
    EXPECT_EQ(QByteArray::fromHex("02020080"), certificate.encodedSerialNumber());
}

// A certificate assembled from its parts, for the forms OpenSSL does not write.
struct Parts {
    // The defaults form a certificate that parses: version 3, serial 1, a signature algorithm,
    // issuer CN=Issuer, one UTCTime and one GeneralizedTime, an empty subject, and an RSA key with
    // modulus 13 and exponent 3.
    ByteArray version = tlv(0xA0, tlv(0x02, ByteArray::fromHex("02")));
    ByteArray serial = tlv(0x02, ByteArray::fromHex("01"));
    ByteArray algorithm = tlv(0x30, concat({tlv(0x06, ByteArray::fromHex("2A864886F70D01010B")), tlv(0x05, ByteArray())}));
    ByteArray issuer = tlv(0x30, tlv(0x31, tlv(0x30, concat({tlv(0x06, ByteArray::fromHex("550403")),
                                                             tlv(0x0C, ByteArray(std::string("Issuer")))}))));
    ByteArray validity = tlv(0x30, concat({tlv(0x17, ByteArray(std::string("250101000000Z"))),
                                           tlv(0x18, ByteArray(std::string("20500101000000Z")))}));
    ByteArray subject = tlv(0x30, ByteArray());
    ByteArray publicKey = tlv(0x30, concat({tlv(0x30, concat({tlv(0x06, ByteArray::fromHex("2A864886F70D010101")),
                                                              tlv(0x05, ByteArray())})),
                                            tlv(0x03, ByteArray::fromHex("00300602010D020103"))}));
    ByteArray afterKey; // unique identifiers, extensions
    // Appended after the outer certificate SEQUENCE, outside the parsed element.
    ByteArray trailing;

    // The same algorithm element goes both inside and outside the signed part. Parse does not
    // check the signature, so the BIT STRING 00AABB is enough.
    ByteArray build() const
    {
        const ByteArray tbs = tlv(0x30, concat({version, serial, algorithm, issuer, validity, subject, publicKey, afterKey}));
        return concat({tlv(0x30, concat({tbs, algorithm, tlv(0x03, ByteArray::fromHex("00AABB"))})), trailing});
    }
};

// Parse accepts a missing version element and skips the issuer and subject unique identifiers [1]
// and [2] before the extensions in [3]. It also ignores elements after the two times inside the
// validity.
TEST(X509Certificate, OptionalAndIgnoredPartsOfTheStructure)
{
    Parts plain;
    const X509Certificate reference = X509Certificate::Parse(plain.build());
    EXPECT_EQ(QByteArray::fromHex("01"), reference.serialNumber);
    EXPECT_EQ("CN=Issuer", reference.issuer.toString());
    EXPECT_TRUE(reference.subject.rdns.isEmpty());
    EXPECT_TRUE(reference.extensions.empty());

    Parts noVersion;
    noVersion.version = ByteArray();
    // Without the [0] version the later fields still line up, so the key info reads the same as in
    // the reference.
    EXPECT_EQ(reference.subjectPublicKeyInfo, X509Certificate::Parse(noVersion.build()).subjectPublicKeyInfo);

    Parts uniqueIds;
    uniqueIds.afterKey = concat({tlv(0x81, ByteArray::fromHex("0001")), tlv(0x82, ByteArray::fromHex("0002")),
                                 tlv(0xA3, tlv(0x30, tlv(0x30, concat({tlv(0x06, ByteArray::fromHex("551D11")),
                                                                       tlv(0x04, tlv(0x30, tlv(0x81, ByteArray(std::string("x@y.dk")))))}))))});
    const X509Certificate withIds = X509Certificate::Parse(uniqueIds.build());
    EXPECT_EQ(1u, withIds.extensions.size());
    EXPECT_EQ("x@y.dk", withIds.getEmailAddressFromSubjectAlternativeName());

    Parts longValidity;
    longValidity.validity = tlv(0x30, concat({tlv(0x17, ByteArray(std::string("250101000000Z"))),
                                              tlv(0x17, ByteArray(std::string("260101000000Z"))), tlv(0x05, ByteArray())}));
    // The NULL after the second time is skipped, and notAfter still comes from that second time,
    // 2026-01-01.
    EXPECT_EQ(QDate(2026, 1, 1), X509Certificate::Parse(longValidity.build()).notAfter.date());
}

// Each case changes one part of a default Parts. A null message checks only that the input is
// refused.
TEST(X509Certificate, MalformedCertificatesAreRefused)
{
    struct Case {
        const char* name;
        Parts parts;
        const char* message;
    };
    std::vector<Case> cases;
    Parts p;
    p.trailing = ByteArray::fromHex("00");
    cases.push_back({"trailing byte", p, "Expected end of data"});
    p = Parts();
    p.afterKey = tlv(0x05, ByteArray());
    cases.push_back({"unknown element after the key", p, "Expected end of data"});
    p = Parts();
    p.serial = tlv(0x04, ByteArray::fromHex("01"));
    // Position 10 is the serial's offset: 3 bytes of outer header (its 128-byte content needs a
    // long-form length), 2 bytes of TBS header, and the 5-byte version element.
    cases.push_back({"serial not an INTEGER", p, "Expected tag 02 but got tag 04 at position 10"});
    p = Parts();
    p.validity = tlv(0x30, tlv(0x17, ByteArray(std::string("250101000000Z"))));
    // With only one time, reading the second runs out of data inside the validity.
    cases.push_back({"one time only", p, "Unexpected end of data"});
    p = Parts();
    p.validity = tlv(0x30, concat({tlv(0x13, ByteArray(std::string("250101000000Z"))), tlv(0x17, ByteArray(std::string("250101000000Z")))}));
    // A PrintableString stands where a time must be; only the refusal is checked.
    cases.push_back({"time of another type", p, nullptr});
    p = Parts();
    p.afterKey = tlv(0xA3, concat({tlv(0x30, ByteArray()), tlv(0x05, ByteArray())}));
    // The [3] element must hold exactly the extensions SEQUENCE and nothing after it.
    cases.push_back({"data after the extensions inside [3]", p, "Expected end of data"});

    for (const Case& c : cases) {
        const ByteArray der = c.parts.build();
        try {
            X509Certificate::Parse(der);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const std::exception& e) {
            if (c.message) {
                EXPECT_STREQ(c.message, e.what()) << c.name;
            }
        }
    }

    // Every truncation of a real certificate is refused, never read past.
    const ByteArray der = makeCertificate(CertSpec());
    // Every prefix from empty up to one byte short is tried. Any exception type counts, since the
    // message depends on where the cut falls.
    for (size_t length = 0; length < der.size(); ++length) {
        const ByteArray cut(der.data(), der.data() + length);
        EXPECT_THROW(X509Certificate::Parse(cut), std::exception) << length;
    }
}

// One row of the time table. Tag 17 is UTCTime and 18 is GeneralizedTime, as the error messages
// chosen in the loop show.
struct TimeCase {
    int tag;
    const char* text;
    const char* expected; // ISO 8601 with milliseconds, or null when refused
};

TEST(X509Time, FormsCenturiesAndFractions)
{
    // Only Z-terminated forms are accepted. Offsets, a missing Z, a comma, more than three
    // fraction digits, extra characters, out-of-range fields and a sign are refused. UTCTime
    // without seconds (0001010000Z) reads with seconds zero. A fraction is scaled by its digit
    // count, so .5 gives 500 ms and .05 gives 50 ms.
    const TimeCase cases[] = {
        {0x17, "491231235959Z", "2049-12-31T23:59:59.000Z"},
        {0x17, "500101000000Z", "1950-01-01T00:00:00.000Z"},
        {0x17, "0001010000Z", "2000-01-01T00:00:00.000Z"},
        // The century is chosen before the date is checked: 2000 was a leap year, 1900 was not.
        {0x17, "000229120000Z", "2000-02-29T12:00:00.000Z"},
        {0x17, "990228235959Z", "1999-02-28T23:59:59.000Z"},
        {0x18, "19491231235959Z", "1949-12-31T23:59:59.000Z"},
        {0x18, "20491231235959.123Z", "2049-12-31T23:59:59.123Z"},
        // A fraction is a decimal fraction of a second.
        {0x18, "20491231235959.5Z", "2049-12-31T23:59:59.500Z"},
        {0x18, "20491231235959.05Z", "2049-12-31T23:59:59.050Z"},
        {0x17, "4912312359590100", nullptr},
        {0x17, "491231235959+0100", nullptr},
        {0x17, "491231235959", nullptr},
        {0x17, "491232235959Z", nullptr},
        {0x17, "4912312359a9Z", nullptr},
        {0x17, "-11231235959Z", nullptr},
        {0x18, "2049123123595Z", nullptr},
        {0x18, "20491231235959ZZ", nullptr},
        {0x18, "20491231235959.1234Z", nullptr},
        {0x18, "20491231235959,5Z", nullptr},
        {0x18, "20491231246059Z", nullptr},
        {0x18, "20491231235959", nullptr},
    };
    for (const TimeCase& c : cases) {
        const ByteArray der = tlv(c.tag, ByteArray(std::string(c.text)));
        asn1::Asn1Reader reader(der);
        // A refusal must throw out_of_range with the message for the type named by the tag.
        if (!c.expected) {
            try {
                ReadX509Time(reader);
                ADD_FAILURE() << c.text << ": accepted";
            } catch (const std::out_of_range& e) {
                EXPECT_STREQ(c.tag == 0x17 ? "UTCTime has invalid format" : "GeneralizedTime has invalid format", e.what())
                    << c.text;
            }
            continue;
        }
        // ISODateWithMs always prints three fraction digits, which the expected texts rely on.
        const QDateTime time = ReadX509Time(reader);
        EXPECT_EQ(Qt::UTC, time.timeSpec()) << c.text;
        EXPECT_EQ(c.expected, time.toString(Qt::ISODateWithMs)) << c.text;
    }
}

// Tests the lookup on a certificate built in memory with only a subject alternative name
// extension. The rfc822Name [1] is found past DNS [2] and directoryName [4] entries, its text
// stops at a zero byte, a second one is an error, and bytes after the GeneralNames are refused.
TEST(X509Certificate, SubjectAlternativeNameEmail)
{
    struct Case {
        const char* name;
        ByteArray generalNames;
        const char* expected; // or the error text
    };
    const ByteArray dns = tlv(0x82, ByteArray(std::string("host.dk")));
    const ByteArray email = tlv(0x81, ByteArray(std::string("a@b.dk")));
    // The value has a zero byte after its first three bytes; the expected a@b shows that the text
    // ends there.
    const ByteArray withZero = tlv(0x81, ByteArray::fromHex("61406200 7a7a"));
    const ByteArray directory = tlv(0xA4, tlv(0x30, ByteArray()));
    const Case cases[] = {
        {"DNS then e-mail", tlv(0x30, concat({dns, email})), "a@b.dk"},
        {"directory name then e-mail", tlv(0x30, concat({directory, email})), "a@b.dk"},
        {"DNS only", tlv(0x30, dns), ""},
        {"cut at a zero byte", tlv(0x30, withZero), "a@b"},
        {"two e-mails", tlv(0x30, concat({email, dns, email})), "Multiple RFC822Names in Subject-Alternative-Name"},
        {"bytes after the SEQUENCE", concat({tlv(0x30, email), ByteArray::fromHex("00")}), "Expected end of data"},
    };
    for (const Case& c : cases) {
        X509Certificate certificate;
        Extension extension;
        extension.oid = ByteArray::fromHex("551D11");
        extension.value = c.generalNames;
        certificate.extensions.push_back(extension);
        // One try covers both outcomes: expected holds the e-mail or, when the call throws, the
        // error text.
        try {
            EXPECT_EQ(QString(c.expected), certificate.getEmailAddressFromSubjectAlternativeName()) << c.name;
        } catch (const std::exception& e) {
            EXPECT_STREQ(c.expected, e.what()) << c.name;
        }
    }
    // A certificate without the extension gives an empty text.
    EXPECT_EQ(QString(""), X509Certificate().getEmailAddressFromSubjectAlternativeName());
}

} // namespace
