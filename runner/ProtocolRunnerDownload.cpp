// The certificate download: sign in with user id and password, fetch the chains, install the newest chain or
// all of them, and start the security-advice count of every installed user certificate.
#include "runner/ProtocolRunner.h"

#include "certificates/CertificateHandler.h"
#include "certificates/MultiCertificate.h"
#include "logging/SimpleLogManager.h"
#include "protocol/CertificateSorter.h"
#include "protocol/LongTermProtocolFactory.h"
#include "protocol/ProtocolExceptions.h"
#include "protocol/UserCertificates.h"
#include "runner/AskUntilAnswered.h"
#include "runner/ProviderFactories.h"
#include "runner/SecurityAdviceHandler.h"
#include "signin/UserIdAndPasswordAndNewestOnlyProvider.h"

#include <memory>

using Qoz::Torvi::Logging::ITorviLogger;
using Qoz::Torvi::Logging::SimpleLogManager;

namespace {

ITorviLogger* const logger = SimpleLogManager::GetInstance().GetLogger("runner/ProtocolRunnerDownload.cpp");

// Named in every trace line and passed to requireUserInterface and askUntilAnswered, so the logs
// and any error name the same operation.
constexpr char kDownload[] = "downloadCertificates";

// Fills the %1 of format with the operation name; for example "Entering %1." is logged as
// "Entering downloadCertificates.".
void trace(int line, const char* format)
{
    logger->Trace(line, QString::fromLatin1(format).arg(QLatin1String(kDownload)));
}

} // namespace

void ProtocolRunner::downloadCertificates()
{
    trace(__LINE__, "Entering %1.");
    // Only these three factories are checked. This flow uses the sign-in dialog with the
    // newest-only choice, the outcome boxes and one counter per installed certificate, and never
    // the plain sign-in or one-time-code dialogs.
    requireUserInterface(kDownload, userIdAndPasswordAndNewestOnlyProviderFactory && messageBoxProviderFactory &&
                                        securityAdviceHandlerFactory);
    LongTermProtocol protocol = longTermProtocolFactory->getProtocol();
    // The handshake runs before any dialog exists, so a failing handshake ends the operation
    // before the user is asked for anything.
    handshake(&protocol, REQUEST_TYPE_GET_CERTIFICATES);

    // The dialog stays open until the outcome box has been closed.
    const std::shared_ptr<UserIdAndPasswordAndNewestOnlyProvider> dialog(
        userIdAndPasswordAndNewestOnlyProviderFactory->create(nullptr));
    trace(__LINE__, "In %1: Showing GUI dialog: Enter user name and password.");
    dialog->showDialog();
    QString userId;
    QString password;
    // Stays false unless the dialog reports the choice; with false, every chain is installed.
    bool newestOnly = false;
    UserCertificates answer;
    // The first lambda reads the user's entry and throws through refusePin on a six-digit
    // password; the second sends the entry to the server. The values they set are read below only
    // after askUntilAnswered has returned normally.
    askUntilAnswered(
        *dialog, logger, kDownload, "user name and password",
        [&] {
            dialog->getUserIdAndPasswordAndNewestOnly(userId, password, newestOnly);
            trace(__LINE__, "In %1: Retrieved user name and password from user.");
            refusePin(password);
        },
        [&] {
            answer = protocol.GetCertificates(userId, password);
            trace(__LINE__, "In %1: Completed Stage C (client-side) and D (server-side) with user name and password "
                            "from user.");
        });
    trace(__LINE__, "In %1: Closed GUI dialog: Enter user name and password.");

    const auto& chains = answer.chains();
    // Either case gives the no-certificates box: an empty list, or a first chain without
    // certificates, which is also the chain newestOnly would install.
    if (chains.empty() || chains.front().certificates.empty()) {
        logger->Info(__LINE__, "No Certificates found.");
        displayNoCertificatesFoundDialog();
    } else {
        // A failure during installation is reported in a box, and then the method returns
        // normally. Chains installed before the failure stay saved.
        try {
            if (newestOnly) {
                installChain(chains.front().certificates, userId, true);
                logger->Info(__LINE__, "Newest certificate installed");
                displayNewestCertificateInstalledDialog();
            } else {
                // The first chain is known to be non-empty here, so it is always the one installed
                // with firstChain true.
                bool first = true;
                for (const UserCertificateChain& chain : chains) {
                    installChain(chain.certificates, userId, first);
                    first = false;
                }
                logger->Info(__LINE__, "All certificates installed");
                displayAllCertificatesInstalledDialog();
            }
        } catch (const LocalizedException& e) {
            logger->Info(__LINE__, QStringLiteral("Error while installing certificate: %1").arg(QString::fromUtf8(e.what())));
            displayErrorSavingCertificateLocalizedDialog(e);
        } catch (const std::exception& e) {
            logger->Info(__LINE__, QStringLiteral("Error while installing certificate: %1").arg(QString::fromUtf8(e.what())));
            displayErrorSavingCertificateStandardDialog(e);
        }
    }
    // Reached after every outcome box. An exception that leaves the method earlier skips this
    // call, and the shared pointer then only deletes the dialog.
    dialog->closeDialog();
}

void ProtocolRunner::installChain(const std::vector<ByteArray>& certificates, const QString& userId, bool firstChain)
{
    // A later chain without certificates has nothing to install.
    if (certificates.empty()) {
        logger->Info(__LINE__, "Skipping an empty certificate chain.");
        return;
    }
    // Sorting checks every signature of the chain, so a chain that does not verify saves nothing.
    const std::vector<ByteArray> chain = CertificateSorter::sort(certificates);
    const std::size_t n = chain.size();

    // The front of the sorted chain is saved as the user's certificate under userId. The flag
    // passed along is false only for the first chain of the download.
    const MultiCertificate user(userId, chain.front());
    certHandler->saveUserCertificate(user, !firstChain);
    // Each installed user certificate gets its own counter, named by the hash of that certificate
    // and reset to 0, so its advice windows start from the first.
    const std::unique_ptr<SecurityAdviceHandler> counter(securityAdviceHandlerFactory->create(user.getCertHash()));
    counter->createSecurityAdviceFile();

    // For n = 3, index 2 is saved as the root and the loop saves index 1 only. For n = 2 there is
    // a root and no intermediate. For n = 1 only the user certificate is saved.
    if (n > 1)
        certHandler->saveRootCaCertificate(chain.back());
    for (std::size_t i = 1; i + 1 < n; ++i)
        certHandler->saveIntermediateCaCertificate(chain[i]);
}
