#pragma once
#include <string>

namespace testsupport {

// A fresh directory in parent, or under $TMPDIR (or /tmp) when parent is empty, removed with its contents when
// the object goes.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "torvi-test", const std::string& parent = std::string());
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The folder of the source tree, for fixture files (set by CTest; falls back to the build-time path).
std::string sourceDir();

} // namespace testsupport
