#pragma once

// Precondition checks that stay in every build type (NDEBUG does not remove them): a violated
// precondition of a buffer or slice would otherwise read or write outside its storage. The text names
// the condition as callers know it; the expression may be a wrap-free form of the same condition.

namespace torvi {
[[noreturn]] void assertionFailed(const char* condition, const char* file, int line, const char* function) noexcept;
}

#define TORVI_ASSERT(expression, conditionText)                                                        \
    do {                                                                                              \
        if (__builtin_expect(!(expression), 0))                                                       \
            ::torvi::assertionFailed(conditionText, __FILE__, __LINE__, __func__);                    \
    } while (false)
