#include "config/SettingsFile.h"

#include "logging/SimpleLogManager.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using Qoz::Torvi::Logging::ITorviLogger;
using Qoz::Torvi::Logging::SimpleLogManager;

namespace {

ITorviLogger* const logger = SimpleLogManager::GetInstance().GetLogger("config/SettingsFile.cpp");

// A descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    const int fd_;
};

QString errorText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// What the settings path names.
enum class Found { Regular, Absent, Other };

// Opens without blocking (O_NONBLOCK makes the open of a FIFO return at once) and checks what was opened:
// the descriptor stays open only for a regular file, whose status is given. Anything but a regular file or
// nothing is logged.
Found openRegular(const QString& path, int* fd, struct stat* status)
{
    *fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (*fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return Found::Absent;
        logger->Error(__LINE__, QStringLiteral("Settings file %1 cannot be opened (%2); using the defaults")
                                    .arg(path, errorText()));
        return Found::Other;
    }
    if (::fstat(*fd, status) != 0 || !S_ISREG(status->st_mode)) {
        logger->Error(__LINE__, QStringLiteral("Settings file %1 is no regular file; using the defaults").arg(path));
        ::close(*fd);
        *fd = -1;
        return Found::Other;
    }
    return Found::Regular;
}

// A file's identity and change times: equal stamps are the same file, unchanged.
struct Stamp {
    dev_t device;
    ino_t inode;
    off_t size;
    struct timespec modified;
    struct timespec changed;
};

Stamp stampOf(const struct stat& status)
{
    return {status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
}

bool operator==(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool operator==(const Stamp& a, const Stamp& b)
{
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modified == b.modified
           && a.changed == b.changed;
}

// The settings of the file read last. A process makes many configurations (the module one at every
// C_Initialize, the programs one for each service that asks); the same, unchanged file then costs an open and
// an fstat, not a read and a parse. A file that changed is read and parsed under the lock, which so also
// covers the process-wide state of Qt's settings class.
struct LastRead {
    std::mutex mutex;
    std::optional<Stamp> stamp;
    SettingsFile::Values values;
};

LastRead& lastRead()
{
    static LastRead last;
    return last;
}

std::optional<QByteArray> readAll(int fd, const QString& path)
{
    QByteArray text;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0)
            return text;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            logger->Error(__LINE__, QStringLiteral("Settings file %1 cannot be read (%2); using the defaults")
                                        .arg(path, errorText()));
            return std::nullopt;
        }
        text.append(buffer, got);
    }
}

bool writeAll(int fd, const QByteArray& text)
{
    qsizetype done = 0;
    while (done < text.size()) {
        const ssize_t put = ::write(fd, text.constData() + done, size_t(text.size() - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += put;
    }
    return true;
}

} // namespace

SettingsFile::Values SettingsFile::read(const QString& path)
{
    int fd = -1;
    struct stat status;
    if (openRegular(path, &fd, &status) != Found::Regular)
        return {};
    const Descriptor file(fd);
    const Stamp stamp = stampOf(status);
    LastRead& last = lastRead();
    const std::lock_guard<std::mutex> lock(last.mutex);
    if (last.stamp == stamp)
        return last.values;
    const std::optional<QByteArray> text = readAll(file.get(), path);
    if (!text)
        return {};
    last.values = parse(*text);
    last.stamp = stamp;
    return last.values;
}

// lastRead() first: a construction of it that another thread began is finished before the fork.
void SettingsFile::holdForFork()
{
    lastRead().mutex.lock();
}

void SettingsFile::releaseAfterFork()
{
    lastRead().mutex.unlock();
}

bool SettingsFile::isAbsentOrRegular(const QString& path)
{
    int fd = -1;
    struct stat status;
    const Found found = openRegular(path, &fd, &status);
    const Descriptor file(fd);
    return found != Found::Other;
}

// Qt's settings class parses only files it opens by name, so the text goes into an anonymous in-memory file
// that it opens through /proc/self/fd. Qt keeps what it read of a name and trusts it again while the size
// and the modification time agree; descriptor numbers come back, so each such file gets a modification time
// of its own, and the text is always parsed afresh.
SettingsFile::Values SettingsFile::parse(const QByteArray& text)
{
    static std::atomic<time_t> nextStamp{1};
    const Descriptor memory(::memfd_create("Kelvo.ini", MFD_CLOEXEC));
    const struct timespec times[2] = {{0, UTIME_OMIT}, {nextStamp.fetch_add(1), 0}};
    if (memory.get() < 0 || !writeAll(memory.get(), text) || ::futimens(memory.get(), times) != 0) {
        logger->Error(__LINE__, QStringLiteral("Settings cannot be parsed (%1); using the defaults").arg(errorText()));
        return {};
    }
    const QString name = QStringLiteral("/proc/self/fd/%1").arg(memory.get());
    if (!QFileInfo::exists(name)) {
        logger->Error(__LINE__, QStringLiteral("Settings cannot be parsed without /proc; using the defaults"));
        return {};
    }
    const QSettings settings(name, QSettings::IniFormat);
    Values values;
    for (const QString& key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}
