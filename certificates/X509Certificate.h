#pragma once
#include "certificates/Extensions.h"
#include "certificates/Name.h"
#include "cpp_modules/ByteArray.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// A parsed X.509 certificate (RFC 5280 4.1). Reading only: the signature is neither kept nor verified,
// validity is not compared with the clock and critical extensions are not refused. The value owns copies
// of every byte it keeps.
class X509Certificate {
public:
    // One certificate that fills the slice exactly; throws std::out_of_range or asn1::parse_error.
    static X509Certificate Parse(const ByteArray_constSlice& der);

    const ByteArray& getSubjectNameAsBlob() const { return subjectDer; }
    const ByteArray& getSubjectPublicKeyInfoAsBlob() const { return subjectPublicKeyInfo; }
    const ByteArray& getIssuerNameAsBlob() const { return issuerDer; }

    // The serial number as a whole DER INTEGER element.
    QByteArray encodedSerialNumber() const;
    // The rfc822Name of the subjectAltName extension, cut at its first zero byte; "" when there is none.
    // Throws std::runtime_error when the extension holds more than one.
    QString getEmailAddressFromSubjectAlternativeName() const;

    QByteArray serialNumber;       // INTEGER content bytes as encoded, sign byte included
    QByteArray signatureAlgorithm; // content of the TBSCertificate's AlgorithmIdentifier
    Name issuer;
    ByteArray issuerDer;
    QDateTime notBefore; // UTC
    QDateTime notAfter;  // UTC
    Name subject;
    ByteArray subjectDer;
    ByteArray subjectPublicKeyInfo; // the whole SubjectPublicKeyInfo element
    Extensions extensions;
};
