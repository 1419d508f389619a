#pragma once

#include <QString>

namespace Qoz {
namespace Torvi {
namespace Logging {

// The properties that all loggers of a process share (log file, program name, ...). Keys ignore letter case.
// Values are returned by value: a property may be replaced by one thread while another writes a line.
class ILoggerConfiguration {
public:
    virtual ~ILoggerConfiguration() = default;

    virtual QString GetProperty(const QString& key) const = 0;
    virtual void SetProperty(const QString& key, const QString& value) = 0;
};

} // namespace Logging
} // namespace Torvi
} // namespace Qoz
