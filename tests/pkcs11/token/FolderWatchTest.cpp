// The watch on the certificate store's folders: every change that can alter what a folder holds, or where
// its path leads, is news; changes of other names beside the way are not.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pkcs11/token/FolderWatch.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Opening the stream without a mode other than binary truncates an existing file, so calling this
// again with different text rewrites the file in place under the same name.
void writeFile(const std::string& path, const std::string& text = "der")
{
    std::ofstream(path, std::ios::binary) << text;
}

// A store under <base>/home/.kelvo, its three folders; the roots' folder may be a link to <base>/a.
struct Store {
    // Besides the three store folders, the constructor makes the sibling folders a and b, so any
    // link to them has an existing target from the start.
    explicit Store(std::string directory) : base(std::move(directory))
    {
        // create_directories also makes home and .kelvo on the way, so a Store is complete right
        // after construction.
        for (const std::string& folder : folders())
            fs::create_directories(folder);
        fs::create_directories(base + "/a");
        fs::create_directories(base + "/b");
    }
    std::string home() const { return base + "/home"; }
    std::string kelvo() const { return home() + "/.kelvo"; }
    std::string roots() const { return kelvo() + "/root_certificates"; }
    std::vector<std::string> folders() const
    {
        // The roots' folder is last, at index 2, which is the entry the test for other folders
        // replaces.
        return {kelvo() + "/user_certificates", kelvo() + "/intermediate_certificates", roots()};
    }
    // The roots' folder made a link to <base>/<target>.
    void linkRoots(const std::string& target) const
    {
        // The folder is removed first because create_directory_symlink fails when the name already
        // exists.
        fs::remove_all(roots());
        fs::create_directory_symlink(base + "/" + target, roots());
    }

    std::string base;
};

class FolderWatchTest : public ::testing::Test {
protected:
    // dir is declared before store, so it is built first and store can take its path.
    testsupport::TempDir dir{"torvi-folderwatch"};
    Store store{dir.path()};
};

TEST_F(FolderWatchTest, EveryChangeOfAFolderOrOfTheWayToItIsNews)
{
    struct Row {
        const char* change;
        // Runs before the watch is armed, so its effects belong to the armed state and are not
        // news.
        std::function<void(const Store&)> before; // the store as armed
        std::function<void(const Store&)> make;   // the change after arming
        // The result quiet is expected to give after make has run.
        bool quiet;
    };
    const auto none = [](const Store&) {};
    const Row rows[] = {
        {"nothing", none, none, true},
        {"a file added", none, [](const Store& s) { writeFile(s.roots() + "/x.cer"); }, false},
        {"a file removed", [](const Store& s) { writeFile(s.roots() + "/x.cer"); },
         [](const Store& s) { fs::remove(s.roots() + "/x.cer"); }, false},
        {"a file renamed in", [](const Store& s) { writeFile(s.home() + "/x.tmp"); },
         [](const Store& s) { fs::rename(s.home() + "/x.tmp", s.roots() + "/x.cer"); }, false},
        {"a file rewritten in place", [](const Store& s) { writeFile(s.roots() + "/x.cer"); },
         [](const Store& s) { writeFile(s.roots() + "/x.cer", "other der"); }, false},
        {"a file's rights changed", [](const Store& s) { writeFile(s.roots() + "/x.cer"); },
         [](const Store& s) { fs::permissions(s.roots() + "/x.cer", fs::perms::owner_read); }, false},
        {"a folder removed", none, [](const Store& s) { fs::remove_all(s.roots()); }, false},
        {"a folder made after arming", [](const Store& s) { fs::remove_all(s.roots()); },
         [](const Store& s) { fs::create_directory(s.roots()); }, false},
        {"the whole store made after arming", [](const Store& s) { fs::remove_all(s.kelvo()); },
         [](const Store& s) { fs::create_directories(s.roots()); }, false},
        {"the store replaced by another", none,
         [](const Store& s) {
             // The old store moves aside and a new one appears at the same path, so the paths are
             // unchanged but what they lead to is not.
             fs::rename(s.kelvo(), s.home() + "/.kelvo-old");
             fs::create_directories(s.roots());
         },
         false},
        {"a directory above the store renamed", none,
         [](const Store& s) { fs::rename(s.home(), s.home() + "-moved"); }, false},
        {"rights changed on the way", none, [](const Store& s) { fs::permissions(s.kelvo(), fs::perms::owner_all); },
         false},
        {"a link on the way pointed elsewhere", [](const Store& s) { s.linkRoots("a"); },
         [](const Store& s) {
             // The new link is made under another name and then renamed over roots, so the roots
             // path never disappears; only where it leads changes.
             fs::create_directory_symlink(s.base + "/b", s.kelvo() + "/next");
             fs::rename(s.kelvo() + "/next", s.roots());
         },
         false},
        {"a file added behind a link", [](const Store& s) { s.linkRoots("a"); },
         [](const Store& s) { writeFile(s.base + "/a/x.cer"); }, false},
        {"the link's target renamed", [](const Store& s) { s.linkRoots("a"); },
         [](const Store& s) { fs::rename(s.base + "/a", s.base + "/a-moved"); }, false},
        {"another name beside the way", none, [](const Store& s) { writeFile(s.home() + "/.bashrc"); }, true},
        {"another name beside the folders", none, [](const Store& s) { writeFile(s.kelvo() + "/notes.txt"); },
         true},
        {"a file beside a link's target", [](const Store& s) { s.linkRoots("a"); },
         [](const Store& s) { writeFile(s.base + "/b/x.cer"); }, true},
    };
    // Numbers each row's own store, so one row's changes never reach another row's watch.
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.change);
        const Store rowStore(dir.file("row" + std::to_string(n++)));
        row.before(rowStore);
        FolderWatch watch;
        watch.arm(rowStore.folders());
        // Each row relies on a freshly armed watch being quiet; without this a row expecting news
        // would pass vacuously.
        ASSERT_TRUE(watch.quiet(rowStore.folders())) << "quiet right after arming";
        row.make(rowStore);
        EXPECT_EQ(watch.quiet(rowStore.folders()), row.quiet);
        // Rows without news are not re-armed, since there is no change to take in.
        if (!row.quiet) {
            watch.arm(rowStore.folders());
            EXPECT_TRUE(watch.quiet(rowStore.folders())) << "arming again takes the change in";
        }
    }
}

