#pragma once

#include "logging/ITorviLogger.h"

#include <QString>

namespace Qoz {
namespace Torvi {
namespace Logging {

class ILogManager {
public:
    virtual ~ILogManager() = default;

    // The logger registered under `name`, made on first request; the manager owns it.
    virtual ITorviLogger* GetLogger(const QString& name) = 0;
    virtual ITorviLogger* GetLogger(const char* name) = 0;
    virtual bool IsLogging() = 0;
    virtual void SetLogging(bool on) = 0;
    virtual void SetLevel(ITorviLogger::LogLevel level) = 0;
};

} // namespace Logging
} // namespace Torvi
} // namespace Qoz
