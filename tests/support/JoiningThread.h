#pragma once
#include <thread>
#include <utility>

namespace testsupport {

// A thread that is joined when it goes out of scope. A failed ASSERT returns from the test while a std::thread
// may still be joinable, and its destructor then ends the whole program (std::terminate); with this one the
// failure is reported as a failure, and the program's other tests run on. The thread must end by itself.
class JoiningThread {
public:
    template <typename Function>
    explicit JoiningThread(Function&& function) : thread_(std::forward<Function>(function))
    {
    }
    ~JoiningThread() { join(); }
    JoiningThread(const JoiningThread&) = delete;
    JoiningThread& operator=(const JoiningThread&) = delete;

    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::thread thread_;
};

} // namespace testsupport
