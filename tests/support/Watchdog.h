#pragma once
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace testsupport {

// Ends the process with a message when the scope, or a step of it, has not ended in time: a deadlock fails
// instead of hanging.
class Watchdog {
public:
    using Clock = std::chrono::steady_clock;

    explicit Watchdog(std::chrono::seconds limit, const char* message = "the threads did not finish: deadlock")
        : limit_(limit), message_(message), deadline_(Clock::now() + limit), thread_([this] { watch(); })
    {
        // A thread still starting may hold the allocator's locks, which a fork() meanwhile leaves held in the
        // child for ever.
        while (!started_)
            std::this_thread::yield();
    }
    ~Watchdog()
    {
        done_ = true;
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // A step has ended in time; the next one has the whole limit again.
    void feed() { deadline_ = Clock::now() + limit_; }

private:
    void watch()
    {
        started_ = true;
        while (!done_ && Clock::now() < deadline_.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!done_) {
            std::fprintf(stderr, "%s\n", message_);
            std::abort();
        }
    }

    const Clock::duration limit_;
    const char* const message_;
    std::atomic<Clock::time_point> deadline_;
    std::atomic<bool> started_{false};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

} // namespace testsupport
