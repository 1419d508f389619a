#pragma once
// What the benchmarks that time child processes share: the empty home the children run on, and a child's CPU
// time.
#include <sys/resource.h>

#include <string>

namespace benchsupport {

// A new directory /tmp/<name>-XXXXXX as HOME, with XDG_CONFIG_HOME inside it: every child meets the same empty
// home and configuration, whatever the caller's own files hold. Removed with what the children left in it.
class TemporaryHome {
public:
    explicit TemporaryHome(const std::string& name);
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// User and system time, in seconds (a child's, from wait4).
double cpuSeconds(const rusage& usage);

} // namespace benchsupport
