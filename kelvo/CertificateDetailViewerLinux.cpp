/*
 * Shows a certificate by building the details dialog on the stack and running its modal loop.
 * showDetails returns only once the dialog has closed, and the dialog is destroyed on return.
 */
#include "kelvo/CertificateDetailViewerLinux.h"

#include "kelvo/DialogShowCertificateDetailsLinux.h"
#include "logging/SimpleLogManager.h"

using Qoz::Torvi::Logging::ITorviLogger;
using Qoz::Torvi::Logging::SimpleLogManager;

namespace {

ITorviLogger* const logger = SimpleLogManager::GetInstance().GetLogger("kelvo/certificatedetailviewerlinux");

} // namespace

void CertificateDetailViewerLinux::showDetails(const ByteArray& der)
{
    logger->Trace(__LINE__, QStringLiteral("%1 enter").arg(QStringLiteral("showDetails")));
    // The dialog's constructor parses der, so a refused certificate throws here, before any window
    // opens.
    DialogShowCertificateDetailsLinux window(der, nullptr);
    const int result = window.exec();
    logger->Info(__LINE__, QStringLiteral("leaving with rc=%1").arg(result));
}
