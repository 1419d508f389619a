// Test entry point: every test process gets its own empty HOME and XDG_CONFIG_HOME, so no test reads or
// writes the settings, certificates or logs of the person running it; network proxies from the
// environment are cleared, and widgets draw offscreen. Each test of the process finds HOME empty and has a run
// id of its own (TestRun.h), whether it runs alone, with the others or again.
//
// The process's folder holds its HOME (and, where none is set, its runtime directory) and goes on every way
// out of the process that made it: after main and at exit() alike. A test process started by another one (a
// death test's child runs the suite again) ends with _exit, abort or a signal, where nothing of its own runs:
// it makes its folder inside its parent's, which the parent removes with its own.
#include "TempDir.h"
#include "TestRun.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// Names the folder of the running test process to the test processes it starts.
constexpr const char* kParentFolder = "TORVI_TEST_PARENT_FOLDER";

testsupport::TempDir* processFolder = nullptr;
pid_t folderOwner = 0;

// A child forked by a test inherits this handler: the folder is its parent's, which it leaves alone.
void removeProcessFolder()
{
    if (getpid() == folderOwner)
        delete processFolder;
}

} // namespace

int main(int argc, char** argv)
{
    const char* parent = std::getenv(kParentFolder);
    processFolder = new testsupport::TempDir("torvi-home", parent ? parent : "");
    folderOwner = getpid();
    std::atexit(removeProcessFolder);
    setenv(kParentFolder, processFolder->path().c_str(), 1);

    const std::string home = processFolder->file("home");
    const std::string config = home + "/.config";
    mkdir(home.c_str(), 0700);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // Without one, Qt makes and keeps runtime-<user> in the temporary folder.
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        const std::string runtime = processFolder->file("runtime");
        mkdir(runtime.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    for (const char* proxy : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "no_proxy"})
        unsetenv(proxy);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    testing::InitGoogleTest(&argc, argv);
    testsupport::isolateTestRuns(home);
    return RUN_ALL_TESTS();
}
