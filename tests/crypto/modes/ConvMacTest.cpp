// The MAC modes: CBC-MAC, the DES CBC-MAC with zero padding, the retail MAC and the XOR-encrypt-XOR MAC,
// against constructions from OpenSSL's DES, Triple DES and AES.
#include "ModeOracle.h"

#include "crypto/modes/convmech.h"
#include "crypto/numbers/map.h"
#include "tests/crypto/cipher_support/CavpFile.h"
#include "tests/crypto/cipher_support/OpenSslCipher.h"

#include <gtest/gtest.h>

using namespace ciphertest;
using namespace modetest;

namespace {

// The MAC by streaming whole blocks in two calls and the rest through the final call.
std::vector<uint8_t> streamedMac(int algorithm, int mode, int code, const std::vector<uint8_t>& key,
                                 const std::vector<uint8_t>& data, size_t blockLength)
{
    // The MAC modes are started with no IV.
    conv_context context;
    EXPECT_EQ(conv_start_mode(algorithm, mode, &context, key.data(), nullptr), MAP_OK);
    // whole is the longest block-aligned prefix, and first is half its blocks rounded down. With
    // 29 bytes and 8-byte blocks, that is 8, then 16, then a final 5.
    const size_t whole = data.size() - data.size() % blockLength;
    const size_t first = (whole / blockLength / 2) * blockLength;
    // MAC modes write nothing while streaming, so the output pointer is null.
    EXPECT_EQ(conv_do_mode(algorithm, mode, &context, data.data(), nullptr, first), MAP_OK);
    EXPECT_EQ(conv_do_mode(algorithm, mode, &context, data.data() + first, nullptr, whole - first), MAP_OK);
    std::vector<uint8_t> mac(blockLength);
    size_t length = data.size() - whole;
    EXPECT_EQ(conv_stop_mode(algorithm, mode, &context, code, data.data() + whole, mac.data(), &length), MAP_OK);
    // However long the final piece, the final call must report one block: the MAC.
    EXPECT_EQ(length, blockLength);
    return mac;
}

std::vector<uint8_t> lastBlock(const std::vector<uint8_t>& v, size_t b)
{
    return std::vector<uint8_t>(v.end() - long(b), v.end());
}

TEST(ConvMac, CbcMacIsTheLastCbcBlockOfThePaddedMessage)
{
    for (const Algorithm& a : kAlgorithms) {
        const size_t b = a.blockLength;
        for (size_t length : {size_t(0), size_t(1), b - 1, b, 3 * b + 5}) {
            const auto key = randomBytes(a.keyLength, uint32_t(length) + 1);
            auto data = randomBytes(length, 99);
            std::vector<uint8_t> padded = data;
            // PKCS#7 always adds 1 to b bytes, each equal to the count. A length of exactly b
            // gains a whole block of b-valued bytes.
            const size_t n = b - length % b;
            padded.insert(padded.end(), n, uint8_t(n));
            // The expected MAC is the last block of CBC encryption of the padded message with an
            // all-zero IV.
            const auto expected = lastBlock(oracleMode(a, CONV_CBC_ENCRYPT, key, std::vector<uint8_t>(16, 0), padded), b);
            EXPECT_EQ(toHex(streamedMac(a.id, CONV_CBC_MAC, CONV_PAD_PKCS7, key, data, b)), toHex(expected)) << a.label;
            std::vector<uint8_t> mac(b);
            // For conv_mes, the length goes in as the message length and comes back as the MAC
            // length.
            size_t macLength = length;
            ASSERT_EQ(conv_mes(a.id, CONV_CBC_MAC, CONV_PAD_PKCS7, key.data(), nullptr, data.data(), mac.data(), &macLength), MAP_OK);
            EXPECT_EQ(macLength, b);
            EXPECT_EQ(toHex(mac), toHex(expected));
        }
    }
}

TEST(ConvMac, DesZeroPaddedCbcMacAndRetailMac)
{
    // The table is indexed by the algorithm id.
    const Algorithm& des = kAlgorithms[CONV_DES];
    for (size_t length : {1, 8, 13, 24}) {
        const auto key = randomBytes(16, uint32_t(length));
        // The 16-byte key is split into K1, which runs the CBC chain, and K2, used only in the
        // retail MAC's extra step.
        const std::vector<uint8_t> k1(key.begin(), key.begin() + 8), k2(key.begin() + 8, key.end());
        const auto data = randomBytes(length, uint32_t(length) + 50);
        std::vector<uint8_t> padded = data;
        // Zero padding up to a multiple of 8: 13 bytes become 16, and 8 stays 8 with no extra
        // block, unlike PKCS#7.
        padded.resize((length + 7) / 8 * 8, 0);
        const auto cbcMac = lastBlock(oracleMode(des, CONV_CBC_ENCRYPT, k1, std::vector<uint8_t>(8, 0), padded), 8);

        EXPECT_EQ(toHex(streamedMac(CONV_DES, CONV_CBC_MAC_ZERO, CONV_PAD_ZEROS, k1, data, 8)), toHex(cbcMac));
        // ISO/IEC 9797-1 MAC algorithm 3: E(K1, D(K2, C)).
        const auto inner = opensslCipher("DES-ECB", false, k2, {}, cbcMac);
        const auto retail = opensslCipher("DES-ECB", true, k1, {}, inner);
        // The retail MAC takes the whole 16-byte key.
        EXPECT_EQ(toHex(streamedMac(CONV_DES, CONV_RETAIL_MAC, CONV_PAD_ZEROS, key, data, 8)), toHex(retail));
    }
}

// chain = E(K, chain XOR m) XOR m over message || 80 || zeros || 00000000 || bit count; MAC = E(K XOR F0..F0, chain).
std::vector<uint8_t> xexMacOracle(const Algorithm& a, const std::vector<uint8_t>& key, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> message = data;
    // p is the length of the trailing partial block. The padding below makes the total data length
    // minus p plus 16, always a multiple of 8.
    const size_t p = data.size() % 8;
    message.push_back(0x80);
    // For 5 bytes: 0x80, 6 zeros and the 4-byte count make 16 bytes. For 8 bytes: 0x80, 11 zeros
    // and the count make 24 bytes.
    message.insert(message.end(), 7 - p + 4, 0);
    const uint32_t bits = uint32_t(data.size() * 8);
    // The bit count is appended big-endian. For example, 5 bytes give 40 bits, written as 00 00 00
    // 28.
    for (int shift : {24, 16, 8, 0})
        message.push_back(uint8_t(bits >> shift));
    std::vector<uint8_t> chain(8, 0);
    for (size_t off = 0; off < message.size(); off += 8) {
        for (int i = 0; i < 8; ++i)
            chain[i] ^= message[off + i];
        chain = oracleEncryptBlock(a, key, chain);
        for (int i = 0; i < 8; ++i)
            chain[i] ^= message[off + i];
    }
    // The last encryption uses the key with every byte XORed with F0.
    std::vector<uint8_t> changedKey = key;
    for (auto& byte : changedKey)
        byte ^= 0xF0;
    return oracleEncryptBlock(a, changedKey, chain);
}

TEST(ConvMac, XorEncryptXorMac)
{
    // Only single DES and two-key Triple DES are checked, since three-key Triple DES is refused
    // for this mode.
    for (const Algorithm& a : {kAlgorithms[CONV_DES], kAlgorithms[CONV_DES3_TWO_KEYS]}) {
        for (size_t length : {0, 5, 8, 21, 64}) {
            const auto key = randomBytes(a.keyLength, uint32_t(length) + 3);
            const auto data = randomBytes(length, uint32_t(length) + 8);
            const auto expected = xexMacOracle(a, key, data);
            EXPECT_EQ(toHex(streamedMac(a.id, CONV_XEX_MAC, CONV_PAD_NONE, key, data, 8)), toHex(expected)) << a.label << " " << length;

            // The last 8 to 15 bytes may go to the final call whole, or one block of them to the streaming call.
            if (length >= 8) {
                // The final piece is 8 to 15 bytes. For example, 21 bytes stream 8 and end with
                // 13, 8 bytes stream 0 and end with 8, and 64 bytes stream 56 and end with 8.
                const size_t finalPiece = 8 + length % 8;
                const size_t streamed = length - finalPiece;
                conv_context context;
                ASSERT_EQ(conv_start_mode(a.id, CONV_XEX_MAC, &context, key.data(), nullptr), MAP_OK);
                ASSERT_EQ(conv_do_mode(a.id, CONV_XEX_MAC, &context, data.data(), nullptr, streamed), MAP_OK);
                std::vector<uint8_t> mac(8);
                size_t macLength = finalPiece;
                ASSERT_EQ(conv_stop_mode(a.id, CONV_XEX_MAC, &context, CONV_PAD_NONE, data.data() + streamed, mac.data(), &macLength), MAP_OK);
                EXPECT_EQ(toHex(mac), toHex(expected));
            }
        }
    }
}

TEST(ConvMac, RefusedCombinations)
{
    const auto key = randomBytes(32, 1);
    const auto data = randomBytes(20, 2);
    std::vector<uint8_t> mac(16);
    conv_context context;
    struct Case {
        const char* name;
        int algorithm, mode, code;
    };
    // conv_mes must refuse each combination without touching the length.
    const Case refused[] = {
        {"CBC-MAC without padding", CONV_AES_128, CONV_CBC_MAC, CONV_PAD_NONE},
        {"retail MAC with AES", CONV_AES_128, CONV_RETAIL_MAC, CONV_PAD_ZEROS},
        {"retail MAC with PKCS#7", CONV_DES, CONV_RETAIL_MAC, CONV_PAD_PKCS7},
        {"zero-padded CBC-MAC with Triple DES", CONV_DES3_TWO_KEYS, CONV_CBC_MAC_ZERO, CONV_PAD_ZEROS},
        {"zero-padded CBC-MAC with PKCS#7", CONV_DES, CONV_CBC_MAC_ZERO, CONV_PAD_PKCS7},
        {"XOR-encrypt-XOR MAC with three keys", CONV_DES3_THREE_KEYS, CONV_XEX_MAC, CONV_PAD_NONE},
    };
    for (const Case& c : refused) {
        size_t length = data.size();
        EXPECT_EQ(conv_mes(c.algorithm, c.mode, c.code, key.data(), nullptr, data.data(), mac.data(), &length),
                  MAP_INVALID_PARAMETER) << c.name;
        EXPECT_EQ(length, data.size()) << c.name;
    }
    // conv_start_mode refuses the same algorithm and mode pairs, before any data is seen.
    EXPECT_EQ(conv_start_mode(CONV_AES_256, CONV_RETAIL_MAC, &context, key.data(), nullptr), MAP_INVALID_PARAMETER);
    EXPECT_EQ(conv_start_mode(CONV_DES3_THREE_KEYS, CONV_XEX_MAC, &context, key.data(), nullptr), MAP_INVALID_PARAMETER);

    // Final pieces longer than the mode can take.
    ASSERT_EQ(conv_start_mode(CONV_DES, CONV_XEX_MAC, &context, key.data(), nullptr), MAP_OK);
    size_t length = 16;
    // The XOR-encrypt-XOR MAC takes at most 15 bytes at the final call, so 16 are refused.
    EXPECT_EQ(conv_stop_mode(CONV_DES, CONV_XEX_MAC, &context, CONV_PAD_NONE, data.data(), mac.data(), &length), MAP_INVALID_PARAMETER);
    ASSERT_EQ(conv_start_mode(CONV_DES, CONV_RETAIL_MAC, &context, key.data(), nullptr), MAP_OK);
    length = 8;
    // With the retail MAC, a whole 8-byte block at the final call is refused. streamedMac always
    // passes such a block to conv_do_mode instead.
    EXPECT_EQ(conv_stop_mode(CONV_DES, CONV_RETAIL_MAC, &context, CONV_PAD_ZEROS, data.data(), mac.data(), &length), MAP_INVALID_PARAMETER);
    // CBC-MAC without padding code: a piece left for the final call would not be covered by the MAC.
    ASSERT_EQ(conv_start_mode(CONV_AES_128, CONV_CBC_MAC, &context, key.data(), nullptr), MAP_OK);
    length = 3;
    EXPECT_EQ(conv_stop_mode(CONV_AES_128, CONV_CBC_MAC, &context, CONV_PAD_NONE, data.data(), mac.data(), &length), MAP_INVALID_PARAMETER);
}

} // namespace
