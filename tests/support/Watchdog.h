#pragma once
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace testsupport {

// Ends the process with a message when the scope has not ended in time: a deadlock fails instead of hanging.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit, const char* message = "the threads did not finish: deadlock")
        : thread_([this, limit, message] {
              started_ = true;
              const auto end = std::chrono::steady_clock::now() + limit;
              while (!done_ && std::chrono::steady_clock::now() < end)
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              if (!done_) {
                  std::fprintf(stderr, "%s\n", message);
                  std::abort();
              }
          })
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

private:
    std::atomic<bool> started_{false};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

} // namespace testsupport
