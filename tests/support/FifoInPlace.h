#pragma once
#include <chrono>
#include <functional>
#include <string>

namespace testsupport {

// A FIFO made where a file is expected (its folder made as needed) and removed again when the object goes.
// Code that opens it for reading without care waits for a writer for ever; finishes() runs such code with a
// time limit and, when the limit passes, plays the writer so that the code ends and the test fails by its
// assertion instead of hanging until the suite's time-out.
class FifoInPlace {
public:
    explicit FifoInPlace(std::string path);
    ~FifoInPlace();
    FifoInPlace(const FifoInPlace&) = delete;
    FifoInPlace& operator=(const FifoInPlace&) = delete;

    // True when the work ended within the limit; false when it had to be freed by a writer.
    bool finishes(const std::function<void()>& work, std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    std::string path_;
};

} // namespace testsupport
