#pragma once

#include <QString>

// Matches a whole text against a wildcard pattern without regard to letter case: "*" matches any run of
// characters (dots included), "?" any one character, "[...]" one character of a set ("a-z" ranges, a leading
// "!" or "^" negates); a "[" without its "]" is an ordinary character.
bool wildcardMatches(const QString& pattern, const QString& text);
