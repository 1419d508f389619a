#pragma once
// Every benchmark runs our code beside a reference in one process. This reporter prints Google Benchmark's
// usual table and then one line per declared pair: our time divided by the reference's (lower is better).
// Times are CPU time per iteration, steadier than wall time on a shared machine; where a benchmark runs
// with repetitions, its median is used. A pair whose work happens outside the benchmark's thread (a child
// process) compares the real time instead, which such a benchmark sets by hand.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace benchsupport {

struct RatioPair {
    std::string label;     // what the printed line is called
    std::string ours;      // benchmark name of our code
    std::string reference; // benchmark name of the reference
    bool realTime = false; // compare real (or manually set) time instead of CPU time
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter(std::string heading, std::vector<RatioPair> pairs);

    void ReportRuns(const std::vector<Run>& runs) override;
    // Prints the heading and the ratios of the pairs whose two benchmarks ran (a filter may skip some).
    void printRatios() const;

private:
    struct Time {
        double cpuSeconds;
        double realSeconds;
        bool median;
    };
    std::string heading_;
    std::vector<RatioPair> pairs_;
    std::map<std::string, Time> times_;
};

// Runs the registered benchmarks with a RatioReporter and prints the ratios; the whole of a benchmark's main.
int runWithRatios(int argc, char** argv, const std::string& heading, std::vector<RatioPair> pairs);

} // namespace benchsupport
