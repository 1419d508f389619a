#include "cpp_modules/fileutil.h"

#include "logging/SimpleLogManager.h"

#include <QFile>
#include <QSaveFile>

#include <stdexcept>

using Qoz::Torvi::Logging::ITorviLogger;
using Qoz::Torvi::Logging::SimpleLogManager;

namespace {

ITorviLogger* const logger = SimpleLogManager::GetInstance().GetLogger("fileutil.cpp");

[[noreturn]] void fail(int line, const QString& message)
{
    logger->Error(line, message);
    throw std::runtime_error(message.toStdString());
}

} // namespace

ByteArray FileUtil::readFileIntoByteArray(const QString& path)
{
    logger->Trace(__LINE__, "readFileIntoByteArray enter");

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(__LINE__, QStringLiteral("Unable to open file for reading!"));
    const QByteArray content = file.readAll();
    // A read error (a directory, an I/O error) must not pass for a shorter file.
    if (file.error() != QFileDevice::NoError)
        fail(__LINE__, QStringLiteral("Unable to open file for reading!"));

    return ByteArray(convert(content));
}

void FileUtil::writeFileFromByteArray(const QString& path, const ByteArray_constSlice& data)
{
    logger->Trace(__LINE__, "writeFileFromByteArray enter");

    const QString failure = QStringLiteral("Unable to open certificate file ") + path + QStringLiteral(" for writing.");
    QSaveFile file(path);
    // Unbuffered, so that a short write (a full disk, the file size limit) shows in write()'s count; a
    // buffered write would pass it on to commit(), which does not notice a short flush.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        fail(__LINE__, failure);
    const auto size = static_cast<qint64>(data.size());
    if (size > 0 && file.write(reinterpret_cast<const char*>(data.data()), size) != size) {
        file.cancelWriting();
        fail(__LINE__, failure);
    }
    if (!file.commit())
        fail(__LINE__, failure);
}

QStringList FileUtil::getFilesInDirectory(const QDir& directory, const QString& pattern)
{
    logger->Trace(__LINE__, "getFilesInDirectory enter");

    return directory.entryList(QStringList{pattern},
                               QDir::Files | QDir::Readable | QDir::NoSymLinks | QDir::NoDotAndDotDot,
                               QDir::Unsorted);
}
