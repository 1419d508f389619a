#pragma once

#include <QString>

namespace Qoz {
namespace Torvi {
namespace Logging {

// One named logger, normally one per source file. A call passes the source line and a text; the logger writes
// it when it is enabled and its level admits the call (TRACE admits all, INFO admits Info and Error, ERROR
// admits Error only).
class ITorviLogger {
public:
    enum LogLevel { TRACE = 0, INFO = 1, ERROR = 2 };

    virtual ~ITorviLogger() = default;

    virtual void Trace(int line, const char* text) = 0;
    virtual void Trace(int line, const QString& text) = 0;
    virtual void Info(int line, const char* text) = 0;
    virtual void Info(int line, const QString& text) = 0;
    virtual void Error(int line, const char* text) = 0;
    virtual void Error(int line, const QString& text) = 0;

    virtual void SetEnabled(bool enabled) = 0;
    virtual bool GetEnabled() const = 0;
    virtual void SetLogLevel(LogLevel level) = 0;
    virtual LogLevel GetLogLevel() const = 0;
};

} // namespace Logging
} // namespace Torvi
} // namespace Qoz
