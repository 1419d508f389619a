/*
 * Instance builds a CertificateDetailViewerLinux on every call, whichever system it runs on. No
 * other kind of viewer is chosen here.
 */
#include "kelvo/CertificateDetailViewer.h"

#include "kelvo/CertificateDetailViewerLinux.h"
#include "logging/SimpleLogManager.h"

using Qoz::Torvi::Logging::ITorviLogger;
using Qoz::Torvi::Logging::SimpleLogManager;

namespace {

ITorviLogger* const logger = SimpleLogManager::GetInstance().GetLogger("kelvo/certificatedetailviewer");

} // namespace

CertificateDetailViewer* CertificateDetailViewer::Instance()
{
    logger->Info(__LINE__, "On Linux/Mac: invoking new CertificateDetailViewerLinux.");
    return new CertificateDetailViewerLinux;
}
