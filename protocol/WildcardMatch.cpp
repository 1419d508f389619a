/*
 * tokenize turns the pattern into tokens whose literals and set bounds are already case-folded.
 * wildcardMatches walks the text with those tokens, folding each text character before comparing
 * it through matchesOne.
 */
#include "protocol/WildcardMatch.h"

#include <vector>

namespace {

// literal is used only by Literal tokens, negated and ranges only by Set tokens.
struct Token {
    enum Kind { Literal, AnyOne, AnyRun, Set } kind;
    QChar literal;
    bool negated = false;
    std::vector<std::pair<QChar, QChar>> ranges; // inclusive, case-folded
};

QChar fold(QChar c)
{
    return c.toCaseFolded();
}

std::vector<Token> tokenize(const QString& pattern)
{
    std::vector<Token> tokens;
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('*')) {
            tokens.push_back({Token::AnyRun, {}, false, {}});
        } else if (c == QLatin1Char('?')) {
            tokens.push_back({Token::AnyOne, {}, false, {}});
        } else if (c == QLatin1Char('[')) {
            int j = i + 1;
            Token set{Token::Set, {}, false, {}};
            if (j < pattern.size() && (pattern[j] == QLatin1Char('!') || pattern[j] == QLatin1Char('^'))) {
                set.negated = true;
                ++j;
            }
            const int first = j;
            // A "]" right after the opening (and negation) belongs to the set.
            while (j < pattern.size() && (pattern[j] != QLatin1Char(']') || j == first)) {
                QChar low = pattern[j];
                QChar high = low;
                // A "-" followed by "]" is not a range, so "[a-]" holds both a and "-".
                if (j + 2 < pattern.size() && pattern[j + 1] == QLatin1Char('-') && pattern[j + 2] != QLatin1Char(']')) {
                    high = pattern[j + 2];
                    j += 2;
                }
                set.ranges.emplace_back(fold(low), fold(high));
                ++j;
            }
            // Unclosed set: the "[" becomes a literal and i stays, so the characters after it are
            // read again as ordinary tokens.
            if (j >= pattern.size()) {
                tokens.push_back({Token::Literal, c, false, {}});
                continue;
            }
            tokens.push_back(set);
            i = j;
        } else {
            tokens.push_back({Token::Literal, fold(c), false, {}});
        }
    }
    return tokens;
}

bool matchesOne(const Token& token, QChar c)
{
    switch (token.kind) {
    case Token::Literal:
        return token.literal == c;
    case Token::AnyOne:
        return true;
    case Token::Set: {
        bool inSet = false;
        // A range whose low end is above its high end matches nothing.
        for (const auto& range : token.ranges)
            inSet = inSet || (range.first <= c && c <= range.second);
        return inSet != token.negated;
    }
    case Token::AnyRun:
        break;
    }
    // AnyRun never matches a single character here; wildcardMatches deals with it before calling.
    return false;
}

} // namespace

bool wildcardMatches(const QString& pattern, const QString& text)
{
    const std::vector<Token> tokens = tokenize(pattern);
    // Greedy matching that backtracks only to the last "*": linear in practice, never exponential.
    std::size_t t = 0;
    int s = 0;
    std::size_t starToken = tokens.size();
    int starText = 0;
    while (s < text.size()) {
        const QChar c = fold(text[s]);
        // A "*" only records its token and the text position; it consumes no character yet.
        if (t < tokens.size() && tokens[t].kind == Token::AnyRun) {
            starToken = t++;
            starText = s;
        } else if (t < tokens.size() && matchesOne(tokens[t], c)) {
            ++t;
            ++s;
        } else if (starToken < tokens.size()) {
            t = starToken + 1;
            s = ++starText;
        } else {
            return false;
        }
    }
    // Once the text is used up, only trailing stars may remain.
    while (t < tokens.size() && tokens[t].kind == Token::AnyRun)
        ++t;
    return t == tokens.size();
}
