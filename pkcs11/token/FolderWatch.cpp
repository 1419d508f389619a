#include "pkcs11/token/FolderWatch.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <deque>
#include <utility>

namespace {

// Every change that can make a folder's listing or files differ, or the way to it lead elsewhere. One mask
// for every watch: a directory may be a folder and on the way to another.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB |
                           IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
// The watched directory itself went or moved, its watch ended, or events were lost.
constexpr uint32_t kAlwaysNews = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT | IN_Q_OVERFLOW;
constexpr int kMaxLinks = 40; // the kernel's own limit on links in one path walk
// Pending events read per look before the watch gives up and answers "may have changed".
constexpr int kMaxReads = 16;

// What watchDirectory answers besides a watch descriptor.
constexpr int kGone = -1;   // the path names no directory any more: the watch above has seen that change
constexpr int kFailed = -2; // no watch can be set

std::deque<std::string> components(const std::string& path)
{
    std::deque<std::string> names;
    std::string::size_type start = 0;
    while (start < path.size()) {
        const std::string::size_type end = path.find('/', start);
        const std::string::size_type stop = end == std::string::npos ? path.size() : end;
        if (stop > start)
            names.push_back(path.substr(start, stop - start));
        start = stop + 1;
    }
    return names;
}

std::string childPath(const std::string& directory, const std::string& name)
{
    return directory == "/" ? "/" + name : directory + "/" + name;
}

bool readLink(const std::string& path, std::string* target)
{
    std::string buffer(PATH_MAX, '\0');
    const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0 || static_cast<std::size_t>(length) == buffer.size())
        return false;
    buffer.resize(static_cast<std::size_t>(length));
    *target = std::move(buffer);
    return true;
}

void closeDescriptor(int* fd)
{
    if (*fd >= 0)
        close(*fd);
    *fd = -1;
}

} // namespace

FolderWatch::~FolderWatch()
{
    disarm();
}

void FolderWatch::disarm()
{
    closeDescriptor(&inotify_);
    closeDescriptor(&mounts_);
    watched_.clear();
    folders_.clear();
}

void FolderWatch::arm(const std::vector<std::string>& folders)
{
    disarm();
    if (unavailable_)
        return;
    // The mount table polls with POLLPRI after any mount or unmount since it was opened.
    mounts_ = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    bool set = mounts_ >= 0 && inotify_ >= 0;
    for (const std::string& folder : folders)
        set = set && watchPath(folder);
    if (!set) {
        disarm();
        unavailable_ = true;
        return;
    }
    folders_ = folders;
}

// Walks the folder's path from the root as the kernel resolves it, links followed, and watches each
// directory before it looks up the next name there: a change of the way after the look-up is an event of
// that watch. The walk ends early where the way does (a name that does not exist yet, is no directory, or
// may not be looked up); the watch of the last directory reached sees the way change there. False when a
// watch cannot be set.
bool FolderWatch::watchPath(const std::string& folder)
{
    if (folder.empty() || folder.front() != '/')
        return false;
    std::vector<std::pair<std::string, int>> walked; // the directories from the root to where the walk is
    const int root = watchDirectory("/");
    if (root < 0)
        return false;
    walked.emplace_back("/", root);
    std::deque<std::string> way = components(folder);
    int links = 0;
    while (!way.empty()) {
        const std::string name = std::move(way.front());
        way.pop_front();
        if (name == ".")
            continue;
        if (name == "..") {
            if (walked.size() > 1)
                walked.pop_back();
            continue;
        }
        watched_[walked.back().second].way.insert(name);
        const std::string path = childPath(walked.back().first, name);
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0)
            return errno == ENOENT || errno == ENOTDIR || errno == EACCES;
        if (S_ISLNK(st.st_mode)) {
            std::string target;
            if (++links > kMaxLinks || !readLink(path, &target))
                return true; // the store cannot get through either; the links are in watched directories
            if (!target.empty() && target.front() == '/')
                walked.resize(1);
            const std::deque<std::string> targetWay = components(target);
            way.insert(way.begin(), targetWay.begin(), targetWay.end());
            continue;
        }
        if (!S_ISDIR(st.st_mode))
            return true;
        const int watch = watchDirectory(path);
        if (watch == kGone)
            return true;
        if (watch < 0)
            return false;
        walked.emplace_back(path, watch);
    }
    watched_[walked.back().second].folder = true;
    return true;
}

int FolderWatch::watchDirectory(const std::string& path)
{
    const int descriptor = inotify_add_watch(inotify_, path.c_str(), kMask);
    if (descriptor >= 0) {
        watched_[descriptor];
        return descriptor;
    }
    return errno == ENOENT || errno == ENOTDIR ? kGone : kFailed;
}

bool FolderWatch::quiet(const std::vector<std::string>& folders)
{
    if (inotify_ < 0 || folders != folders_)
        return false;
    pollfd pending[] = {{inotify_, POLLIN, 0}, {mounts_, POLLPRI, 0}};
    const int ready = poll(pending, 2, 0);
    if (ready == 0)
        return true;
    if (ready < 0 || pending[1].revents != 0 || pending[0].revents != POLLIN)
        return false;
    return onlyIrrelevantNews();
}

// Reads the pending events; true when none of them concerns the folders.
bool FolderWatch::onlyIrrelevantNews()
{
    alignas(inotify_event) char buffer[4096];
    static_assert(sizeof buffer >= sizeof(inotify_event) + NAME_MAX + 1, "room for the longest event");
    for (int reads = 0; reads < kMaxReads; ++reads) {
        const ssize_t length = read(inotify_, buffer, sizeof buffer);
        if (length < 0)
            return errno == EAGAIN;
        if (length == 0)
            return false;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (relevant(*event))
                return false;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return false;
}

bool FolderWatch::relevant(const inotify_event& event) const
{
    if (event.mask & kAlwaysNews)
        return true;
    const auto found = watched_.find(event.wd);
    if (found == watched_.end() || found->second.folder || event.len == 0)
        return true;
    return found->second.way.count(event.name) != 0;
}
