/*
 * Orders a three-certificate chain: it finds the root by issuer equal to subject, tells the other
 * two apart by which one the root named as issuer, then rechecks the whole path by names. The DER
 * form also verifies each signature along that path and throws ProtocolException, while the name
 * checks throw std::runtime_error. Both forms return the certificates by input position.
 */
#include "protocol/CertificateSorter.h"

#include "certificates/CertificateSignature.h"
#include "certificates/RsaPublicKey.h"
#include "logging/SimpleLogManager.h"
#include "protocol/ProtocolExceptions.h"

#include <array>
#include <stdexcept>

using Qoz::Torvi::Logging::ITorviLogger;
using Qoz::Torvi::Logging::SimpleLogManager;

namespace {

ITorviLogger* const logger = SimpleLogManager::GetInstance().GetLogger("protocol/CertificateSorter.cpp");

// Input positions of the user, intermediate and root certificates.
struct Positions {
    int user;
    int intermediate;
    int root;
};

// Logs under the caller's line number and throws std::runtime_error, which every name check uses.
[[noreturn]] void refuse(int line, const char* text)
{
    logger->Error(line, text);
    throw std::runtime_error(text);
}

Positions sortedPositions(QList<X509Certificate> const& c)
{
    if (c.size() != 3)
        refuse(__LINE__, "The certificate list must contain 3 certificates.");

    // The first root in input order wins; the other two are told apart by which one the root issued.
    Positions p;
    if (CertificateSorter::isRootCertificate(c[0])) {
        p.root = 0;
        // For example, with [root, intermediate, user] the root is named as issuer of c[1], so
        // intermediate is 1 and user is 2.
        bool const oneIsIntermediate = CertificateSorter::isAfterCertificate(c[0], c[1]);
        p.intermediate = oneIsIntermediate ? 1 : 2;
        p.user = oneIsIntermediate ? 2 : 1;
    } else if (CertificateSorter::isRootCertificate(c[1])) {
        p.root = 1;
        // For example, with [user, root, intermediate] the root is 1 and c[2] is issued by it, so
        // intermediate is 2 and user is 0.
        bool const twoIsIntermediate = CertificateSorter::isAfterCertificate(c[1], c[2]);
        p.intermediate = twoIsIntermediate ? 2 : 0;
        p.user = twoIsIntermediate ? 0 : 2;
    } else {
        // This branch takes c[2] as the root without testing it; the check after the branches
        // refuses the list when it is not.
        p.root = 2;
        bool const oneIsIntermediate = CertificateSorter::isAfterCertificate(c[2], c[1]);
        p.intermediate = oneIsIntermediate ? 1 : 0;
        p.user = oneIsIntermediate ? 0 : 1;
    }

    if (!CertificateSorter::isRootCertificate(c[p.root]))
        refuse(__LINE__, "The certificate list must contain a root certificate.");
    // isAfterCertificate also rejects a self-issued second certificate, so a list with two roots
    // cannot pass.
    if (!CertificateSorter::isAfterCertificate(c[p.root], c[p.intermediate]))
        refuse(__LINE__, "The certificate list must contain an intermediate certificate.");
    if (!CertificateSorter::isAfterCertificate(c[p.intermediate], c[p.user]))
        refuse(__LINE__, "The certificate list must contain a user certificate.");
    return p;
}

bool verifiesUnder(ByteArray const& certificate, X509Certificate const& issuer)
{
    // Checks the certificate's signature against the public key taken from the issuer's
    // subjectPublicKeyInfo.
    return CertificateSignature::VerifiesUnder(certificate, RsaPublicKey::FromPublicKeyInfo(issuer.subjectPublicKeyInfo));
}

} // namespace

std::vector<ByteArray> CertificateSorter::sort(std::vector<ByteArray> const& certificates)
{
    QList<X509Certificate> parsed;
    for (ByteArray const& der : certificates)
        parsed.append(X509Certificate::Parse(der));
    Positions const p = sortedPositions(parsed);

    // Names only said who claims to have issued whom; the signatures must prove it before anything is stored.
    if (!verifiesUnder(certificates[size_t(p.user)], parsed[p.intermediate])
        || !verifiesUnder(certificates[size_t(p.intermediate)], parsed[p.root])
        || !CertificateSignature::IsSelfSigned(certificates[size_t(p.root)])) {
        logger->Error(__LINE__, "The certificate chain does not verify.");
        throw ProtocolException("The certificate chain does not verify.");
    }
    // By position, so that certificates with equal names can neither be duplicated nor dropped.
    return {certificates[size_t(p.user)], certificates[size_t(p.intermediate)], certificates[size_t(p.root)]};
}

QList<X509Certificate> CertificateSorter::sort(QList<X509Certificate> const& certificates)
{
    Positions const p = sortedPositions(certificates);
    return {certificates[p.user], certificates[p.intermediate], certificates[p.root]};
}

bool CertificateSorter::isRootCertificate(X509Certificate const& certificate)
{
    return certificate.issuer.equals(certificate.subject);
}

bool CertificateSorter::isAfterCertificate(X509Certificate const& first, X509Certificate const& second)
{
    return second.issuer.equals(first.subject) && !isRootCertificate(second);
}
