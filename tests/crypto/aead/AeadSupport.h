// Shared pieces of the GCM and CCM tests: hex, NIST response files, the GHASH path switch.
#pragma once

#include "crypto/modes/cipher_ids.h"
#include "crypto/numbers/map.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace aeadtest {

using Bytes = std::vector<uint8_t>;

inline Bytes fromHex(const std::string& hex)
{
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The records of a NIST CAVP response file. Every "name = value" line (also inside brackets, comma-separated)
// sets a variable; a blank line ends a record that has a Count; a lone "FAIL" line sets FAIL. Variables
// set outside a record (keys, nonces, lengths of a section) carry into the following records.
inline std::vector<std::map<std::string, std::string>> readResponseFile(const std::string& path,
                                                                        const std::vector<std::string>& perRecord)
{
    std::vector<std::map<std::string, std::string>> records;
    std::ifstream in(path);
    std::map<std::string, std::string> vars;
    auto trim = [](std::string s) {
        const auto a = s.find_first_not_of(" \t\r[");
        const auto b = s.find_last_not_of(" \t\r]");
        return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
    };
    auto flush = [&] {
        if (vars.count("Count")) {
            records.push_back(vars);
            for (const std::string& name : perRecord)
                vars.erase(name);
            vars.erase("Count");
            vars.erase("FAIL");
        }
    };
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty()) {
            flush();
            continue;
        }
        if (line[0] == '#')
            continue;
        if (line == "FAIL") {
            vars["FAIL"] = "1";
            continue;
        }
        size_t start = 0;
        while (start < line.size()) {
            size_t end = line.find(',', start);
            if (end == std::string::npos)
                end = line.size();
            const std::string item = line.substr(start, end - start);
            const size_t eq = item.find('=');
            if (eq != std::string::npos)
                vars[trim(item.substr(0, eq))] = trim(item.substr(eq + 1));
            start = end + 1;
        }
    }
    flush();
    return records;
}

inline std::string vectorDir(const std::string& mode)
{
    return "/usr/lib/python3/dist-packages/cryptography_vectors/ciphers/AES/" + mode + "/";
}

// Selects the GHASH path for contexts started while it lives.
class PortableGhash {
public:
    explicit PortableGhash(bool on)
    {
        if (on)
            setenv("TORVI_CRYPTO_PORTABLE", "1", 1);
        else
            unsetenv("TORVI_CRYPTO_PORTABLE");
    }
    ~PortableGhash() { unsetenv("TORVI_CRYPTO_PORTABLE"); }
};

// The published files' empty fields are given as (null, 0), as a C caller holding no buffer gives them.
inline const uint8_t* dataOrNull(const Bytes& bytes)
{
    return bytes.empty() ? nullptr : bytes.data();
}

inline int aesId(size_t keyLength)
{
    return keyLength == 16 ? CONV_AES_128 : keyLength == 24 ? CONV_AES_192 : CONV_AES_256;
}

} // namespace aeadtest
