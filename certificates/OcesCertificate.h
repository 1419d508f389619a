#pragma once
#include "certificates/RsaPublicKey.h"
#include "certificates/X509Certificate.h"

#include <QByteArray>
#include <QString>
#include <memory>

// A certificate seen as an OCES certificate: the parsed certificate, its RSA key, the kind flags from the
// OCES policy identifiers and the subject's e-mail address. Parsing is the acceptance test for a user
// certificate; nothing here verifies a signature or a validity period.
class OcesCertificate {
public:
    static OcesCertificate Parse(const ByteArray_constSlice& der);
    static OcesCertificate Parse(const QByteArray& der);

    X509Certificate certificate;
    RsaPublicKey publicKey;
    bool isPerson = false;
    bool isEmployee = false;
    bool isCompany = false;
    // Null without a subjectAltName extension; "" when the extension holds no rfc822Name.
    std::shared_ptr<QString> email;

private:
    OcesCertificate(const X509Certificate& certificate, const RsaPublicKey& publicKey);
};
