#include "FifoInPlace.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

FifoInPlace::FifoInPlace(std::string path)
    : path_(std::move(path))
{
    // Each folder on the way, as mkdir -p makes them.
    for (std::size_t slash = path_.find('/', 1); slash != std::string::npos; slash = path_.find('/', slash + 1))
        mkdir(path_.substr(0, slash).c_str(), 0700);
    std::remove(path_.c_str());
    EXPECT_EQ(mkfifo(path_.c_str(), 0600), 0) << path_;
}

FifoInPlace::~FifoInPlace()
{
    std::remove(path_.c_str());
}

bool FifoInPlace::finishes(const std::function<void()>& work, std::chrono::milliseconds limit)
{
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread worker([&] {
        work();
        const std::lock_guard<std::mutex> lock(mutex);
        done = true;
        ended.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    const bool inTime = ended.wait_for(lock, limit, [&] { return done; });
    // A reader that waits in open() lets a non-blocking writer in; closing it again gives the reader an end.
    while (!done) {
        lock.unlock();
        const int writer = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            close(writer);
        lock.lock();
        ended.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; });
    }
    lock.unlock();
    worker.join();
    return inTime;
}

} // namespace testsupport
