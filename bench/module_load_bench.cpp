// The cost of our PKCS#11 module to every host process that loads it, beside p11-kit's trust module (the
// module every Debian system loads): a fresh process per iteration loads the module and makes the first calls
// a host makes (module_load_child.c). The time is the child's CPU time (user and system, from wait4), which
// holds the dynamic loader's work, steadier than wall time on a shared machine; the child's peak resident
// memory is reported beside it. Both children run with the same empty home and configuration directories.
#include "ChildProcess.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>

extern char** environ;

namespace {

struct ChildUsage {
    double cpuSeconds = -1; // negative when the child failed
    long peakKiB = 0;
};

ChildUsage runChild(const char* module, const char* binding)
{
    char* const argv[] = {const_cast<char*>(TORVI_MODULE_LOAD_CHILD), const_cast<char*>(module),
                          const_cast<char*>(binding), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, TORVI_MODULE_LOAD_CHILD, nullptr, nullptr, argv, environ) != 0)
        return {};
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return {benchsupport::cpuSeconds(usage), usage.ru_maxrss};
}

void load(benchmark::State& state, const char* module, const char* binding)
{
    long peakKiB = 0;
    for (auto _ : state) {
        const ChildUsage usage = runChild(module, binding);
        if (usage.cpuSeconds < 0) {
            state.SkipWithError((std::string("the child failed with ") + module).c_str());
            break;
        }
        state.SetIterationTime(usage.cpuSeconds);
        peakKiB = std::max(peakKiB, usage.peakKiB);
    }
    state.counters["peak_KiB"] = static_cast<double>(peakKiB);
}

void registerPair(const char* binding)
{
    const std::string suffix = std::string("/") + binding;
    benchmark::RegisterBenchmark(("Ours" + suffix).c_str(), load, TORVI_MODULE, binding)
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark(("P11KitTrust" + suffix).c_str(), load, TORVI_P11KIT_TRUST_MODULE, binding)
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

} // namespace

int main(int argc, char** argv)
{
    const benchsupport::TemporaryHome home("module-load-bench");

    registerPair("now");
    registerPair("lazy");
    return benchsupport::runWithRatios(
        argc, argv, "Process with the module loaded and asked, ours / p11-kit trust (child CPU time):",
        {{"bound at load (RTLD_NOW)", "Ours/now", "P11KitTrust/now", true},
         {"bound lazily (RTLD_LAZY)", "Ours/lazy", "P11KitTrust/lazy", true}});
}
