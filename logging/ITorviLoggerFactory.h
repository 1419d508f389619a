#pragma once

#include "logging/ILoggerConfiguration.h"
#include "logging/ITorviLogger.h"

namespace Qoz {
namespace Torvi {
namespace Logging {

class ITorviLoggerFactory {
public:
    // A new logger for `name` over the shared properties; the caller owns it.
    virtual ITorviLogger* GetInstance(ILoggerConfiguration& configuration, const char* name) = 0;
    virtual ~ITorviLoggerFactory() = default;
};

} // namespace Logging
} // namespace Torvi
} // namespace Qoz
