#pragma once

#include <string>
#include <vector>

// Text processing over strings of 8-bit characters; each returns a new string.
namespace qoz {

// Without leading and trailing blanks, tabs, carriage returns, line feeds and form feeds.
std::string strip(const std::string& text);
// Every backslash replaced by a slash.
std::string forward_slashes(const std::string& text);
// std::tolower or std::toupper applied to each byte.
std::string tolower(const std::string& text);
std::string toupper(const std::string& text);
// Double quotes and backslashes escaped with a backslash; no quotes added around.
std::string quote(const std::string& text);
// quote(text) between double quotes.
std::string format_string(const std::string& text);
std::string join(const std::string& separator, const std::vector<std::string>& parts);
// The pieces between separators, at most maximum+1 of them (the last holding the rest of the text);
// a negative maximum means no limit. Neighbouring separators give empty pieces; "" gives one empty piece.
std::vector<std::string> split(char separator, const std::string& text, int maximum);

} // namespace qoz
