/*
 * Parses the vector files into records, each a map from name to value text tagged with the
 * bracketed section it sits under, and supplies the hex, random-data and directory helpers that
 * the cipher tests share. readCavpFile finds files through vectorDir and cleans each line with
 * trim. The bytes method turns a record's text into binary through fromHex. Problems are reported
 * as gtest failures, not exceptions, so a bad file fails the calling test and gives empty results.
 */
#include "CavpFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sys/stat.h>

namespace ciphertest {

namespace {

// Strips spaces, tabs and carriage returns from both ends. A line holding only those characters
// becomes empty, which the reader treats as a record separator.
std::string trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

} // namespace

// A missing name records a test failure and returns an empty vector, so the caller goes on without
// dereferencing end().
std::vector<uint8_t> CavpRecord::bytes(const std::string& name) const
{
    auto it = values.find(name);
    EXPECT_NE(it, values.end()) << "no " << name;
    return it == values.end() ? std::vector<uint8_t>() : fromHex(it->second);
}

std::string vectorDir()
{
    const std::string dir = "/usr/lib/python3/dist-packages/cryptography_vectors";
    struct stat info;
    // Empty when the path cannot be stat'ed. Callers assert on that before reading, so a missing
    // package fails the test rather than skipping it.
    return stat(dir.c_str(), &info) == 0 ? dir : std::string();
}

std::vector<CavpRecord> readCavpFile(const std::string& relativePath)
{
    std::vector<CavpRecord> records;
    std::ifstream in(vectorDir() + "/" + relativePath);
    EXPECT_TRUE(in.is_open()) << relativePath;
    std::string section, line;
    CavpRecord current;
    // Pushes the record only when it holds values, so runs of blank lines or a header after a
    // blank line add no empty records. The fresh record inherits the current section.
    auto flush = [&] {
        if (!current.values.empty())
            records.push_back(current);
        current = CavpRecord();
        current.section = section;
    };
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty()) {
            flush();
        } else if (line[0] == '#') {
            continue;
        } else if (line[0] == '[') {
            flush();
            // For "[ENCRYPT]", find gives 8 and substr(1, 7) yields "ENCRYPT". Anything after ']'
            // is dropped.
            section = line.substr(1, line.find(']') - 1);
            current.section = section;
        } else if (const size_t eq = line.find('='); eq != std::string::npos) {
            current.values[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
        }
    }
    // Keeps the last record when the file does not end with a blank line.
    flush();
    return records;
}

std::vector<uint8_t> fromHex(const std::string& hex)
{
    std::vector<uint8_t> out;
    // Takes two digits at a time, so an odd trailing digit is dropped: "abc" gives the single byte
    // 0xab.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string toHex(const uint8_t* data, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        // High nibble first in lowercase, so 0x0A becomes "0a". That is why tests can compare
        // against lowercase literals.
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

std::vector<uint8_t> randomBytes(size_t length, uint32_t seed)
{
    // The same seed always gives the same bytes. Each byte is the low 8 bits of one 32-bit engine
    // output.
    std::mt19937 generator(seed);
    std::vector<uint8_t> out(length);
    for (auto& b : out)
        b = uint8_t(generator());
    return out;
}

} // namespace ciphertest
