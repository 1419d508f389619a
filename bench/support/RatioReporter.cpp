/*
 * Prints Google Benchmark's usual console table and keeps a per-benchmark time in seconds for each
 * run that finishes without error. After all runs, it prints each declared pair as our time
 * divided by the reference's time. ReportRuns fills times_ while the benchmarks run, and
 * printRatios reads times_ afterwards, so runWithRatios calls printRatios only once
 * RunSpecifiedBenchmarks has returned.
 */
#include "RatioReporter.h"

#include <cstdio>
#include <utility>

namespace benchsupport {

RatioReporter::RatioReporter(std::string heading, std::vector<RatioPair> pairs)
    : heading_(std::move(heading)), pairs_(std::move(pairs))
{
}

void RatioReporter::ReportRuns(const std::vector<Run>& runs)
{
    // The base table is printed first, so the console output is unchanged whether or not ratios
    // follow.
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred)
            continue;
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (run.run_type != Run::RT_Iteration && !median)
            continue;
        // Times are keyed by the run's function name, and printRatios looks up RatioPair::ours and
        // RatioPair::reference by that name.
        Time& time = times_[run.run_name.function_name];
        // The adjusted times are in the run's own time unit, and dividing by the multiplier gives
        // seconds: 1500 in nanoseconds, with a multiplier of 1e9, gives 1.5e-6.
        const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
        // A median always overwrites the stored time. An iteration run overwrites it only while no
        // median is stored, so with repetitions the last repetition holds the place until the
        // median arrives.
        if (median || !time.median)
            time = {run.GetAdjustedCPUTime() / unit, run.GetAdjustedRealTime() / unit, median};
    }
}

void RatioReporter::printRatios() const
{
    std::printf("\n%s\n", heading_.c_str());
    for (const RatioPair& pair : pairs_) {
        const auto ours = times_.find(pair.ours);
        const auto reference = times_.find(pair.reference);
        if (ours == times_.end() || reference == times_.end())
            continue;
        const double oursSeconds = pair.realTime ? ours->second.realSeconds : ours->second.cpuSeconds;
        const double referenceSeconds = pair.realTime ? reference->second.realSeconds : reference->second.cpuSeconds;
        // A reference time of zero prints no line rather than dividing by zero. For example,
        // 3.0e-6 over 2.0e-6 prints 1.500.
        if (referenceSeconds > 0)
            std::printf("  %-32s %.3f\n", pair.label.c_str(), oursSeconds / referenceSeconds);
    }
}

int runWithRatios(int argc, char** argv, const std::string& heading, std::vector<RatioPair> pairs)
{
    // Initialize removes the benchmark flags from argc and argv before the reporter exists.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(heading, std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}

} // namespace benchsupport
