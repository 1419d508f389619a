#pragma once

#include "cpp_modules/ByteArray.h"

#include <QDir>
#include <QString>
#include <QStringList>

// Whole-file reads and writes and directory listings, for the certificate store's DER files.
class FileUtil {
public:
    FileUtil() = default;

    // The whole content of the file. Throws std::runtime_error "Unable to open file for reading!" when the file
    // cannot be opened or read.
    static ByteArray readFileIntoByteArray(const QString& path);

    // Replaces the file's content with `data`, atomically: the bytes go to a temporary file beside it, which
    // then takes the file's name, so a failure leaves the old content in place. Throws std::runtime_error
    // "Unable to open certificate file <path> for writing." when the file cannot be written.
    static void writeFileFromByteArray(const QString& path, const ByteArray_constSlice& data);

    // The names (not paths) of the readable regular files in `directory` that match the wildcard `pattern`;
    // symbolic links and directories are left out. Unsorted; empty for a missing or unreadable directory.
    static QStringList getFilesInDirectory(const QDir& directory, const QString& pattern);
};
