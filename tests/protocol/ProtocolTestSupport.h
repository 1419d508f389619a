#pragma once
// Small helpers shared by the protocol suites.

#include "cpp_modules/ByteArray.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace protocoltest {

inline ByteArray hex(const std::string& text)
{
    return ByteArray::fromHex(text);
}

inline std::string hexOf(const ByteArray_constSlice& bytes)
{
    return bytes.toHex(true);
}

// Runs f, expecting an exception of type E whose what() is text.
template <typename E>
void expectThrowWithText(const std::function<void()>& f, const std::string& text)
{
    try {
        f();
        ADD_FAILURE() << "no exception, expected: " << text;
    } catch (const E& e) {
        EXPECT_EQ(text, e.what());
    }
}

} // namespace protocoltest
