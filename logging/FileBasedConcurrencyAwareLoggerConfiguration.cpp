#include "logging/FileBasedConcurrencyAwareLoggerConfiguration.h"

namespace Qoz {
namespace Torvi {
namespace Logging {
namespace Internal {

FileBasedConcurrencyAwareLoggerConfiguration::FileBasedConcurrencyAwareLoggerConfiguration(
    const QString& fileName, const QString& applicationName, unsigned maxTries)
    : maxTries_(QString::number(maxTries)), fileName_(fileName), applicationName_(applicationName)
{
}

QString* FileBasedConcurrencyAwareLoggerConfiguration::find(const QString& key)
{
    if (key.compare(FILENAME_PROPERTY, Qt::CaseInsensitive) == 0)
        return &fileName_;
    if (key.compare(APPLICATION_NAME_PROPERTY, Qt::CaseInsensitive) == 0)
        return &applicationName_;
    if (key.compare(MAX_TRIES_PROPERTY, Qt::CaseInsensitive) == 0)
        return &maxTries_;
    return nullptr;
}

QString FileBasedConcurrencyAwareLoggerConfiguration::GetProperty(const QString& key) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const QString* value = const_cast<FileBasedConcurrencyAwareLoggerConfiguration*>(this)->find(key);
    if (!value)
        return QString(UNKNOWN_PROPERTY);
    // A deep copy: the caller's text shares no reference count with the stored one, which SetProperty may
    // release on another thread.
    return QString(value->constData(), value->size());
}

void FileBasedConcurrencyAwareLoggerConfiguration::SetProperty(const QString& key, const QString& value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (QString* property = find(key))
        *property = value;
}

} // namespace Internal
} // namespace Logging
} // namespace Torvi
} // namespace Qoz
