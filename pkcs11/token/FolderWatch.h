#pragma once
// Whether folders may have changed since they were last read, for one system call: inotify watches on each
// folder and on every directory that its path passes through, symbolic links followed, and the mount table.
// A file made, removed, renamed, rewritten or changed in its rights in a folder is news; so is a folder that
// appears later, is moved, removed or replaced, a changed link on the way to it, a change of rights on the
// way, and any mount or unmount. Changes of other names in the directories on the way are not.
//
// Where the watches cannot be set (no inotify, the user's watch limit reached, a directory on the way that
// may not be read, no /proc), the watch is never quiet and the caller looks at the folders itself.
//
// Not thread-safe: one owner uses it under its own lock.
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct inotify_event;

class FolderWatch {
public:
    FolderWatch() = default;
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Sets the watches anew for these folders (absolute paths); what was pending is dropped. A change from
    // the start of this call on makes quiet() false, so the caller arms before it reads the folders.
    void arm(const std::vector<std::string>& folders);
    // True only when the watches were armed for exactly these folders and nothing they cover has changed
    // since. After a false answer the caller reads the folders again and arms first.
    bool quiet(const std::vector<std::string>& folders);

private:
    // What a watched directory is to the folders: one of them (every change counts), or a directory on the
    // way to one (only changes of the names the way goes through count).
    struct Watched {
        bool folder = false;
        std::unordered_set<std::string> way;
    };

    bool watchPath(const std::string& folder);
    int watchDirectory(const std::string& path);
    bool onlyIrrelevantNews();
    bool relevant(const inotify_event& event) const;
    void disarm();

    int inotify_ = -1;
    int mounts_ = -1;
    bool unavailable_ = false; // a watch could not be set: never quiet again
    std::vector<std::string> folders_;
    std::unordered_map<int, Watched> watched_; // by watch descriptor
};
