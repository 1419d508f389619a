/*
 * A gtest listener names each test's run from a per-process random part and a start count, and
 * publishes that name in the environment for child processes. It also empties HOME after each
 * test. A child process takes its parent's id instead of installing the listener.
 */
#include "TestRun.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace testsupport {

namespace {

// Hands the running test's run id to the test processes it starts.
constexpr const char* kRunIdOfParent = "TORVI_TEST_RUN_ID";

std::string& runId()
{
    static std::string id;
    return id;
}

std::string randomPart()
{
    std::random_device device;
    char text[17];
    // Two 32-bit draws, eight hex digits each, fill the 16 characters plus the terminating NUL.
    std::snprintf(text, sizeof text, "%08x%08x", static_cast<unsigned>(device()), static_cast<unsigned>(device()));
    return text;
}

class TestRuns : public ::testing::EmptyTestEventListener {
public:
    explicit TestRuns(std::string home) : home_(std::move(home)) {}

    void OnTestStart(const ::testing::TestInfo&) override
    {
        // If the process part is abc, the first test gets abc-1 and the next abc-2; with overwrite
        // set to 1, the exported value is replaced at each start.
        runId() = process_ + "-" + std::to_string(++started_);
        setenv(kRunIdOfParent, runId().c_str(), 1);
    }

    void OnTestEnd(const ::testing::TestInfo&) override
    {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(home_, ignored))
            std::filesystem::remove_all(entry.path(), ignored);
    }

private:
    const std::string home_;
    const std::string process_ = randomPart();
    unsigned long started_ = 0;
};

} // namespace

std::string testRunId()
{
    return runId();
}

void isolateTestRuns(const std::string& home)
{
    if (const char* parents = std::getenv(kRunIdOfParent)) {
        runId() = parents; // the one test of this process is the parent's running test
        return;
    }
    ::testing::UnitTest::GetInstance()->listeners().Append(new TestRuns(home));
}

} // namespace testsupport
