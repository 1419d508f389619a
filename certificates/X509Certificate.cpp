/*
 * Parses a DER certificate into an X509Certificate by walking the TBSCertificate fields in their
 * fixed order. It skips the optional version and unique identifiers and checks that each reader is
 * used up. Names are kept both decoded and as their exact encoded bytes. The outer signature
 * fields are read only to check their shape. The e-mail lookup later rereads the stored
 * subjectAltName extension value.
 */
#include "certificates/X509Certificate.h"

#include "Asn1/Asn1Reader.h"
#include "Asn1/Asn1Writer.h"
#include "certificates/X509Time.h"

#include <cstring>
#include <stdexcept>

namespace {

const int kSequence = 0x30;
const int kInteger = 0x02;
const int kBitString = 0x03;
const int kVersion = 0xA0;           // [0] EXPLICIT
const int kIssuerUniqueId = 0x81;    // [1] IMPLICIT, primitive
const int kSubjectUniqueId = 0x82;   // [2] IMPLICIT, primitive
const int kExtensions = 0xA3;        // [3] EXPLICIT
const int kRfc822Name = 0x81;        // GeneralName [1] IA5String
const char kSubjectAltNameOid[] = "551D11"; // 2.5.29.17

QByteArray toQByteArray(const ByteArray_constSlice& slice)
{
    return QByteArray(reinterpret_cast<const char*>(slice.data()), static_cast<qsizetype>(slice.size()));
}

// Parses a Name and keeps its exact encoding beside it.
void parseName(asn1::Asn1Reader& reader, Name& name, ByteArray& der)
{
    // The reader positions before and after the parse mark out the Name's whole element, tag and
    // length included, so issuerDer and subjectDer hold the bytes as encoded rather than a
    // re-encoding of the parsed values.
    const size_t before = reader.Position();
    name = Name::Parse(reader);
    der = ByteArray(reader.getSubSlice(before, reader.Position()));
}

} // namespace

X509Certificate X509Certificate::Parse(const ByteArray_constSlice& der)
{
    asn1::Asn1Reader input(der);
    asn1::Asn1Reader certificate = input.CheckTagAndGetSubReader(kSequence);
    asn1::Asn1Reader tbs = certificate.CheckTagAndGetSubReader(kSequence);
    X509Certificate result;

    // The version element is skipped without reading its value, so a certificate with or without
    // [0] parses; the extensions below are read whenever they are present.
    if (tbs.PeekTag(kVersion)) {
        tbs.ReadTag();
        tbs.SkipElement();
    }
    result.serialNumber = toQByteArray(tbs.GetBytes(kInteger));
    result.signatureAlgorithm = toQByteArray(tbs.GetBytes(kSequence));
    parseName(tbs, result.issuer, result.issuerDer);

    // Anything after the two times inside Validity is ignored.
    asn1::Asn1Reader validity = tbs.CheckTagAndGetSubReader(kSequence);
    result.notBefore = ReadX509Time(validity);
    result.notAfter = ReadX509Time(validity);

    parseName(tbs, result.subject, result.subjectDer);
    // GetEncodedValue keeps the tag and length, because FromPublicKeyInfo expects a whole
    // SubjectPublicKeyInfo element.
    result.subjectPublicKeyInfo = ByteArray(tbs.GetEncodedValue(kSequence));

    if (tbs.PeekTag(kIssuerUniqueId)) {
        tbs.ReadTag();
        tbs.SkipElement();
    }
    if (tbs.PeekTag(kSubjectUniqueId)) {
        tbs.ReadTag();
        tbs.SkipElement();
    }
    if (tbs.PeekTag(kExtensions)) {
        // The content of the [3] wrapper goes to Extensions::Parse, and CheckEnd then refuses
        // anything after the inner list.
        asn1::Asn1Reader extensions = tbs.CheckTagAndGetSubReader(kExtensions);
        result.extensions = Extensions::Parse(extensions);
        extensions.CheckEnd();
    }
    // No field may follow the extensions.
    tbs.CheckEnd();

    // The outer signature fields are read only to check the structure; their bytes are dropped.
    certificate.GetBytes(kSequence);  // signatureAlgorithm
    certificate.GetBytes(kBitString); // signatureValue
    certificate.CheckEnd();
    // Bytes after the certificate are refused, so der must be exactly one certificate.
    input.CheckEnd();
    return result;
}

QByteArray X509Certificate::encodedSerialNumber() const
{
    ByteArray encoded;
    asn1::Asn1Writer writer(encoded);
    // Rebuilds the element from the stored content bytes: the INTEGER tag, the length of that
    // content, then the content unchanged, sign byte included.
    writer.WriteTag(kInteger);
    writer.WriteLength(static_cast<size_t>(serialNumber.size()));
    writer.WriteValue(convert(serialNumber));
    return toQByteArray(encoded);
}

QString X509Certificate::getEmailAddressFromSubjectAlternativeName() const
{
    const Extension* extension = extensions.FindExtension(ByteArray::fromHex(kSubjectAltNameOid));
    if (!extension)
        return QLatin1String("");

    asn1::Asn1Reader value(extension->value);
    asn1::Asn1Reader names = value.CheckTagAndGetSubReader(kSequence);
    QString email = QLatin1String("");
    bool found = false;
    while (!names.IsEnd()) {
        // Other GeneralName choices are skipped whole, whatever their tag.
        if (!names.PeekTag(kRfc822Name)) {
            names.ReadTag();
            names.SkipElement();
            continue;
        }
        // A second rfc822Name throws, even though the first was already decoded.
        if (found)
            throw std::runtime_error("Multiple RFC822Names in Subject-Alternative-Name");
        const ByteArray_constSlice bytes = names.GetBytes(kRfc822Name);
        // memchr is not called on empty content. A zero byte ends the address, so
        // 'a','@','b',0,'x' gives "a@b"; without a zero byte every byte is kept. The result is
        // decoded as Latin-1.
        const void* zero = bytes.size() ? std::memchr(bytes.data(), 0, bytes.size()) : nullptr;
        const size_t length = zero ? static_cast<const unsigned char*>(zero) - bytes.data() : bytes.size();
        email = QString::fromLatin1(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(length));
        found = true;
    }
    names.CheckEnd();
    value.CheckEnd();
    return email;
}
