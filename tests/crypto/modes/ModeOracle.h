#pragma once
// The cipher modes computed by OpenSSL, for the library's algorithm and mode ids. Where OpenSSL has no such
// mode (CFB-8 and OFB-8 with one byte per block, the two counter modes, two-key CFB-8) it is built here from
// OpenSSL's single-block encryption.
#include <cstdint>
#include <string>
#include <vector>

namespace modetest {

struct Algorithm {
    int id;
    const char* label;
    size_t keyLength;
    size_t blockLength;
};

extern const Algorithm kAlgorithms[7];

// The library's mode over data (any length for the modes that take it), by OpenSSL.
std::vector<uint8_t> oracleMode(const Algorithm& algorithm, int mode, const std::vector<uint8_t>& key,
                                const std::vector<uint8_t>& iv, const std::vector<uint8_t>& data);

// One block encrypted by OpenSSL under the algorithm.
std::vector<uint8_t> oracleEncryptBlock(const Algorithm& algorithm, const std::vector<uint8_t>& key,
                                        const std::vector<uint8_t>& block);

} // namespace modetest
