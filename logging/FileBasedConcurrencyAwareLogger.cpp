#include "logging/FileBasedConcurrencyAwareLogger.h"

#include "logging/FileBasedConcurrencyAwareLoggerConfiguration.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QStringEncoder>
#include <QThread>

#include <mutex>

namespace Qoz {
namespace Torvi {
namespace Logging {
namespace Internal {

namespace {

QString orNull(const QString& text)
{
    return text.isNull() ? QStringLiteral("Null") : text;
}

// The current thread's object name, a blank, its id as an unsigned decimal number, and a blank.
QString threadPart()
{
    const QThread* thread = QThread::currentThread();
    const auto id = reinterpret_cast<quintptr>(QThread::currentThreadId());
    return (thread ? thread->objectName() : QString()) + QLatin1Char(' ') + QString::number(id) + QLatin1Char(' ');
}

// Serialises the clock: the C library guards its time-zone state with an internal lock that thread sanitizers
// cannot see, and the system locale's data is Qt's process-wide state.
std::mutex timeMutex;

// The current local time as "yy-MM-dd ddd hh:mm:ss", day names in the system's locale.
QString currentTime()
{
    std::lock_guard<std::mutex> lock(timeMutex);
    return QLocale::system().toString(QDateTime::currentDateTime(), QStringLiteral("yy-MM-dd ddd hh:mm:ss"));
}

} // namespace

void FileBasedConcurrencyAwareLogger::HoldClockForFork() { timeMutex.lock(); }
void FileBasedConcurrencyAwareLogger::ReleaseClockAfterFork() { timeMutex.unlock(); }

FileBasedConcurrencyAwareLogger* FileBasedConcurrencyAwareLogger::GetInstance(ILoggerConfiguration& configuration,
                                                                              const char* name)
{
    return new FileBasedConcurrencyAwareLogger(configuration, QString::fromUtf8(name ? name : ""));
}

FileBasedConcurrencyAwareLogger::FileBasedConcurrencyAwareLogger(ILoggerConfiguration& configuration,
                                                                 const QString& name)
    : name_(name), configuration_(configuration)
{
    enabledLoggers_.fetch_add(1, std::memory_order_relaxed); // a logger starts enabled
}

FileBasedConcurrencyAwareLogger::~FileBasedConcurrencyAwareLogger()
{
    if (enabled_.load(std::memory_order_relaxed))
        enabledLoggers_.fetch_sub(1, std::memory_order_relaxed);
}

bool FileBasedConcurrencyAwareLogger::admits(LogLevel callLevel) const
{
    return enabled_.load(std::memory_order_relaxed) && callLevel >= level_.load(std::memory_order_relaxed);
}

// Both forms test the level and the enabled flag before converting or formatting anything: a filtered call
// costs two loads.
void FileBasedConcurrencyAwareLogger::log(LogLevel callLevel, const char* label, int line, const char* text)
{
    if (admits(callLevel))
        LogLine(line, label, text ? QString::fromUtf8(text) : QString());
}

void FileBasedConcurrencyAwareLogger::log(LogLevel callLevel, const char* label, int line, const QString& text)
{
    if (admits(callLevel))
        LogLine(line, label, text);
}

void FileBasedConcurrencyAwareLogger::Trace(int line, const char* text) { log(TRACE, "TRACE", line, text); }
void FileBasedConcurrencyAwareLogger::Trace(int line, const QString& text) { log(TRACE, "TRACE", line, text); }
void FileBasedConcurrencyAwareLogger::Info(int line, const char* text) { log(INFO, "INFO", line, text); }
void FileBasedConcurrencyAwareLogger::Info(int line, const QString& text) { log(INFO, "INFO", line, text); }
void FileBasedConcurrencyAwareLogger::Error(int line, const char* text) { log(ERROR, "Error", line, text); }
void FileBasedConcurrencyAwareLogger::Error(int line, const QString& text) { log(ERROR, "Error", line, text); }

void FileBasedConcurrencyAwareLogger::SetEnabled(bool enabled)
{
    if (enabled_.exchange(enabled, std::memory_order_relaxed) != enabled)
        enabledLoggers_.fetch_add(enabled ? 1 : -1, std::memory_order_relaxed);
}

bool FileBasedConcurrencyAwareLogger::GetEnabled() const
{
    return enabled_.load(std::memory_order_relaxed);
}

void FileBasedConcurrencyAwareLogger::SetLogLevel(LogLevel level)
{
    level_.store(level, std::memory_order_relaxed);
}

ITorviLogger::LogLevel FileBasedConcurrencyAwareLogger::GetLogLevel() const
{
    return level_.load(std::memory_order_relaxed);
}

void FileBasedConcurrencyAwareLogger::LogLine(int line, const char* label, const QString& text)
{
    if (!GetEnabled())
        return;

    const QString time = currentTime();
    const QString program =
        configuration_.GetProperty(FileBasedConcurrencyAwareLoggerConfiguration::APPLICATION_NAME_PROPERTY);
    const QString translatedLabel = label ? QCoreApplication::translate("QObject", label) : QString();
    const QString file = name_.isEmpty() ? QStringLiteral("Null") : name_;

    // One pass over the pattern, so a "%1" inside the text is written as it stands.
    WriteLine(QStringLiteral("%1 - %2(%3)] - %4:%5 - [%6] - %7")
                  .arg(time, program, threadPart(), file, QString::number(line), orNull(translatedLabel),
                       orNull(text)));
}

void FileBasedConcurrencyAwareLogger::WriteLine(const QString& line)
{
    QFile file(configuration_.GetProperty(FileBasedConcurrencyAwareLoggerConfiguration::FILENAME_PROPERTY));
    // Unbuffered: the line goes to the O_APPEND descriptor in one write, so lines of concurrent writers do not
    // interleave.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered))
        return;
    QStringEncoder toSystem(QStringConverter::System);
    const QByteArray bytes = toSystem(line + QLatin1Char('\n'));
    file.write(bytes);
}

} // namespace Internal
} // namespace Logging
} // namespace Torvi
} // namespace Qoz
