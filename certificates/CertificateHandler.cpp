/*
 * Holds the parts of the certificate store shared by every implementation: the factory, read
 * access to the three lists that loadClientCertificates fills, and a bulk delete built on the
 * virtual single delete.
 */
#include "certificates/CertificateHandler.h"

#include "certificates/CertificateHandlerLinux.h"
#include "logging/SimpleLogManager.h"

namespace {

Qoz::Torvi::Logging::ITorviLogger* const logger =
    Qoz::Torvi::Logging::SimpleLogManager::GetInstance().GetLogger("certificates/CertificateHandler.cpp");

} // namespace

// The result is always a CertificateHandlerLinux, whatever the platform.
CertificateHandler* CertificateHandler::Instance(Configuration* configuration)
{
    logger->Info(__LINE__, "On Linux/Max: Creating Certificate Handler");
    return new CertificateHandlerLinux(configuration);
}

// The returned references stay tied to the members, so a later load or delete changes what a
// caller holding one sees.
const QList<MultiCertificate>& CertificateHandler::certificates() const
{
    logger->Trace(__LINE__, QString("%1 enter").arg("certificates"));
    return userCertificates;
}

const QList<ByteArray>& CertificateHandler::intermediateCaCertificates() const
{
    logger->Trace(__LINE__, QString("%1 enter").arg("intermediateCaCertificates"));
    return intermediateCertificates;
}

const QList<ByteArray>& CertificateHandler::rootCaCertificates() const
{
    logger->Trace(__LINE__, QString("%1 enter").arg("rootCaCertificates"));
    return rootCertificates;
}

void CertificateHandler::deleteAllUserCertificates()
{
    logger->Trace(__LINE__, QString("%1 enter").arg("deleteAllUserCertificates"));
    // The store is reloaded first so that the lists and the files they came from match the disk
    // before anything is removed.
    loadClientCertificates();
    // A copy is iterated because each deleteUserCertificate call removes entries from
    // userCertificates.
    const QList<MultiCertificate> loaded = userCertificates;
    for (auto certificate = loaded.crbegin(); certificate != loaded.crend(); ++certificate)
        deleteUserCertificate(*certificate);
}
