// What a test process gives each test that it runs: a name for the run, and the process's HOME as it found it.
#pragma once

#include <string>

namespace testsupport {

// Names the running test's run apart from every other run of any test, in this process or another: the test
// server counts requests and fires one-shot faults by such names, and a test run again (--gtest_repeat,
// ctest --repeat) or in another process at the same time must not meet what its first run left there.
// "<the process's random part>-<the number of the test's start in the process>"; a test process started by a
// running test (a death test's child runs that test again) has that test's run id.
std::string testRunId();

// Gives each test of the process a run id, and an empty HOME as CTest gives each test a process of its own:
// what one test leaves in HOME (settings, certificates, logs) is gone before the next starts. Called by main.
void isolateTestRuns(const std::string& home);

} // namespace testsupport
