#pragma once

namespace Qoz {
namespace Torvi {
namespace Logging {

// Reserved for logging failures; logging itself never throws (a line that cannot be written is dropped).
class LoggingException {
};

} // namespace Logging
} // namespace Torvi
} // namespace Qoz
