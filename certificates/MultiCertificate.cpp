#include "certificates/MultiCertificate.h"

#include "certificates/OcesCertificate.h"
#include "certificates/Digest.h"
#include "crypto/hashes/HashMechanism.h"

MultiCertificate::MultiCertificate(const QString& userName, const ByteArray& der) : der(der), userName(userName)
{
}

MultiCertificate::MultiCertificate(const ByteArray& der) : der(der), userName(QLatin1String(""))
{
}

ByteArray MultiCertificate::getCertHash() const
{
    return Digest(HASH_SHA256, der);
}

OcesCertificate MultiCertificate::asOcesCertificate() const
{
    return OcesCertificate::Parse(der);
}
