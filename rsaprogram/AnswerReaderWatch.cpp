#include "rsaprogram/AnswerReaderWatch.h"

#include <QSocketNotifier>

#include <cerrno>
#include <poll.h>
#include <sys/stat.h>

bool AnswerReader_isGone(int fd)
{
    // No events asked for: poll reports only the conditions that always count. A pipe's writing end gets
    // POLLERR once its last reader has closed, a socket or terminal POLLHUP.
    pollfd watched{fd, 0, 0};
    int ready;
    do {
        ready = poll(&watched, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (watched.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
}

AnswerReaderWatch::AnswerReaderWatch(int fd, std::function<void()> onGone)
{
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode))
        return;
    // Qt's read notifier also wakes for POLLERR, the one thing a pipe's writing end reports.
    notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this, fd, onGone] {
        // Once only: a closed reader stays closed, and anything else to read on a writing end (a named pipe
        // opened for both) is not what is watched.
        notifier_->setEnabled(false);
        if (AnswerReader_isGone(fd))
            onGone();
    });
}

AnswerReaderWatch::~AnswerReaderWatch() = default;
