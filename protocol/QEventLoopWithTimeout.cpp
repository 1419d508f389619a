/*
 * Runs a nested event loop that ends on whichever comes first, quit() or the single-shot timer's
 * timeout(). Each slot records which one ended the loop, for timedOut().
 */
#include "protocol/QEventLoopWithTimeout.h"

#include <QTimer>

QEventLoopWithTimeout::QEventLoopWithTimeout(int limitMilliseconds, QObject* parent)
    : QObject(parent)
    , limitMilliseconds_(limitMilliseconds)
{
}

void QEventLoopWithTimeout::exec()
{
    // The timer is local, so it is destroyed when exec returns, and a late timeout cannot end a
    // later exec.
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &QEventLoopWithTimeout::timeout);
    // Reset before each run, so reusing the object does not report an earlier timeout.
    timedOut_ = false;
    timer.start(limitMilliseconds_);
    loop_.exec(QEventLoop::AllEvents);
}

void QEventLoopWithTimeout::timeout()
{
    timedOut_ = true;
    loop_.quit();
}

void QEventLoopWithTimeout::quit()
{
    // A quit() arriving after a timeout clears the flag again, so the last slot called decides
    // what timedOut() reports.
    timedOut_ = false;
    loop_.quit();
}
