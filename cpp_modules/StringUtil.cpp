/*
 * Formats numbers and pointers as decimal or printf text, and parses decimal and hexadecimal text
 * back. Every tostring overload formats into a fixed stack buffer through sprintf_s, which bounds
 * the write by the buffer size. int and unsigned int widen to long and unsigned long first. The
 * parsers throw bad_parameter on input they cannot read, and hextoint builds its value digit by
 * digit through hexchartoint.
 */
#include "cpp_modules/StringUtil.h"

#include "cpp_modules/root_exception.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Buffer sizes that hold every value of the type in its format, terminator included.
constexpr int kIntegerBufferSize = 33;
constexpr int kDoubleBufferSize = 64;
constexpr int kPointerBufferSize = 35;

} // namespace

int sprintf_s(char* buffer, int size, const char* format, ...)
{
    // A non-positive size is refused before vsnprintf, so the buffer is not touched and the result
    // is -1.
    if (size <= 0)
        return -1;
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf returns the length the whole text needs, so a result of size or more means the
    // text was cut.
    const int result = std::vsnprintf(buffer, static_cast<std::size_t>(size), format, arguments);
    va_end(arguments);
    return result;
}

std::string tostring(long value)
{
    char buffer[kIntegerBufferSize];
    sprintf_s(buffer, sizeof buffer, "%li", value);
    return buffer;
}

std::string tostring(unsigned long value)
{
    char buffer[kIntegerBufferSize];
    sprintf_s(buffer, sizeof buffer, "%lu", value);
    return buffer;
}

std::string tostring(double value)
{
    char buffer[kDoubleBufferSize];
    sprintf_s(buffer, sizeof buffer, "%.16g", value);
    return buffer;
}

std::string tostring(const void* pointer)
{
    char buffer[kPointerBufferSize];
    sprintf_s(buffer, sizeof buffer, "0x%p", pointer);
    return buffer;
}

std::string tostring(const char* text)
{
    return text;
}

std::string tostring(int value)
{
    return tostring(static_cast<long>(value));
}

std::string tostring(unsigned int value)
{
    return tostring(static_cast<unsigned long>(value));
}

std::string tostring(long long value)
{
    char buffer[kIntegerBufferSize];
    sprintf_s(buffer, sizeof buffer, "%lli", value);
    return buffer;
}

std::string tostring(unsigned long long value)
{
    char buffer[kIntegerBufferSize];
    sprintf_s(buffer, sizeof buffer, "%llu", value);
    return buffer;
}

int toint(const std::string& text)
{
    // Requiring a leading digit rejects empty text, leading blanks and signs, so no negative value
    // gets through.
    if (text.empty() || text[0] < '0' || text[0] > '9')
        throw bad_parameter("Not an integer: " + text);
    errno = 0;
    // strtol stops at the first non-digit, so "12ab" yields 12. errno is cleared first because
    // strtol only sets it and never resets it.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    // ERANGE catches values beyond long. The INT_MAX test catches values that fit a long but not
    // an int where long is the wider type.
    if (errno == ERANGE || value > INT_MAX)
        throw bad_parameter("Not an integer: " + text);
    return static_cast<int>(value);
}

std::string byteToHex(unsigned char byte)
{
    static const char digits[] = "0123456789ABCDEF";
    return std::string{digits[byte >> 4], digits[byte & 0x0F]};
}

std::string intToHex(int value)
{
    auto bits = static_cast<std::uint32_t>(value);
    std::string text = byteToHex(static_cast<unsigned char>(bits));
    // Each further byte is prepended while bits remain, so 256 gives "00" and then "0100". The
    // loop stops once the remaining bits are zero, which drops leading zero bytes.
    for (bits >>= 8; bits != 0; bits >>= 8)
        text.insert(0, byteToHex(static_cast<unsigned char>(bits)));
    return text;
}

int hexchartoint(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    throw bad_parameter("Non-hex char found");
}

int hextoint(const std::string& text)
{
    if (text.size() > 8)
        throw bad_parameter("Hex string is too large");
    std::uint32_t value = 0;
    for (const char c : text)
        value = (value << 4) | static_cast<std::uint32_t>(hexchartoint(c));
    return static_cast<int>(value); // eight digits may set the sign bit
}

bool lookslikehex(const std::string& text)
{
    bool lower = false;
    bool upper = false;
    for (const char c : text) {
        if (c >= 'a' && c <= 'f')
            lower = true;
        else if (c >= 'A' && c <= 'F')
            upper = true;
        else if (c < '0' || c > '9')
            return false;
    }
    // Digit-only text passes, since neither flag is set. A mix of cases such as "aB" fails.
    return !(lower && upper);
}
