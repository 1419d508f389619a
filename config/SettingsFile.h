#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

// Reading the INI settings file without ever blocking the host. Qt's settings class opens its file by name,
// and an open of a FIFO waits for a writer for ever; so the file is opened here instead, without blocking,
// and read only when the opened descriptor is a regular file (a symbolic link to one is fine). Anything else
// (a FIFO, a directory, a device) counts as a missing file and is logged.
class SettingsFile {
public:
    using Values = QHash<QString, QVariant>;

    // The settings in the file: every key with the value that Qt's settings class gives it (keys of other
    // sections than [General] as "section/key"). Empty when the file is missing or no regular file.
    static Values read(const QString& path);

    // True when the path names nothing, or a regular file; logs anything else.
    static bool isAbsentOrRegular(const QString& path);

    // The settings in INI text, parsed by Qt's settings class exactly as it parses a file.
    static Values parse(const QByteArray& text);

    // The lock of the reading across fork(): taken before it, and given back after it in the parent and in
    // the child, so that neither inherits the last file's settings half written or Qt's settings class busy.
    static void holdForFork();
    static void releaseAfterFork();
};
