/*
 * VersionProviderImpl builds its text from the program name, the fixed platform and the three
 * numbers below; HardcodedVersionProvider returns the text it stores.
 */
#include "protocol/VersionProvider.h"

namespace {
constexpr int kMajor = 1;
constexpr int kMinor = 3;
constexpr int kPatch = 1;
}

VersionProviderImpl::VersionProviderImpl(const QString& programName)
    : programName_(programName)
{
}

QString VersionProviderImpl::currentVersion()
{
    // Example: the program name x gives x-linux32-1.3.1.
    return QStringLiteral("%1-%2-%3.%4.%5")
        .arg(programName_, platform(), QString::number(kMajor), QString::number(kMinor), QString::number(kPatch));
}

QString VersionProviderImpl::platform()
{
    return QStringLiteral("linux32");
}

HardcodedVersionProvider::HardcodedVersionProvider(const QString& version)
    : version_(version)
{
}

QString HardcodedVersionProvider::currentVersion()
{
    return version_;
}
