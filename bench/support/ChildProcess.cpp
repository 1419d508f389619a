/*
 * Gives the child-timing benchmarks a fresh, empty home and turns a child's rusage into seconds.
 * The constructor exports HOME and XDG_CONFIG_HOME, so every later spawn inherits them. The
 * destructor deletes the tree.
 */
#include "ChildProcess.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>

namespace benchsupport {

TemporaryHome::TemporaryHome(const std::string& name)
{
    std::string pattern = "/tmp/" + name + "-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so it writes into the string's own buffer. On failure
    // the process ends, so no child runs on the caller's real home.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("cannot make a home for the children");
        std::exit(1);
    }
    path_ = pattern;
    setenv("HOME", path_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (path_ + "/.config").c_str(), 1);
}

TemporaryHome::~TemporaryHome()
{
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

namespace {

double seconds(const timeval& time)
{
    // For example, tv_sec 1 and tv_usec 250000 give 1.25.
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
}

} // namespace

double cpuSeconds(const rusage& usage)
{
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace benchsupport
