#pragma once

#include "logging/ILoggerConfiguration.h"
#include "logging/ITorviLogger.h"

#include <QString>

#include <atomic>

namespace Qoz {
namespace Torvi {
namespace Logging {
namespace Internal {

// Appends each line to the shared log file by opening the file, writing the line in one write and closing it
// again, so that several threads and processes (the module inside its host, the two programs) can append to
// one file and no file handle is held between lines.
//
// Line: "<yy-MM-dd ddd hh:mm:ss> - <program>(<thread name> <thread id> )] - <file>:<line> - [<label>] - <text>".
class FileBasedConcurrencyAwareLogger : public ITorviLogger {
public:
    static FileBasedConcurrencyAwareLogger* GetInstance(ILoggerConfiguration& configuration, const char* name);

    FileBasedConcurrencyAwareLogger(ILoggerConfiguration& configuration, const QString& name);
    ~FileBasedConcurrencyAwareLogger() override;
    FileBasedConcurrencyAwareLogger(const FileBasedConcurrencyAwareLogger&) = delete;
    FileBasedConcurrencyAwareLogger& operator=(const FileBasedConcurrencyAwareLogger&) = delete;

    // Whether any logger of the process is enabled: one relaxed load, so that a caller whose lines cost
    // something to build can skip all of it while logging is off.
    static bool AnyEnabled() { return enabledLoggers_.load(std::memory_order_relaxed) != 0; }

    // The lock of the lines' clock across fork(): taken before it, and given back after it in the parent and
    // in the child.
    static void HoldClockForFork();
    static void ReleaseClockAfterFork();

    void Trace(int line, const char* text) override;
    void Trace(int line, const QString& text) override;
    void Info(int line, const char* text) override;
    void Info(int line, const QString& text) override;
    void Error(int line, const char* text) override;
    void Error(int line, const QString& text) override;

    void SetEnabled(bool enabled) override;
    bool GetEnabled() const override;
    void SetLogLevel(LogLevel level) override;
    LogLevel GetLogLevel() const override;

    // Formats and writes one line unless the logger is disabled; a null text is written as "Null".
    void LogLine(int line, const char* label, const QString& text);
    // Appends the line and a line feed to the file named by the property "filename"; a file that cannot be
    // opened or written loses the line silently.
    void WriteLine(const QString& line);

private:
    bool admits(LogLevel callLevel) const;
    void log(LogLevel callLevel, const char* label, int line, const char* text);
    void log(LogLevel callLevel, const char* label, int line, const QString& text);

    // The number of loggers whose enabled flag is set, kept in step with each flag's changes.
    static inline std::atomic<int> enabledLoggers_{0};

    // Atomic: the manager switches loggers while other threads log through them.
    std::atomic<bool> enabled_{true};
    std::atomic<LogLevel> level_{TRACE};
    const QString name_;
    ILoggerConfiguration& configuration_;
};

} // namespace Internal
} // namespace Logging
} // namespace Torvi
} // namespace Qoz
