// Test entry point: every test process gets its own empty HOME and XDG_CONFIG_HOME, so no test reads or
// writes the settings, certificates or logs of the person running it; network proxies from the
// environment are cleared, and widgets draw offscreen.
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    testsupport::TempDir home("torvi-home");
    const std::string config = home.path() + "/.config";
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    for (const char* proxy : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "no_proxy"})
        unsetenv(proxy);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
