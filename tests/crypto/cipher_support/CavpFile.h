#pragma once
// Reads the vector files that Debian's python3-cryptography-vectors installs (NIST CAVP ".rsp" and the
// reformatted RFC files): "[SECTION]" lines, "NAME = value" lines, records separated by blank lines.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ciphertest {

struct CavpRecord {
    std::string section;                       // e.g. "ENCRYPT", "DECRYPT"
    std::map<std::string, std::string> values; // e.g. "KEY" -> hex text

    std::vector<uint8_t> bytes(const std::string& name) const;
    bool has(const std::string& name) const { return values.count(name) != 0; }
};

// The vector directory, or an empty string when the package is not installed: a suite that needs it fails then.
std::string vectorDir();

// All records of a file below vectorDir(); fails the calling test when it cannot be read.
std::vector<CavpRecord> readCavpFile(const std::string& relativePath);

std::vector<uint8_t> fromHex(const std::string& hex);
std::string toHex(const uint8_t* data, size_t length);
inline std::string toHex(const std::vector<uint8_t>& data) { return toHex(data.data(), data.size()); }

// Deterministic pseudo-random test data.
std::vector<uint8_t> randomBytes(size_t length, uint32_t seed);

} // namespace ciphertest
