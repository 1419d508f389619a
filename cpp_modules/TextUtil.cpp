/*
 * Small string helpers in namespace qoz, each working on a copy of its input, byte by byte or
 * through std::string searches. quote and format_string escape text for double quotes. join and
 * split turn lists into separated text and back, and split's limit keeps the tail of the text
 * intact in its last piece.
 */
#include "cpp_modules/TextUtil.h"

#include <cctype>

namespace qoz {

std::string strip(const std::string& text)
{
    static const char whitespace[] = " \t\r\n\f";
    const std::size_t first = text.find_first_not_of(whitespace);
    // Empty or all-whitespace text has no non-blank character, so an empty string is returned.
    // Otherwise a last non-blank exists at or after first.
    if (first == std::string::npos)
        return std::string();
    const std::size_t last = text.find_last_not_of(whitespace);
    return text.substr(first, last - first + 1);
}

std::string forward_slashes(const std::string& text)
{
    std::string result = text;
    for (char& c : result) {
        if (c == '\\')
            c = '/';
    }
    return result;
}

std::string tolower(const std::string& text)
{
    std::string result = text;
    for (char& c : result)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

std::string toupper(const std::string& text)
{
    std::string result = text;
    for (char& c : result)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

std::string quote(const std::string& text)
{
    std::string result;
    // Reserves the input size, enough when nothing needs escaping; each escape grows the result by
    // one more byte.
    result.reserve(text.size());
    for (const char c : text) {
        if (c == '"' || c == '\\')
            result += '\\';
        result += c;
    }
    return result;
}

std::string format_string(const std::string& text)
{
    return '"' + quote(text) + '"';
}

std::string join(const std::string& separator, const std::vector<std::string>& parts)
{
    std::string result;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i != 0)
            result += separator;
        result += parts[i];
    }
    return result;
}

std::vector<std::string> split(char separator, const std::string& text, int maximum)
{
    std::vector<std::string> pieces;
    std::size_t position = 0;
    for (;;) {
        // The limit is tested before each search. With maximum 1, "a,b,c" stops after "a", and
        // "b,c" becomes the last piece.
        if (maximum >= 0 && pieces.size() >= static_cast<std::size_t>(maximum))
            break;
        const std::size_t found = text.find(separator, position);
        if (found == std::string::npos)
            break;
        pieces.push_back(text.substr(position, found - position));
        position = found + 1;
    }
    // The text after the last separator taken is always appended. This gives one empty piece for
    // "" and a trailing empty piece for "a,".
    pieces.push_back(text.substr(position));
    return pieces;
}

} // namespace qoz
