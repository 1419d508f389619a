/*
 * Decodes an X.501 Name from DER into RDNs and their attribute-value pairs, then compares,
 * searches and renders them. Name::Parse walks the outer SEQUENCE, Rdn::Parse walks each SET
 * inside it, and Atav::Parse reads each SEQUENCE in a SET; each level appends in encoding order
 * and checks that its reader is used up. Each value is decoded according to its string tag. An
 * unknown tag, a bad length or a malformed OID is logged and thrown as std::out_of_range.
 * Comparison and lookup keep encoding order, and toString joins attributes with '+' and RDNs with
 * ','.
 */
#include "certificates/Name.h"

#include "Asn1/Asn1Reader.h"
#include "cpp_modules/StringUtil.h"
#include "logging/SimpleLogManager.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace {

Qoz::Torvi::Logging::ITorviLogger* const logger =
    Qoz::Torvi::Logging::SimpleLogManager::GetInstance().GetLogger("certificates/Name.cpp");

const int kSequence = 0x30;
const int kSet = 0x31;
const int kObjectIdentifier = 0x06;

// DirectoryString choices (X.520) and the other string types seen in names.
const int kUtf8String = 0x0C;
const int kPrintableString = 0x13;
const int kTeletexString = 0x14;
const int kIa5String = 0x16;
const int kVisibleString = 0x1A;
const int kUniversalString = 0x1C;
const int kBmpString = 0x1E;

struct ShortName {
    const char* oidHex;
    const char* name;
};

// Maps type content bytes, written as hex, to the short labels toString prints; types not listed
// print as dotted sub-identifiers.
const ShortName kShortNames[] = {
    {"550403", "CN"},
    {"550406", "C"},
    {"550407", "L"},
    {"550408", "ST"},
    {"55040A", "O"},
    {"55040B", "OU"},
    {"2A864886F70D010901", "EMAIL"},
    {"550405", "SN"},
    {"550404", "S"},
    {"55042A", "G"},
};

// Logs with the caller's line so the log points at the failing check, then throws
// std::out_of_range, which is what callers of the parsers see for every decoding failure raised
// here.
[[noreturn]] void failDecoding(int line, const std::string& text)
{
    logger->Error(line, text.c_str());
    throw std::out_of_range(text);
}

const char* asChars(const unsigned char* bytes)
{
    return reinterpret_cast<const char*>(bytes);
}

QString decodeDirectoryString(int tag, const ByteArray_constSlice& bytes)
{
    const unsigned char* data = bytes.data();
    const size_t size = bytes.size();
    switch (tag) {
    case kUtf8String:
        return QString::fromUtf8(asChars(data), static_cast<qsizetype>(size));
    case kPrintableString:
    case kTeletexString:
    case kIa5String:
    case kVisibleString:
        // These four string types are decoded one character per byte, each byte's value taken as
        // the code point.
        return QString::fromLatin1(asChars(data), static_cast<qsizetype>(size));
    case kUniversalString: {
        // UniversalString holds 4-byte big-endian code points, so 8 bytes give two characters; a
        // length such as 6 is refused before the loop could read past the end.
        if (size % 4 != 0)
            failDecoding(__LINE__, "UniversalString must have a length divisible by 4");
        std::vector<char32_t> codePoints;
        codePoints.reserve(size / 4);
        for (size_t i = 0; i < size; i += 4) {
            codePoints.push_back(char32_t(data[i]) << 24 | char32_t(data[i + 1]) << 16 |
                                 char32_t(data[i + 2]) << 8 | char32_t(data[i + 3]));
        }
        return QString::fromUcs4(codePoints.data(), static_cast<qsizetype>(codePoints.size()));
    }
    case kBmpString: {
        // BMPString holds 2-byte big-endian units, e.g. 00 41 gives U+0041; an odd length would
        // leave half a unit, so it is refused.
        if (size % 2 != 0)
            failDecoding(__LINE__, "BMPString must have a length divisible by 2");
        QString text;
        text.reserve(static_cast<qsizetype>(size / 2));
        for (size_t i = 0; i < size; i += 2)
            text.append(QChar(static_cast<char16_t>(data[i] << 8 | data[i + 1])));
        return text;
    }
    default:
        // Any other tag, such as an OCTET STRING, is refused, and the tag appears in hex in the
        // message.
        failDecoding(__LINE__, "Unsupported tag-type for DirectoryString: " +
                                   byteToHex(static_cast<unsigned char>(tag & 0xFF)));
    }
}

