// Every cipher mode over every algorithm against OpenSSL: random keys, IVs and lengths, the data spread over
// several streaming calls, in place and out of place, and the one-shot call; on both AES paths.
#include "ModeOracle.h"

#include "crypto/modes/convmech.h"
#include "crypto/numbers/map.h"
#include "tests/crypto/cipher_support/CavpFile.h"
#include "tests/crypto/ciphers/AesPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

using namespace ciphertest;
using namespace modetest;

namespace {

// Canary bytes sit behind each output, and any change in them reveals a write past the data;
// kSlack is how many there are.
constexpr uint8_t kCanary = 0xA5;
constexpr size_t kSlack = 32;

const int kCipherModes[] = {CONV_CBC_ENCRYPT, CONV_CBC_DECRYPT, CONV_CFB8_ENCRYPT, CONV_CFB8_DECRYPT,
                            CONV_CFB_ENCRYPT, CONV_CFB_DECRYPT, CONV_OFB8,         CONV_OFB,
                            CONV_ECB_ENCRYPT, CONV_ECB_DECRYPT, CONV_CTR,          CONV_CTR32};

// CBC and ECB take whole blocks only, so their lengths are cut down to a multiple of the block.
bool wholeBlocksOnly(int mode)
{
    return mode == CONV_CBC_ENCRYPT || mode == CONV_CBC_DECRYPT || mode == CONV_ECB_ENCRYPT || mode == CONV_ECB_DECRYPT;
}

// The 8-bit feedback modes stream any byte count, so runStreaming sends them the whole length
// before the final call.
bool byteMode(int mode)
{
    return mode == CONV_CFB8_ENCRYPT || mode == CONV_CFB8_DECRYPT || mode == CONV_OFB8;
}

// Start, streaming calls over random pieces, final call with the rest. buffer holds the input and, in place,
// receives the output; otherwise the output goes to out. Both have kSlack canary bytes behind the data.
void runStreaming(const Algorithm& a, int mode, const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv,
                  std::vector<uint8_t>& buffer, std::vector<uint8_t>& out, size_t length, bool inPlace,
                  std::mt19937& random)
{
    const size_t b = a.blockLength;
    // Block modes stream whole blocks and leave the rest to the final call: with b = 16 and length
    // 37, 32 bytes stream and 5 remain.
    const size_t streamed = byteMode(mode) ? length : length - length % b;
    uint8_t* target = inPlace ? buffer.data() : out.data();
    conv_context context;
    ASSERT_EQ(conv_start_mode(a.id, mode, &context, key.data(), iv.data()), MAP_OK);
    size_t done = 0;
    while (done < streamed) {
        // Takes a random piece of what remains, rounded down to whole blocks outside the byte
        // modes and raised to one unit when that gives 0. What remains stays a block multiple, so
        // the piece never runs past it.
        size_t piece = std::uniform_int_distribution<size_t>(0, streamed - done)(random);
        if (!byteMode(mode))
            piece -= piece % b;
        if (piece == 0)
            piece = byteMode(mode) ? 1 : b;
        ASSERT_EQ(conv_do_mode(a.id, mode, &context, buffer.data() + done, target + done, piece), MAP_OK);
        done += piece;
    }
    size_t finalLength = length - streamed;
    // For CBC and ECB the remainder is 0, because their lengths were trimmed.
    ASSERT_EQ(conv_stop_mode(a.id, mode, &context, CONV_PAD_NONE, buffer.data() + done, target + done, &finalLength),
              MAP_OK);
    EXPECT_EQ(finalLength, length - streamed);
    // The final call must clear the key schedule.
    for (uint32_t word : context.keySchedule)
        ASSERT_EQ(word, 0u) << "schedule left after the final call";
}

class ConvModes : public OnBothAesPaths {};

TEST_P(ConvModes, MatchOpenSslStreamedAndOneShot)
{
    // A fixed seed makes lengths and piece sizes repeat from run to run.
    std::mt19937 random(7);
    for (const Algorithm& a : kAlgorithms) {
        for (int mode : kCipherModes) {
            for (uint32_t seed = 0; seed < 6; ++seed) {
                const size_t b = a.blockLength;
                const auto key = randomBytes(a.keyLength, seed * 31 + uint32_t(mode));
                auto iv = randomBytes(16, seed * 17 + 5);
                // Counters that wrap or carry inside the data, also inside one eight-block group of the
                // processor path: the 32-bit counter wraps; the wide counter carries out of its low 64 bits.
                const bool counterEdge = (mode == CONV_CTR32 && seed == 1) || (mode == CONV_CTR && seed == 2);
                // With the low 32 bits all ones, the counter wraps after the first block.
                if (mode == CONV_CTR32 && seed == 1)
                    std::memset(iv.data() + b - 4, 0xFF, 4);
                if (mode == CONV_CTR && seed == 2) {
                    // The low 64 bits reach all ones after 10 increments (0xF5 to 0xFF) and carry
                    // at the eleventh; 20 blocks of data cover that point.
                    std::memset(iv.data() + b - 8, 0xFF, 7);
                    iv[b - 1] = 0xF5;
                }
                // Byte modes stay short because the oracle computes one block encryption per byte.
                size_t length = std::uniform_int_distribution<size_t>(0, byteMode(mode) ? 70 : 300)(random);
                if (counterEdge)
                    length = std::max(length, 20 * b + 5);
                if (wholeBlocksOnly(mode))
                    length -= length % b;
                const auto data = randomBytes(length, seed + 1000);
                const auto expected = oracleMode(a, mode, key, iv, data);
                ASSERT_EQ(expected.size(), length);

                // Odd seeds run in place, even ones into out.
                const bool inPlace = seed % 2 == 1;
                std::vector<uint8_t> buffer(data), out(length + kSlack, kCanary);
                // The input also gets canaries behind it, because in place the output lands there.
                buffer.resize(length + kSlack, kCanary);
                runStreaming(a, mode, key, iv, buffer, out, length, inPlace, random);
                const std::vector<uint8_t>& result = inPlace ? buffer : out;
                ASSERT_EQ(toHex(result.data(), length), toHex(expected)) << a.label << " mode " << mode << " length " << length;
                for (size_t i = length; i < length + kSlack; ++i)
                    ASSERT_EQ(result[i], kCanary) << "overrun in mode " << mode;

                std::vector<uint8_t> oneShot(length + kSlack, kCanary);
                size_t outLength = length;
                // The one-shot call takes the original data rather than the streamed buffer.
                ASSERT_EQ(conv_mes(a.id, mode, CONV_PAD_NONE, key.data(), iv.data(), data.data(), oneShot.data(), &outLength), MAP_OK);
                EXPECT_EQ(outLength, length);
                ASSERT_EQ(toHex(oneShot.data(), length), toHex(expected)) << a.label << " one-shot mode " << mode;
            }
        }
    }
}

// NIST CAVP multi-block CBC files, decrypting and encrypting (AES and Triple DES).
TEST_P(ConvModes, CavpCbcMultiBlockFiles)
{
    ASSERT_FALSE(vectorDir().empty())
        << "python3-cryptography-vectors is missing: it is a required oracle (scripts/packages.txt)";
    // Besides the AES files, the list holds a three-key Triple DES file.
    const std::pair<const char*, int> aesFiles[] = {
        {"ciphers/AES/CBC/CBCMMT128.rsp", CONV_AES_128},
        {"ciphers/AES/CBC/CBCMMT192.rsp", CONV_AES_192},
        {"ciphers/AES/CBC/CBCMMT256.rsp", CONV_AES_256},
        {"ciphers/3DES/CBC/TCBCMMT3.rsp", CONV_DES3_THREE_KEYS},
    };
    for (const auto& [file, algorithm] : aesFiles) {
        for (const CavpRecord& r : readCavpFile(file)) {
            std::vector<uint8_t> key;
            if (r.has("KEY")) {
                key = r.bytes("KEY");
            } else {
                // Triple DES records give three keys, which are joined in order.
                for (const char* part : {"KEY1", "KEY2", "KEY3"}) {
                    const auto k = r.bytes(part);
                    key.insert(key.end(), k.begin(), k.end());
                }
            }
            // Records outside the ENCRYPT section are run as decryption.
            const bool encrypt = r.section == "ENCRYPT";
            const auto input = r.bytes(encrypt ? "PLAINTEXT" : "CIPHERTEXT");
            const auto expected = r.bytes(encrypt ? "CIPHERTEXT" : "PLAINTEXT");
            std::vector<uint8_t> out(input.size());
            size_t length = input.size();
            // The files hold whole blocks, so no padding is used.
            ASSERT_EQ(conv_mes(algorithm, encrypt ? CONV_CBC_ENCRYPT : CONV_CBC_DECRYPT, CONV_PAD_NONE, key.data(),
                               r.bytes("IV").data(), input.data(), out.data(), &length), MAP_OK);
            ASSERT_EQ(toHex(out), toHex(expected)) << file << " count " << r.values.at("COUNT");
        }
    }
}

INSTANTIATE_ON_BOTH_AES_PATHS(ConvModes);

} // namespace
