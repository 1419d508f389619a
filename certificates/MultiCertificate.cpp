/*
 * Wraps a stored certificate's DER bytes and user name, which is empty when none is given; the
 * hash and the OCES view are recomputed from those bytes on every call.
 */
#include "certificates/MultiCertificate.h"

#include "certificates/OcesCertificate.h"
#include "crypto/hashers/Sha256.h"

MultiCertificate::MultiCertificate(const QString& userName, const ByteArray& der) : der(der), userName(userName)
{
}

MultiCertificate::MultiCertificate(const ByteArray& der) : der(der), userName(QLatin1String(""))
{
}

ByteArray MultiCertificate::getCertHash() const
{
    return Sha256::Hash(der);
}

OcesCertificate MultiCertificate::asOcesCertificate() const
{
    return OcesCertificate::Parse(der);
}
