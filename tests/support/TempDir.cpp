/*
 * Creates a uniquely named directory with mkdtemp, deletes it recursively on destruction, and
 * resolves the source tree from TORVI_SOURCE_DIR.
 */
#include "TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace testsupport {

TempDir::TempDir(const std::string& prefix, const std::string& parent)
{
    const char* base = std::getenv("TMPDIR");
    const std::string folder = !parent.empty() ? parent : base && *base ? base : "/tmp";
    std::string pattern = folder + "/" + prefix + "-XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable, NUL-terminated copy
    // of the pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("cannot create a temporary directory from " + pattern);
    path_ = buffer.data();
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

std::string sourceDir()
{
    const char* dir = std::getenv("TORVI_SOURCE_DIR");
    return dir && *dir ? dir : TORVI_SOURCE_DIR_FALLBACK;
}

} // namespace testsupport