TEST_F(FolderWatchTest, OtherFoldersOrOnesThatCannotBeWatchedAreNeverQuiet)
{
    FolderWatch watch;
    // A watch that was never armed reports news for any folders.
    EXPECT_FALSE(watch.quiet(store.folders())) << "not armed yet";
    watch.arm(store.folders());
    std::vector<std::string> other = store.folders();
    // A list differing from the armed one in a single entry is enough to report news.
    other[2] = store.base + "/a";
    EXPECT_FALSE(watch.quiet(other));

    FolderWatch relative;
    // A relative path cannot be watched, and the second arm shows the failure sticks even with
    // usable folders.
    relative.arm({"relative/folder"});
    EXPECT_FALSE(relative.quiet({"relative/folder"}));
    relative.arm(store.folders());
    EXPECT_FALSE(relative.quiet(store.folders())) << "a watch that could not be set stays unavailable";
}

// A mount over a folder changes what the folder holds without any change to a directory. Mounting needs a
// mount namespace of its own: the child process makes one (with a user namespace) and reports by its status.
TEST_F(FolderWatchTest, AMountIsNews)
{
    // The ids are read before unshare, because inside the new user namespace they stay unmapped
    // until the maps are written.
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit status 2 means the environment does not allow the namespaces, which the parent
        // turns into a skip.
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            _exit(2);
        // The same user inside, so that the store's folders stay readable.
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << uid << ' ' << uid << " 1";
        std::ofstream("/proc/self/gid_map") << gid << ' ' << gid << " 1";
        // Making every mount private keeps the tmpfs mount below from propagating out of the
        // child's namespace.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            _exit(2);
        FolderWatch watch;
        watch.arm(store.folders());
        if (!watch.quiet(store.folders()))
            _exit(3);
        // The tmpfs hides the folder's contents without touching any directory entry.
        if (mount("tmpfs", store.roots().c_str(), "tmpfs", 0, nullptr) != 0)
            _exit(2);
        // 0 means the mount was seen as news and 1 means it went unnoticed.
        _exit(watch.quiet(store.folders()) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Only status 2 skips, so a child killed by a signal already fails at the WIFEXITED check
    // above.
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "no unprivileged mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a mount over a folder went unnoticed; 3: not quiet after arming";
}

} // namespace
