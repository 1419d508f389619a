#pragma once

#include <QThread>

namespace Qoz {
namespace Torvi {
namespace Logging {
namespace Internal {

// A thread that only sleeps for the given number of milliseconds.
class Sleeper : public QThread {
public:
    explicit Sleeper(unsigned long milliseconds) : milliseconds_(milliseconds) {}

protected:
    void run() override { msleep(milliseconds_); }

private:
    const unsigned long milliseconds_;
};

} // namespace Internal
} // namespace Logging
} // namespace Torvi
} // namespace Qoz
