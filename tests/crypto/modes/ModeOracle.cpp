/*
 * Computes each of the library's modes with OpenSSL as the reference. prefix maps an algorithm to
 * the OpenSSL cipher name and key. oracleMode hands CBC, CFB, OFB and ECB to OpenSSL whole, and
 * builds the 8-bit feedback and counter modes from OpenSSL ECB encryptions, byte by byte or block
 * by block. The chaining value is the first block-length bytes of the IV, so the IV must hold at
 * least that many.
 */
#include "ModeOracle.h"

#include "crypto/modes/cipher_ids.h"
#include "tests/crypto/cipher_support/OpenSslCipher.h"

#include <gtest/gtest.h>

namespace modetest {

// Fields run id, label, key length, block length; two-key Triple DES holds 16 key bytes.
const Algorithm kAlgorithms[7] = {
    {CONV_DES, "DES", 8, 8},          {CONV_DES3_TWO_KEYS, "DES3_2", 16, 8}, {CONV_DES3_THREE_KEYS, "DES3_3", 24, 8},
    {CONV_AES_128, "AES128", 16, 16}, {CONV_AES_128_ALT, "AES128b", 16, 16}, {CONV_AES_192, "AES192", 24, 16},
    {CONV_AES_256, "AES256", 32, 16},
};

namespace {

// OpenSSL's name prefix and key: two-key Triple DES runs as three-key with K3 = K1.
std::string prefix(const Algorithm& a, const std::vector<uint8_t>& key, std::vector<uint8_t>& openSslKey)
{
    openSslKey = key;
    switch (a.id) {
    case CONV_DES:
        return "DES";
    case CONV_DES3_TWO_KEYS:
        // Appends K1 so OpenSSL sees K1 K2 K1.
        openSslKey.insert(openSslKey.end(), key.begin(), key.begin() + 8);
        return "DES-EDE3";
    case CONV_DES3_THREE_KEYS:
        return "DES-EDE3";
    case CONV_AES_192:
        return "AES-192";
    case CONV_AES_256:
        return "AES-256";
    // CONV_AES_128 and CONV_AES_128_ALT both end up here.
    default:
        return "AES-128";
    }
}

void incrementFrom(std::vector<uint8_t>& counter, size_t from)
{
    // Adds one to the big-endian number in bytes from..end. A carry out of byte from is dropped,
    // so bytes before it never change: with from = b - 4 and the last four bytes FF, they wrap to
    // 00.
    for (size_t i = counter.size(); i-- > from;)
        if (++counter[i] != 0)
            break;
}

} // namespace

std::vector<uint8_t> oracleEncryptBlock(const Algorithm& a, const std::vector<uint8_t>& key,
                                        const std::vector<uint8_t>& block)
{
    std::vector<uint8_t> k;
    const std::string name = prefix(a, key, k) + "-ECB";
    return ciphertest::opensslCipher(name.c_str(), true, k, {}, block);
}

std::vector<uint8_t> oracleMode(const Algorithm& a, int mode, const std::vector<uint8_t>& key,
                                const std::vector<uint8_t>& iv, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> k;
    const std::string p = prefix(a, key, k);
    const size_t b = a.blockLength;
    std::vector<uint8_t> chain(iv.begin(), iv.begin() + long(b));
    std::vector<uint8_t> out(data.size());
    switch (mode) {
    case CONV_CBC_ENCRYPT:
    case CONV_CBC_DECRYPT:
        return ciphertest::opensslCipher((p + "-CBC").c_str(), mode == CONV_CBC_ENCRYPT, k, chain, data);
    case CONV_CFB_ENCRYPT:
    case CONV_CFB_DECRYPT:
        return ciphertest::opensslCipher((p + "-CFB").c_str(), mode == CONV_CFB_ENCRYPT, k, chain, data);
    case CONV_OFB:
        return ciphertest::opensslCipher((p + "-OFB").c_str(), true, k, chain, data);
    case CONV_ECB_ENCRYPT:
    case CONV_ECB_DECRYPT:
        return ciphertest::opensslCipher((p + "-ECB").c_str(), mode == CONV_ECB_ENCRYPT, k, {}, data);
    case CONV_CFB8_ENCRYPT:
    case CONV_CFB8_DECRYPT:
        for (size_t i = 0; i < data.size(); ++i) {
            // Each byte is masked by the first byte of the encrypted register. The register then
            // shifts left one byte and takes in the ciphertext byte: the output on encryption, the
            // input on decryption.
            out[i] = data[i] ^ oracleEncryptBlock(a, key, chain)[0];
            chain.erase(chain.begin());
            chain.push_back(mode == CONV_CFB8_ENCRYPT ? out[i] : data[i]);
        }
        return out;
    case CONV_OFB8:
        for (size_t i = 0; i < data.size(); ++i) {
            // For every byte the register is replaced by its whole encryption, of which only the
            // first byte is used.
            chain = oracleEncryptBlock(a, key, chain);
            out[i] = data[i] ^ chain[0];
        }
        return out;
    case CONV_CTR:
    case CONV_CTR32: {
        std::vector<uint8_t> counters;
        // One counter block per started block of data; the last keystream block may be longer than
        // needed, and its extra bytes go unused.
        for (size_t off = 0; off < data.size(); off += b) {
            counters.insert(counters.end(), chain.begin(), chain.end());
            // CTR counts across all bytes but the first; CTR32 counts only in the last four.
            incrementFrom(chain, mode == CONV_CTR ? 1 : b - 4);
        }
        const auto stream = ciphertest::opensslCipher((p + "-ECB").c_str(), true, k, {}, counters);
        for (size_t i = 0; i < data.size(); ++i)
            out[i] = data[i] ^ stream[i];
        return out;
    }
    default:
        ADD_FAILURE() << "no oracle for mode " << mode;
        return {};
    }
}

} // namespace modetest
