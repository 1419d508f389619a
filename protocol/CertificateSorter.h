#pragma once
// Orders the certificates of one downloaded chain as user certificate, intermediate certificate, root
// certificate, refusing anything that is not exactly such a three-step path. "Issued by" compares names only;
// the DER form also checks every signature before the chain may be stored.

#include "certificates/X509Certificate.h"
#include "cpp_modules/ByteArray.h"

#include <QList>

#include <vector>

class CertificateSorter {
public:
    // The caller's bytes, unchanged, in the order user, intermediate, root. Besides the refusals of the other
    // form, throws ProtocolException unless the user certificate's signature verifies under the intermediate's
    // key, the intermediate's under the root's and the root's under its own.
    static std::vector<ByteArray> sort(std::vector<ByteArray> const& certificates);
    // std::runtime_error "The certificate list must contain 3 certificates." / "... a root certificate." /
    // "... an intermediate certificate." / "... a user certificate.".
    static QList<X509Certificate> sort(QList<X509Certificate> const& certificates);

    // Issuer equals subject.
    static bool isRootCertificate(X509Certificate const& certificate);
    // The second is issued by the first and is not a root: it comes directly below it in the chain.
    static bool isAfterCertificate(X509Certificate const& first, X509Certificate const& second);
};
