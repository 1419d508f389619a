#pragma once
// OpenSSL's EVP ciphers as the independent oracle, with the legacy provider loaded for DES, RC2 and RC4.
#include <cstdint>
#include <vector>

namespace ciphertest {

// Runs the named EVP cipher ("AES-256-CBC", "DES-EDE3-CFB8", "RC4", ...) over the input without padding.
// effectiveKeyBits is used for RC2 only. Fails the calling test when OpenSSL refuses.
std::vector<uint8_t> opensslCipher(const char* name, bool encrypt, const std::vector<uint8_t>& key,
                                   const std::vector<uint8_t>& iv, const std::vector<uint8_t>& input,
                                   int effectiveKeyBits = 0);

} // namespace ciphertest
