#pragma once

#include <QEventLoop>
#include <QObject>

// A nested event loop that ends on quit() or after a time limit; timedOut() tells which.
class QEventLoopWithTimeout : public QObject {
    Q_OBJECT
public:
    explicit QEventLoopWithTimeout(int limitMilliseconds, QObject* parent = nullptr);

    void exec();
    bool timedOut() const { return timedOut_; }

public slots:
    void timeout();
    void quit();

private:
    const int limitMilliseconds_;
    bool timedOut_ = false;
    QEventLoop loop_;
};
