/*
 * Builds an OcesCertificate from DER. The X.509 parse and the RSA key extraction throw on
 * malformed input; after them, the kind flags come from the certificatePolicies extension and the
 * e-mail address from subjectAltName.
 */
#include "certificates/OcesCertificate.h"

#include "certificates/CertificatePolicies.h"

namespace {

const char kCertificatePoliciesOid[] = "551d20"; // 2.5.29.32
const char kSubjectAltNameOid[] = "551D11";     // 2.5.29.17

} // namespace

OcesCertificate::OcesCertificate(const X509Certificate& certificate, const RsaPublicKey& publicKey)
    : certificate(certificate), publicKey(publicKey)
{
}

OcesCertificate OcesCertificate::Parse(const ByteArray_constSlice& der)
{
    const X509Certificate certificate = X509Certificate::Parse(der);
    OcesCertificate result(certificate, RsaPublicKey::FromPublicKeyInfo(certificate.subjectPublicKeyInfo));

    // Without a certificatePolicies extension, all three kind flags keep their default of false.
    if (const Extension* policies = certificate.extensions.FindExtension(ByteArray::fromHex(kCertificatePoliciesOid))) {
        const CertificatePolicies parsed = CertificatePolicies::Parse(policies->value);
        result.isPerson = parsed.isOcesPerson();
        result.isEmployee = parsed.isOcesMedarbejder();
        result.isCompany = parsed.isOcesVirksomhed();
    }
    // Only the presence of subjectAltName is checked here. The lookup runs again inside
    // getEmailAddressFromSubjectAlternativeName, which throws std::runtime_error when the
    // extension holds two rfc822Names, and that makes the whole parse fail.
    if (certificate.extensions.FindExtension(ByteArray::fromHex(kSubjectAltNameOid)))
        result.email = std::make_shared<QString>(certificate.getEmailAddressFromSubjectAlternativeName());
    return result;
}

OcesCertificate OcesCertificate::Parse(const QByteArray& der)
{
    return Parse(convert(der));
}
