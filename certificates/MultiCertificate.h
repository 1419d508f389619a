#pragma once
#include "cpp_modules/ByteArray.h"

#include <QString>

class OcesCertificate;

// A stored user certificate: its DER bytes exactly as in its file, and the user name of the file name.
class MultiCertificate {
public:
    MultiCertificate() = default;
    MultiCertificate(const QString& userName, const ByteArray& der);
    explicit MultiCertificate(const ByteArray& der);

    const QString& getUserName() const { return userName; }
    ByteArray asByteArray() const { return der; }
    // SHA-256 of the DER: names the file, is the key objects' CKA_ID and the RSA program's certificate id.
    ByteArray getCertHash() const;
    OcesCertificate asOcesCertificate() const;

    ByteArray der;
    QString userName;
};
