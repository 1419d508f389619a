#pragma once

#include "logging/ILogManager.h"
#include "logging/ILoggerConfiguration.h"
#include "logging/ITorviLoggerFactory.h"

#include <atomic>
#include <map>
#include <mutex>

class Configuration;

namespace Qoz {
namespace Torvi {
namespace Logging {

// The process-wide registry of named loggers. It switches them on and off together and sets their level.
//
// The instance that GetInstance() hands out is made on first use, so that any file's static initialisation may
// ask for its logger. It lives in static storage and is not destroyed at exit: loggers stay valid until the
// process ends, also while other statics are torn down. Only when a library that carries it is unloaded is it
// destroyed, after every other static of that library, so that unloading returns all it holds.
class SimpleLogManager : public ILogManager {
public:
    static constexpr const char DEFAULT_LOG_FILE_NAME[] = "zuroVI.log";

    static SimpleLogManager& GetInstance();

    // The manager keeps both references; the process-wide instance uses the file logger factory.
    SimpleLogManager(ITorviLoggerFactory& factory, ILoggerConfiguration& configuration);
    ~SimpleLogManager() override;
    SimpleLogManager(const SimpleLogManager&) = delete;
    SimpleLogManager& operator=(const SimpleLogManager&) = delete;

    ITorviLogger* GetLogger(const QString& name) override;
    ITorviLogger* GetLogger(const char* name) override;
    bool IsLogging() override;
    void SetLogging(bool on) override;
    // Sets the level of every registered logger, switches logging on and writes the system-information block
    // through the logger "SystemInfo" when that logger admits a trace line.
    void SetLevel(ITorviLogger::LogLevel level) override;

    // The process-wide instance's locks (its registry, the loggers' properties and their clock) across
    // fork(): taken before it, and given back after it in the parent and in the child, so that neither
    // inherits them held by a thread that the child does not have, or what they guard half written.
    static void HoldForFork();
    static void ReleaseAfterFork();

    // Names the log file and the program written into every line.
    void Init(const char* file, const char* program);
    // Start-up of every deliverable: log file and program name, then on/off and level from the configuration.
    void Init(const Configuration& configuration, const char* program);

private:
    std::atomic<bool> logging_{false};
    std::mutex registryMutex_;
    std::map<QString, ITorviLogger*> registry_;
    ITorviLoggerFactory& factory_;
    ILoggerConfiguration& configuration_;
};

} // namespace Logging
} // namespace Torvi
} // namespace Qoz
