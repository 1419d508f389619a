// KelvoPerformRsa's start, from the spawn to its first window on the display, beside a minimal Qt Widgets
// program that shows the same box. KelvoPerformRsa without arguments builds its configuration, logging and
// services (the application, resources, translator and the software fingerprint, which reads and hashes the
// program's own file) and shows its wrong-use box; the reference makes the application and shows that box.
// Both run on a private Xvfb display, which this benchmark starts, through Qt's xcb platform as on a desktop;
// a window counts as shown when the X server maps it (MapNotify on the root window), the same moment for both.
// The installed (stripped) program is what ships; the build tree's copy carries its debug information, which
// the fingerprint reads as well. On a shared machine run it with --benchmark_repetitions=9
// --benchmark_enable_random_interleaving=true.
#include "ChildProcess.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

extern char** environ;

namespace {

constexpr int windowTimeoutMs = 30000;

pid_t spawn(const char* program, char* const argv[], const posix_spawn_file_actions_t* actions = nullptr)
{
    pid_t pid = 0;
    return posix_spawnp(&pid, program, actions, nullptr, argv, environ) == 0 ? pid : -1;
}

// A private Xvfb display: DISPLAY names it while it runs, and the connection watches its root window.
class Display {
public:
    bool start()
    {
        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        char* const argv[] = {const_cast<char*>("Xvfb"), const_cast<char*>("-displayfd"), const_cast<char*>("3"),
                              const_cast<char*>("-nolisten"), const_cast<char*>("tcp"), const_cast<char*>("-screen"),
                              const_cast<char*>("0"), const_cast<char*>("1280x1024x24"), nullptr};
        xvfb_ = spawn("Xvfb", argv, &actions);
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        char number[16] = {};
        const ssize_t length = xvfb_ > 0 ? read(pipeFds[0], number, sizeof number - 1) : -1;
        close(pipeFds[0]);
        if (length <= 0)
            return false;
        number[std::strcspn(number, "\n")] = '\0';
        const std::string name = std::string(":") + number;
        setenv("DISPLAY", name.c_str(), 1);
        connection_ = xcb_connect(name.c_str(), nullptr);
        if (xcb_connection_has_error(connection_))
            return false;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
        return true;
    }

    ~Display()
    {
        if (connection_)
            xcb_disconnect(connection_);
        if (xvfb_ > 0) {
            kill(xvfb_, SIGTERM);
            waitpid(xvfb_, nullptr, 0);
        }
    }

    // Waits until a top-level window is mapped; false after the time-out or when the display is gone.
    bool waitForMappedWindow()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(windowTimeoutMs);
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY
                                    && !reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect;
                std::free(event);
                if (mapped)
                    return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0 || xcb_connection_has_error(connection_))
                return false;
            pollfd ready{xcb_get_file_descriptor(connection_), POLLIN, 0};
            poll(&ready, 1, static_cast<int>(left));
        }
    }

    // Drops the events of earlier windows (their unmapping and destruction).
    void drainEvents()
    {
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_))
            std::free(event);
    }

private:
    pid_t xvfb_ = -1;
    xcb_connection_t* connection_ = nullptr;
};

enum class Clock { Wall, ChildCpu };

// Each iteration's time is the wall time from the spawn to the map, or the child's CPU time (user and system)
// until it is killed right after the map: steadier on a loaded machine, but without the waits for the display.
void startToWindow(benchmark::State& state, Display* display, const char* program, Clock clock)
{
    for (auto _ : state) {
        display->drainEvents();
        char* const argv[] = {const_cast<char*>(program), nullptr};
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = spawn(program, argv);
        const bool shown = child > 0 && display->waitForMappedWindow();
        const auto end = std::chrono::steady_clock::now();
        rusage usage{};
        if (child > 0) {
            kill(child, SIGKILL);
            wait4(child, nullptr, 0, &usage);
        }
        if (!shown) {
            state.SkipWithError((std::string("no window from ") + program).c_str());
            break;
        }
        state.SetIterationTime(clock == Clock::Wall ? std::chrono::duration<double>(end - start).count()
                                                    : benchsupport::cpuSeconds(usage));
    }
}

void registerStart(const std::string& name, Display* display, const char* program)
{
    for (const auto& [suffix, clock] : {std::pair{"/wall", Clock::Wall}, std::pair{"/cpu", Clock::ChildCpu}})
        benchmark::RegisterBenchmark((name + suffix).c_str(), startToWindow, display, program, clock)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
}

} // namespace

int main(int argc, char** argv)
{
    // Declared first, so that the display ends before its home is removed.
    const benchsupport::TemporaryHome home("startup-bench");
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    const std::string runtime = home.path() + "/runtime";
    mkdir(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

    Display display;
    if (!display.start()) {
        std::fprintf(stderr, "Xvfb did not start (package xvfb)\n");
        return 1;
    }

    registerStart("KelvoPerformRsa/installed", &display, TORVI_INSTALLED_PERFORM_RSA);
    registerStart("KelvoPerformRsa/build_tree", &display, TORVI_BUILD_TREE_PERFORM_RSA);
    registerStart("MinimalQtWidgets", &display, TORVI_MINIMAL_QT_WIDGETS);
    return benchsupport::runWithRatios(
        argc, argv, "Start to the first window, KelvoPerformRsa / minimal Qt Widgets program:",
        {{"installed (stripped), wall", "KelvoPerformRsa/installed/wall", "MinimalQtWidgets/wall", true},
         {"installed (stripped), CPU", "KelvoPerformRsa/installed/cpu", "MinimalQtWidgets/cpu", true},
         {"build tree (debug info), wall", "KelvoPerformRsa/build_tree/wall", "MinimalQtWidgets/wall", true},
         {"build tree (debug info), CPU", "KelvoPerformRsa/build_tree/cpu", "MinimalQtWidgets/cpu", true}});
}
