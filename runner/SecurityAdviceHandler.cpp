/*
 * Keeps the advice counter of one certificate in a one-byte file and hands out the next advice
 * index from it. getNextSecurityAdviceIndex reads the byte, writes it back one higher while it is
 * below five, and returns the old value; once the byte reaches five it removes the file. Every
 * write goes through setSecurityAdviceCounter, which replaces the file as a whole. Reads open the
 * shared QFile only while reading and then close it again. Each public step is traced on entry and
 * exit by a scoped logging object.
 */
#include "runner/SecurityAdviceHandler.h"

#include "config/fileconfiguration.h"
#include "logging/SimpleLogManager.h"

#include <QSaveFile>

#include <stdexcept>

using Qoz::Torvi::Logging::ITorviLogger;
using Qoz::Torvi::Logging::SimpleLogManager;

namespace {

ITorviLogger* const logger = SimpleLogManager::GetInstance().GetLogger("runner/SecurityAdviceHandler.cpp");

// Number of advice windows. Stored counters 0 to 4 each yield an index; 5 or more end the advice.
// For counter 4 the call writes 5 and returns 4, and the next call reads 5 and removes the file.
constexpr unsigned char kAdviceCount = 5;

// Logs Enter and Exit around a scope. The exit line is also written when an exception unwinds
// through it. getNextSecurityAdviceIndex passes an empty full stop, so its two lines end without a
// period.
class Scope {
public:
    explicit Scope(const char* name, const char* fullStop = ".") : name_(name), fullStop_(fullStop)
    {
        logger->Trace(__LINE__, QStringLiteral("Enter %1%2").arg(QLatin1String(name_), QLatin1String(fullStop_)));
    }
    ~Scope() { logger->Trace(__LINE__, QStringLiteral("Exit %1%2").arg(QLatin1String(name_), QLatin1String(fullStop_))); }

private:
    const char* name_;
    const char* fullStop_;
};

} // namespace

SecurityAdviceHandler::SecurityAdviceHandler(const ByteArray& certificateHash) : certificateHash_(certificateHash)
{
    Scope scope("SecurityAdviceHandler");
    const FileConfiguration configuration;
    // Only the name is set here. The file is opened by each read and write, so a handler can exist
    // for a certificate whose file was never created.
    file_.setFileName(configuration.securityAdviceCounterFileName(certificateHash_));
    logger->Trace(__LINE__, QStringLiteral("SecurityAdviceCounterFile = %1").arg(file_.fileName()));
}

QString SecurityAdviceHandler::hashHex() const
{
    return QString::fromStdString(certificateHash_.toHex(false));
}

void SecurityAdviceHandler::createSecurityAdviceFile()
{
    Scope scope("createSecurityAdviceFile");
    // Writing 0 both creates a missing file and resets an existing one, so a reinstalled
    // certificate starts its advice again from the first window.
    setSecurityAdviceCounter(0);
}

void SecurityAdviceHandler::removeSecurityAdviceFile()
{
    Scope scope("removeSecurityAdviceFile");
    if (!file_.exists())
        return;
    // Closed first so that no open handle remains on the file being removed. The result of remove
    // is not checked.
    file_.close();
    file_.remove();
    logger->Trace(__LINE__, QStringLiteral("Removed security advice file %1").arg(file_.fileName()));
}

int SecurityAdviceHandler::getNextSecurityAdviceIndex()
{
    Scope scope("getNextSecurityAdviceIndex", "");
    if (!file_.exists()) {
        logger->Trace(__LINE__, QStringLiteral("Security advice file does not exist, returning -1 as security advice "
                                               "index for user with cert hash %1").arg(hashHex()));
        return -1;
    }
    // An unreadable or empty file reads as 0, so it yields index 0 and is rewritten with 1.
    const unsigned char counter = readCurrentSecurityAdviceCounter();
    if (counter < kAdviceCount) {
        logger->Trace(__LINE__, QStringLiteral("Incrementing security advice counter for user with cert hash %1")
                                    .arg(hashHex()));
        // Written before the index is returned. If the write throws, the caller gets no index and
        // the stored counter stays as it was.
        setSecurityAdviceCounter(static_cast<unsigned char>(counter + 1));
        logger->Trace(__LINE__, QStringLiteral("Returning security advice index no. %1 for user with cert hash %2")
                                    .arg(counter).arg(hashHex()));
        return counter;
    }
    logger->Trace(__LINE__, QStringLiteral("Returning security advice index -1 and removing security advice file user "
                                           "with cert hash %1 and counter %2").arg(hashHex()).arg(counter));
    // Any value from 5 up, also a byte far above it, ends the advice and deletes the file.
    removeSecurityAdviceFile();
    return -1;
}

unsigned char SecurityAdviceHandler::readCurrentSecurityAdviceCounter()
{
    Scope scope("readCurrentSecurityAdviceCounter");
    // A failed open reads as 0 rather than as an error, the same as an empty file.
    if (!file_.open(QIODevice::ReadOnly))
        return 0;
    logger->Trace(__LINE__, "Reading counter from file.");
    char byte = 0;
    if (!file_.getChar(&byte))
        byte = 0;
    // The cast to unsigned makes byte values above 127 come out as 128 to 255 rather than as
    // negative numbers.
    const unsigned char counter = static_cast<unsigned char>(byte);
    logger->Trace(__LINE__, QStringLiteral("Read counter from file: %1").arg(counter));
    file_.close();
    logger->Trace(__LINE__, "Closed security advice file.");
    return counter;
}

void SecurityAdviceHandler::setSecurityAdviceCounter(unsigned char counter)
{
    Scope scope("setSecurityAdviceCounter");
    // The whole file is replaced at once, so a reader in the other program never sees it half written.
    QSaveFile out(file_.fileName());
    const char byte = static_cast<char>(counter);
    // The three steps short-circuit. A failed open, a short write or a failed commit all throw the
    // same error, and an uncommitted QSaveFile discards its temporary file, so the old file stays
    // as it was.
    if (!out.open(QIODevice::WriteOnly) || out.write(&byte, 1) != 1 || !out.commit()) {
        throw std::runtime_error(QStringLiteral("SecurityAdviceHandler::setSecurityAdviceCounter: Security advice file "
                                                "%1 could not be opened for writing.")
                                     .arg(file_.fileName())
                                     .toUtf8()
                                     .toStdString());
    }
    logger->Trace(__LINE__, QStringLiteral("Wrote security advice counter %1 to file %2.").arg(counter).arg(file_.fileName()));
    logger->Trace(__LINE__, QStringLiteral("Closed security advice file %1.").arg(file_.fileName()));
}

SecurityAdviceHandler* SecurityAdviceHandlerFactory::create(const ByteArray& certificateHash)
{
    // The caller owns the returned handler; the download wraps it in a unique_ptr.
    return new SecurityAdviceHandler(certificateHash);
}
