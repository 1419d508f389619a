#pragma once

#include "logging/ILoggerConfiguration.h"

#include <QLatin1String>
#include <QString>

#include <mutex>

namespace Qoz {
namespace Torvi {
namespace Logging {
namespace Internal {

// The property store that all file loggers of a process share: the log file's path, the program name written
// into every line, and a retry count that nothing acts on. Reads and writes are serialised, since Init may
// replace a property while another thread writes a line.
class FileBasedConcurrencyAwareLoggerConfiguration : public ILoggerConfiguration {
public:
    static constexpr QLatin1String FILENAME_PROPERTY{"filename"};
    static constexpr QLatin1String APPLICATION_NAME_PROPERTY{"appname"};
    static constexpr QLatin1String MAX_TRIES_PROPERTY{"maxtries"};
    static constexpr QLatin1String UNKNOWN_PROPERTY{""};

    FileBasedConcurrencyAwareLoggerConfiguration(const QString& fileName, const QString& applicationName,
                                                 unsigned maxTries);

    // The value of "filename", "appname" or "maxtries" (letter case ignored); the empty text for any other key.
    QString GetProperty(const QString& key) const override;
    // Replaces the value of one of the three keys; any other key changes nothing.
    void SetProperty(const QString& key, const QString& value) override;

    // The lock across fork(): taken before it, and given back after it in the parent and in the child, so
    // that neither inherits a property half written.
    void HoldForFork() const { mutex_.lock(); }
    void ReleaseAfterFork() const { mutex_.unlock(); }

private:
    QString* find(const QString& key);

    mutable std::mutex mutex_;
    QString maxTries_;
    QString fileName_;
    QString applicationName_;
};

} // namespace Internal
} // namespace Logging
} // namespace Torvi
} // namespace Qoz
