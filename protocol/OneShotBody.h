#pragma once

#include <QByteArray>
#include <QIODevice>

// A request body that can be read through once and never rewound. Qt's HTTP layer sends a request again by
// itself when the connection closes before the answer, rewinding the body first; with this body the rewind
// fails and the request ends with an error instead, so one request is never more than one POST (a server
// may already have acted on the first).
class OneShotBody final : public QIODevice {
public:
    explicit OneShotBody(const QByteArray& data);

    bool isSequential() const override { return false; } // a known size: Qt reads it directly, unbuffered
    qint64 size() const override { return data_.size(); }
    bool reset() override { return false; }
    // Only the position already reached: going back would read a part of the body a second time.
    bool seek(qint64 position) override;

protected:
    qint64 readData(char* out, qint64 maximum) override;
    qint64 writeData(const char* in, qint64 length) override;

private:
    const QByteArray data_;
    qint64 offset_ = 0;
};
