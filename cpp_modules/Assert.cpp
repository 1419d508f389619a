/*
 * Prints a failed check in the classic assert format to standard error, flushes it, then aborts.
 */
#include "cpp_modules/Assert.h"

#include <cstdio>
#include <cstdlib>

namespace torvi {

void assertionFailed(const char* condition, const char* file, int line, const char* function) noexcept
{
    std::fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", file, line, function, condition);
    std::fflush(stderr);
    std::abort();
}

} // namespace torvi
