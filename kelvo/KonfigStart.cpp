/*
 * Program start for the configuration tool. runKelvoKonfig sets up logging from the file
 * configuration and builds the services. It then either shows a version box and returns 0, or runs
 * the main window's event loop and returns its exit code. Any std::exception thrown along the way
 * is logged, printed to stderr with the program name, and turned into exit code 1.
 */
#include "kelvo/KonfigStart.h"

#include "config/fileconfiguration.h"
#include "kelvo/DialogMain.h"
#include "logging/SimpleLogManager.h"
#include "protocol/VersionProvider.h"
#include "runner/Services.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

using Qoz::Torvi::Logging::ITorviLogger;
using Qoz::Torvi::Logging::SimpleLogManager;

namespace {

ITorviLogger* const logger = SimpleLogManager::GetInstance().GetLogger("main");

const char programName[] = "KelvoKonfig";
const char servicesName[] = "Kelvo_Konfigurationsprogram";

void showVersionBox(Services& services)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Versionsinformation"),
                    versionBoxText(services.versionProvider()->currentVersion()), QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::NoButton);
    box.exec();
}

int runMainWindow(Services& services)
{
    // Created without a parent, so it is a top-level window; the unique_ptr deletes it once the
    // event loop returns.
    auto window = std::make_unique<DialogMain>(&services, nullptr);
    window->show();
    const int exitCode = services.qApplication()->exec();
    logger->Info(__LINE__, QStringLiteral("Leaving with rc=%1").arg(exitCode));
    logger->Info(__LINE__, " +++++++++++++++++ Leaving KelvoKonfig +++++++++++++++++");
    return exitCode;
}

} // namespace

bool isVersionRequest(int argc, char** argv)
{
    // Only a single argument counts: "prog -v" matches, while "prog -v x" and "prog" do not.
    if (argc != 2)
        return false;
    for (const char* option : {"version", "-v", "-version", "--version"}) {
        // The match is exact and case-sensitive, so "--Version" or "-V" is not a version request.
        if (std::strcmp(argv[1], option) == 0)
            return true;
    }
    return false;
}

QString versionBoxText(const QString& version)
{
    return QStringLiteral("Kelvo_Konfigurationsprogram er et hjælpeprogram til Kelvo sikker e-mail.\n\n"
                          "Versionsnummer: ")
           + version
           + QStringLiteral(".\n\nMed programmet kan du hente, se og fjerne dine Kelvo-certifikater.");
}

int runKelvoKonfig(int argc, char** argv)
{
    try {
        const auto configuration = std::make_unique<FileConfiguration>();
        // Logging is set up first, so the welcome line and any later failure reach the configured
        // log.
        SimpleLogManager::GetInstance().Init(*configuration, programName);
        logger->Info(__LINE__, " +++++++++++++++++ Welcome to KelvoKonfig +++++++++++++++++");
        // The services are built even for a version request, because the version text comes from
        // their version provider.
        const auto services = std::make_unique<Services>(QString::fromLatin1(servicesName));
        if (isVersionRequest(argc, argv)) {
            showVersionBox(*services);
            return 0;
        }
        // The main window goes before the services, and they before the configuration.
        return runMainWindow(*services);
    } catch (const std::exception& e) {
        logger->Error(__LINE__, QStringLiteral("KelvoKonfig stops: %1").arg(QString::fromUtf8(e.what())));
        std::fprintf(stderr, "%s: %s\n", programName, e.what());
        return 1;
    }
}
