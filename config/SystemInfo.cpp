/*
 * Builds the system-information block between its begin and end marker lines: the first line of
 * the kernel version file, or a fallback text when that file cannot be opened, then the pointer
 * width in bits, then the connection settings of a freshly made default file configuration.
 */
#include "config/SystemInfo.h"

#include "config/fileconfiguration.h"

#include <QFile>

QString SystemInfo::GetSystemInformation()
{
    return GetSystemInformation(QStringLiteral("/proc/version"));
}

QString SystemInfo::GetSystemInformation(const QString& versionFile)
{
    QString text = QStringLiteral("\n*** SYSTEM INFORMATION BEGIN ***\n");

    text += QStringLiteral("Operating system:");
    QFile version(versionFile);
    if (version.open(QIODevice::ReadOnly | QIODevice::Text))
        text += QString::fromLocal8Bit(version.readLine()).remove(QLatin1Char('\n')) + QLatin1Char('\n');
    else
        text += QStringLiteral("Linux (unknown version)\n");

    // sizeof(void*) * 8 gives 64 on a 64-bit build and 32 on a 32-bit one.
    text += QStringLiteral("Compiled as %1 bit\n").arg(sizeof(void*) * 8);
    text += FileConfiguration().toString();
    text += QStringLiteral("*** SYSTEM INFORMATION END ***\n");
    return text;
}
