/*
 * Adapts the file logger's own static constructor to the factory interface, so the log manager can
 * obtain loggers without depending on the file logger class.
 */
#include "logging/FileBasedConcurrencyAwareLoggerFactory.h"

#include "logging/FileBasedConcurrencyAwareLogger.h"

namespace Qoz {
namespace Torvi {
namespace Logging {
namespace Internal {

ITorviLogger* FileBasedConcurrencyAwareLoggerFactory::GetInstance(ILoggerConfiguration& configuration,
                                                                  const char* name)
{
    // Forwards both arguments unchanged; the file logger builds and returns the instance.
    return FileBasedConcurrencyAwareLogger::GetInstance(configuration, name);
}

} // namespace Internal
} // namespace Logging
} // namespace Torvi
} // namespace Qoz
