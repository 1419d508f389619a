// The trace's destination: one logger of the process-wide log manager, taken during static initialisation
// and kept until the process ends. Whether a line is written is the logger's decision (its enabled flag and
// level), asked before the line is built.
#include "pkcs11/framework/Torvi_p11trace.h"

#include "config/fileconfiguration.h"
#include "cpp_modules/NoDestructor.h"
#include "logging/SimpleLogManager.h"

namespace {

using Qoz::Torvi::Logging::ITorviLogger;
using Qoz::Torvi::Logging::SimpleLogManager;

class LoggerSink : public P11TraceSink {
public:
    explicit LoggerSink(ITorviLogger* logger) : logger_(logger) {}

    bool admits(int level) const override
    {
        if (logger_ == nullptr || !logger_->GetEnabled())
            return false;
        switch (logger_->GetLogLevel()) {
        case ITorviLogger::TRACE:
            return level >= 1 && level <= 4;
        case ITorviLogger::INFO:
            return level == 1 || level == 2;
        default:
            return level == 1;
        }
    }

    void write(int level, const QString& text) override
    {
        if (level == 1)
            logger_->Error(0, text);
        else if (level == 2)
            logger_->Info(0, text);
        else
            logger_->Trace(0, text);
    }

private:
    ITorviLogger* logger_;
};

// In static storage and never destroyed, like the loggers themselves, so a trace call during the host's exit
// or the module's unload finds it alive. Made on first use, so a trace from another file's static
// initialisation finds it too.
LoggerSink* traceSink()
{
    static NoDestructor<LoggerSink> sink(SimpleLogManager::GetInstance().GetLogger("(Torvi_p11trace) PKCS#11 Logging"));
    return sink.get();
}

// Its logger is taken during static initialisation, as every file takes its own.
[[maybe_unused]] LoggerSink* const sinkAtLoad = traceSink();

} // namespace

P11TraceSink* Qoz_TraceLoggerSink()
{
    return traceSink();
}

void Qoz_TraceStartLogging()
{
    const FileConfiguration configuration;
    SimpleLogManager::GetInstance().Init(configuration, "Torvi PKCS#11");
}
