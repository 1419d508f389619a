// The descriptors open in the calling process, for tests that count what a call leaves open and programs
// that report what they were started with.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>

namespace testsupport {

// Each open descriptor and what it refers to ("?" when unreadable), without the one that reads the list.
inline std::map<int, std::string> openDescriptors()
{
    std::map<int, std::string> open;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr)
        return open;
    while (const dirent* entry = readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] == '.' || fd == dirfd(dir))
            continue;
        char target[4096];
        const ssize_t n = readlink(("/proc/self/fd/" + std::string(entry->d_name)).c_str(), target, sizeof target);
        open[fd] = n > 0 ? std::string(target, static_cast<size_t>(n)) : "?";
    }
    closedir(dir);
    return open;
}

} // namespace testsupport
