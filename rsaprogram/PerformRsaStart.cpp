#include "rsaprogram/PerformRsaStart.h"

#include "config/fileconfiguration.h"
#include "logging/SimpleLogManager.h"
#include "protocol/VersionProvider.h"
#include "rsaprogram/AnswerReaderWatch.h"
#include "rsaprogram/RsaProgramArguments.h"
#include "runner/KeyInfo.h"
#include "runner/ProtocolRunner.h"
#include "runner/Services.h"

#include <QMessageBox>
#include <QStringConverter>
#include <QTextStream>

#include <cstdio>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <memory>
#include <unistd.h>

using Qoz::Torvi::Logging::ITorviLogger;
using Qoz::Torvi::Logging::SimpleLogManager;

namespace {

// Made during static initialisation with the log manager; main itself writes no log line.
ITorviLogger* const logger = SimpleLogManager::GetInstance().GetLogger("(main) Kelvo Logging");

const char programName[] = "KelvoPerformRsa";
const char servicesName[] = "pkcs11";
// main's -1, as the process's status shows it.
constexpr int failureStatus = 255;

bool isOneOf(const char* argument, std::initializer_list<const char*> options)
{
    for (const char* option : options) {
        if (std::strcmp(argument, option) == 0)
            return true;
    }
    return false;
}

QString usageText()
{
    return QStringLiteral("KelvoPerformRsa, hjælpeprogrammet der udfører én RSA-operation med din Kelvo-nøgle for "
                          "Kelvo PKCS#11-modulet.\n"
                          "Dette program bør ikke kaldes direkte.\n");
}

QString versionText(const QString& version)
{
    return QStringLiteral("KelvoPerformRsa er et hjælpeprogram til Kelvo sikker e-mail.\n\nVersionsnummer: ") + version
           + QStringLiteral(".\n\nProgrammet startes af Kelvo PKCS#11-modulet, når du signerer eller dekrypterer.");
}

// The boxes have no parent window and are built without translation.
void printUsage(bool wrongUse)
{
    QMessageBox box(wrongUse ? QMessageBox::Critical : QMessageBox::Information,
                    wrongUse ? QStringLiteral("Forkert brug af Program") : QStringLiteral("Anvendelse af Program"),
                    usageText(), wrongUse ? QMessageBox::Cancel : QMessageBox::Ok);
    box.exec();
}

void showVersionBox(Services& services)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Versionsinformation"),
                    versionText(services.versionProvider()->currentVersion()), QMessageBox::Ok);
    box.exec();
}

// Standard output, in the encoding of the user's locale.
void writeAnswer(const QString& answer)
{
    QTextStream out(stdout, QIODevice::WriteOnly);
    out.setEncoding(QStringConverter::System);
    out << answer;
    out.flush();
    std::fflush(stdout);
}

void endIfNobodyReadsTheAnswer()
{
    if (AnswerReader_isGone(STDOUT_FILENO))
        endWithoutAnswer();
}

// Steps after the services exist: one option, or three arguments and one RSA operation.
int dispatch(Services& services, int argc, char** argv)
{
    if (argc == 2) {
        if (isOneOf(argv[1], {"?", "help", "-h", "-help", "--help"})) {
            printUsage(false);
            return 0;
        }
        if (isOneOf(argv[1], {"version", "-v", "-version", "--version"})) {
            showVersionBox(services);
            return 0;
        }
    }
    if (argc != 4) {
        printUsage(true);
        return -1;
    }
    KeyInfo keyInfo;
    keyInfo.userName = HexaUniCodeToQstring(argv[1]);
    keyInfo.certificateHash = decodeCertificateId(argv[2]);
    const ByteArray data = decodeRsaData(argv[3]);
    const ByteArray result = services.protocolRunner()->performRsa(keyInfo, data);
    writeAnswer(successAnswer(result));
    return 0;
}

} // namespace

QString successAnswer(const ByteArray_constSlice& result)
{
    return QStringLiteral("00") + QString::fromLatin1(result.toHex(true));
}

QString failureAnswer(const QString& text)
{
    return QStringLiteral("FFError: ") + text;
}

void endWithoutAnswer()
{
    logger->Info(__LINE__, "The process that started KelvoPerformRsa is gone: ending without an answer");
    // At once, from inside whichever dialog or request waits: the code after that wait, which could send the
    // next request, never runs. The windows go with the process.
    _exit(failureStatus);
}

int runKelvoPerformRsa(int argc, char** argv)
{
    // Everything made inside the try block, windows and services included, is gone before a failure is answered.
    try {
        const auto configuration = std::make_unique<FileConfiguration>();
        SimpleLogManager::GetInstance().Init(*configuration, programName);
        // Once nobody can read the answer, no request goes out, and a wait for the user ends the program.
        const auto services = std::make_unique<Services>(QString::fromLatin1(servicesName), endIfNobodyReadsTheAnswer);
        const AnswerReaderWatch watch(STDOUT_FILENO, endWithoutAnswer);
        return dispatch(*services, argc, argv);
    } catch (const std::exception& e) {
        writeAnswer(failureAnswer(QString::fromLatin1(e.what())));
    } catch (...) {
        writeAnswer(failureAnswer(QStringLiteral("Ukendt fejl.")));
    }
    return -1;
}
