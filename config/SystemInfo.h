#pragma once

#include <QString>

// The block that logging writes once when it starts: operating-system version, word size and the connection
// settings of the default configuration.
class SystemInfo {
public:
    SystemInfo() = default;

    static QString GetSystemInformation();
    // The same, with the kernel version read from `versionFile` instead of /proc/version.
    static QString GetSystemInformation(const QString& versionFile);
};
