#pragma once

#include "logging/ITorviLoggerFactory.h"

namespace Qoz {
namespace Torvi {
namespace Logging {
namespace Internal {

class FileBasedConcurrencyAwareLoggerFactory : public ITorviLoggerFactory {
public:
    // A new file logger named `name` over the property store that all loggers share.
    ITorviLogger* GetInstance(ILoggerConfiguration& configuration, const char* name) override;
};

} // namespace Internal
} // namespace Logging
} // namespace Torvi
} // namespace Qoz