// The dotted sub-identifiers of an OBJECT IDENTIFIER's content (X.690 8.19). The first sub-identifier,
// which carries the first two arcs, is written as one number.
QString subIdentifiers(const QByteArray& oid)
{
    QStringList parts;
    quint64 value = 0;
    for (const char byte : oid) {
        const unsigned char octet = static_cast<unsigned char>(byte);
        // If any of the top 7 bits are set, the next shift by 7 would overflow 64 bits, so the
        // sub-identifier is refused before shifting.
        if (value >> 57)
            failDecoding(__LINE__, "ObjectIdentifier sub-identifier is too large");
        // Each octet adds its low 7 bits and a clear high bit ends the sub-identifier: 82 05 gives
        // 2*128+5 = 261, and value restarts at 0.
        value = value << 7 | (octet & 0x7F);
        if (!(octet & 0x80)) {
            parts.append(QString::number(value));
            value = 0;
        }
    }
    // A nonzero leftover means the content stopped inside a sub-identifier; this throws the same
    // std::out_of_range as failDecoding but logs its own message.
    if (value != 0) {
        const std::string text = "ObjectIdentifier must end with a byte with bit 8 set to 0";
        logger->Error(__LINE__, QString("subdentifier != 0: %1").arg(QString::fromUtf8(text.c_str())));
        throw std::out_of_range(text);
    }
    return parts.join('.');
}

} // namespace

Atav Atav::Parse(asn1::Asn1Reader& reader)
{
    // The attribute must be a SEQUENCE of exactly an OBJECT IDENTIFIER and one string, and
    // CheckEnd refuses any further element. type keeps only the OID's content bytes, which is the
    // form the short-name table and the lookups compare against.
    asn1::Asn1Reader sequence = reader.CheckTagAndGetSubReader(kSequence);
    Atav atav;
    const ByteArray_constSlice type = sequence.GetBytes(kObjectIdentifier);
    atav.type = QByteArray(asChars(type.data()), static_cast<qsizetype>(type.size()));
    // The value's tag is read on its own so decodeDirectoryString can choose the decoding;
    // ReadValue then supplies the content bytes.
    const int tag = sequence.ReadTag();
    atav.value = decodeDirectoryString(tag, sequence.ReadValue());
    sequence.CheckEnd();
    return atav;
}

bool Atav::equals(const Atav& other) const
{
    return type == other.type && value == other.value;
}

QString Atav::toString() const
{
    // The table is scanned in order and each entry is converted from hex on every call; the first
    // equal entry wins.
    for (const ShortName& entry : kShortNames) {
        if (type == QByteArray::fromHex(entry.oidHex))
            return QString::fromLatin1(entry.name) + '=' + value;
    }
    return subIdentifiers(type) + '=' + value;
}

Rdn Rdn::Parse(asn1::Asn1Reader& reader)
{
    asn1::Asn1Reader set = reader.CheckTagAndGetSubReader(kSet);
    Rdn rdn;
    // Attributes are appended as they appear; an empty SET gives an Rdn with no attributes.
    while (!set.IsEnd())
        rdn.atavs.append(Atav::Parse(set));
    set.CheckEnd();
    return rdn;
}

bool Rdn::equals(const Rdn& other) const
{
    // Two RDNs are equal only with the same attributes in the same order, so the same SET encoded
    // with its members in another order compares unequal.
    if (atavs.size() != other.atavs.size())
        return false;
    for (qsizetype i = 0; i < atavs.size(); ++i) {
        if (!atavs[i].equals(other.atavs[i]))
            return false;
    }
    return true;
}

const QString* Rdn::FindAtav(const QByteArray& type) const
{
    for (const Atav& atav : atavs) {
        if (atav.type == type)
            return &atav.value;
    }
    return nullptr;
}

QString Rdn::toString() const
{
    QStringList parts;
    for (const Atav& atav : atavs)
        parts.append(atav.toString());
    // A multi-valued RDN prints as "CN=a+O=b".
    return parts.join('+');
}

Name Name::Parse(asn1::Asn1Reader& reader)
{
    asn1::Asn1Reader sequence = reader.CheckTagAndGetSubReader(kSequence);
    Name name;
    while (!sequence.IsEnd())
        name.rdns.append(Rdn::Parse(sequence));
    sequence.CheckEnd();
    return name;
}

bool Name::equals(const Name& other) const
{
    if (rdns.size() != other.rdns.size())
        return false;
    for (qsizetype i = 0; i < rdns.size(); ++i) {
        if (!rdns[i].equals(other.rdns[i]))
            return false;
    }
    return true;
}

// Searches the RDNs in encoding order, and within each RDN takes the first matching attribute; the
// pointer refers into this Name's lists and is invalidated when they change.
const QString* Name::GetFirstInstanceOfType(const QByteArray& type) const
{
    for (const Rdn& rdn : rdns) {
        if (const QString* value = rdn.FindAtav(type))
            return value;
    }
    return nullptr;
}

const QString* Name::commonName() const
{
    // These are the same type bytes as the table's "CN" entry, so the first common name in
    // encoding order is returned.
    return GetFirstInstanceOfType(QByteArray::fromHex("550403"));
}

const QString* Name::organizationName() const
{
    return GetFirstInstanceOfType(QByteArray::fromHex("55040A"));
}

const QString* Name::organizationalUnitName() const
{
    return GetFirstInstanceOfType(QByteArray::fromHex("55040B"));
}

QString Name::toString() const
{
    QStringList parts;
    // Walks the RDNs from last to first: a Name encoded as C, O, CN prints as "CN=x,O=y,C=z".
    for (auto rdn = rdns.crbegin(); rdn != rdns.crend(); ++rdn)
        parts.append(rdn->toString());
    return parts.join(',');
}
