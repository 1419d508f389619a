// The RC2 modes against OpenSSL (CFB-8 and OFB-8 built from OpenSSL's RC2 block), streamed and one-shot.
#include "crypto/modes/rc2mech.h"
#include "crypto/numbers/map.h"
#include "tests/crypto/cipher_support/CavpFile.h"
#include "tests/crypto/cipher_support/OpenSslCipher.h"

#include <gtest/gtest.h>

using namespace ciphertest;

namespace {

// Effective key bits, passed to OpenSSL and to the library alike.
constexpr int kBits = 80;

// One RC2 block encrypted by OpenSSL, used as the step of the 8-bit feedback modes.
std::vector<uint8_t> rc2Block(const std::vector<uint8_t>& key, const std::vector<uint8_t>& block)
{
    return opensslCipher("RC2-ECB", true, key, {}, block, kBits);
}

std::vector<uint8_t> oracle(int mode, const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv,
                            const std::vector<uint8_t>& data)
{
    // The shift register starts as the whole 8-byte IV.
    std::vector<uint8_t> chain = iv, out(data.size());
    switch (mode) {
    case CONV_CBC_ENCRYPT:
    case CONV_CBC_DECRYPT:
        return opensslCipher("RC2-CBC", mode == CONV_CBC_ENCRYPT, key, iv, data, kBits);
    case CONV_CFB_ENCRYPT:
    case CONV_CFB_DECRYPT:
        return opensslCipher("RC2-CFB", mode == CONV_CFB_ENCRYPT, key, iv, data, kBits);
    case CONV_ECB_ENCRYPT:
    case CONV_ECB_DECRYPT:
        return opensslCipher("RC2-ECB", mode == CONV_ECB_ENCRYPT, key, {}, data, kBits);
    case CONV_CFB8_ENCRYPT:
    case CONV_CFB8_DECRYPT:
        for (size_t i = 0; i < data.size(); ++i) {
            // The encrypted register's first byte masks each byte, and the ciphertext byte is
            // shifted in.
            out[i] = data[i] ^ rc2Block(key, chain)[0];
            chain.erase(chain.begin());
            chain.push_back(mode == CONV_CFB8_ENCRYPT ? out[i] : data[i]);
        }
        return out;
    case CONV_OFB8:
        for (size_t i = 0; i < data.size(); ++i) {
            // At each byte the register becomes its own encryption.
            chain = rc2Block(key, chain);
            out[i] = data[i] ^ chain[0];
        }
        return out;
    default:
        ADD_FAILURE() << "mode " << mode;
        return {};
    }
}

TEST(Rc2Modes, MatchOpenSslStreamedAndOneShot)
{
    // OFB and the counter modes are left out here; Refusals expects them to be rejected.
    const int modes[] = {CONV_CBC_ENCRYPT, CONV_CBC_DECRYPT, CONV_CFB8_ENCRYPT, CONV_CFB8_DECRYPT, CONV_CFB_ENCRYPT,
                         CONV_CFB_DECRYPT, CONV_OFB8,         CONV_ECB_ENCRYPT, CONV_ECB_DECRYPT};
    for (int mode : modes) {
        for (size_t length : {0, 8, 21, 64}) {
            // Treats ids up to CONV_CBC_DECRYPT and from CONV_ECB_ENCRYPT on as whole-block modes,
            // so 21 becomes 16 there, while CFB and the byte modes keep 21.
            const bool wholeBlocks = mode <= CONV_CBC_DECRYPT || mode >= CONV_ECB_ENCRYPT;
            if (wholeBlocks)
                length -= length % 8;
            // A 13-byte key, with 80 effective bits.
            const auto key = randomBytes(13, uint32_t(mode) * 10 + 1);
            const auto iv = randomBytes(8, uint32_t(length) + 2);
            const auto data = randomBytes(length, uint32_t(length) + 3);
            const auto expected = oracle(mode, key, iv, data);

            // Streamed in place: one block, then the rest of the whole blocks, then the final piece.
            std::vector<uint8_t> buffer = data;
            const bool byteMode = mode == CONV_CFB8_ENCRYPT || mode == CONV_CFB8_DECRYPT || mode == CONV_OFB8;
            const size_t streamed = byteMode ? length : length - length % 8;
            // The first call takes at most one block and the second takes the rest of the streamed
            // bytes, possibly none; for length 0 both get 0 bytes.
            const size_t first = std::min<size_t>(streamed, 8);
            rc2_context context;
            ASSERT_EQ(rc2_start_mode(mode, &context, key.data(), int(key.size()), kBits, iv.data()), MAP_OK);
            ASSERT_EQ(rc2_do_mode(mode, &context, buffer.data(), buffer.data(), first), MAP_OK);
            ASSERT_EQ(rc2_do_mode(mode, &context, buffer.data() + first, buffer.data() + first, streamed - first), MAP_OK);
            size_t finalLength = length - streamed;
            // Only CFB leaves a final piece: 5 of the 21 bytes.
            ASSERT_EQ(rc2_stop_mode(mode, &context, CONV_PAD_NONE, buffer.data() + streamed, buffer.data() + streamed, &finalLength), MAP_OK);
            // The buffer has no slack, so the whole of it is compared.
            EXPECT_EQ(toHex(buffer), toHex(expected)) << "mode " << mode << " length " << length;
            // The final call clears the key schedule.
            for (uint32_t word : context.keySchedule)
                ASSERT_EQ(word, 0u);

            std::vector<uint8_t> out(length);
            size_t outLength = length;
            ASSERT_EQ(rc2_mes(mode, CONV_PAD_NONE, key.data(), int(key.size()), kBits, iv.data(), data.data(), out.data(), &outLength), MAP_OK);
            EXPECT_EQ(toHex(out), toHex(expected)) << "one-shot mode " << mode;
        }
    }
}

TEST(Rc2Modes, PaddedCbcAndMac)
{
    const auto key = randomBytes(16, 5);
    const auto iv = randomBytes(8, 6);
    const auto data = randomBytes(19, 7);
    std::vector<uint8_t> cipher(32);
    size_t length = data.size();
    // 19 bytes padded by PKCS#7 end in a third block: 5 pad bytes of value 5 make 24.
    ASSERT_EQ(rc2_mes(CONV_CBC_ENCRYPT, CONV_PAD_PKCS7, key.data(), 16, kBits, iv.data(), data.data(), cipher.data(), &length), MAP_OK);
    ASSERT_EQ(length, 24u);
    cipher.resize(24);
    std::vector<uint8_t> padded = data;
    padded.insert(padded.end(), 5, 5);
    EXPECT_EQ(toHex(cipher), toHex(oracle(CONV_CBC_ENCRYPT, key, iv, padded)));
    std::vector<uint8_t> plain(24);
    // length still holds 24 from encryption and comes back as 19.
    ASSERT_EQ(rc2_mes(CONV_CBC_DECRYPT, CONV_PAD_PKCS7, key.data(), 16, kBits, iv.data(), cipher.data(), plain.data(), &length), MAP_OK);
    EXPECT_EQ(toHex(plain.data(), length), toHex(data));

    std::vector<uint8_t> mac(8);
    length = data.size();
    // CBC-MAC takes no IV here and returns one block: the last block of CBC encryption of the
    // padded data under a zero IV, as the next lines check.
    ASSERT_EQ(rc2_mes(CONV_CBC_MAC, CONV_PAD_PKCS7, key.data(), 16, kBits, nullptr, data.data(), mac.data(), &length), MAP_OK);
    EXPECT_EQ(length, 8u);
    const auto zeroIvCipher = oracle(CONV_CBC_ENCRYPT, key, std::vector<uint8_t>(8, 0), padded);
    EXPECT_EQ(toHex(mac), toHex(std::vector<uint8_t>(zeroIvCipher.end() - 8, zeroIvCipher.end())));
}

TEST(Rc2Modes, Refusals)
{
    const auto key = randomBytes(16, 1);
    const auto iv = randomBytes(8, 2);
    rc2_context context;
    // Besides the named modes, the ids 16 and -1 are refused.
    for (int mode : std::vector<int>{CONV_OFB, CONV_RETAIL_MAC, CONV_XEX_MAC, CONV_CBC_MAC_ZERO, CONV_CTR, CONV_CTR32, 16, -1})
        EXPECT_EQ(rc2_start_mode(mode, &context, key.data(), 16, 64, iv.data()), MAP_INVALID_PARAMETER) << mode;
    // A zero-byte key and 1025 effective bits are refused.
    EXPECT_EQ(rc2_start_mode(CONV_CBC_ENCRYPT, &context, key.data(), 0, 64, iv.data()), MAP_INVALID_PARAMETER);
    EXPECT_EQ(rc2_start_mode(CONV_CBC_ENCRYPT, &context, key.data(), 16, 1025, iv.data()), MAP_INVALID_PARAMETER);

    ASSERT_EQ(rc2_start_mode(CONV_CBC_ENCRYPT, &context, key.data(), 16, 64, iv.data()), MAP_OK);
    uint8_t block[16] = {};
    // A streaming call must use the mode the context was started with, and CBC takes whole blocks
    // only, so 7 bytes is refused.
    EXPECT_EQ(rc2_do_mode(CONV_CBC_DECRYPT, &context, block, block, 8), MAP_INVALID_PARAMETER);
    EXPECT_EQ(rc2_do_mode(CONV_CBC_ENCRYPT, &context, block, block, 7), MAP_INVALID_PARAMETER);
    size_t length = 3;
    // The CBC final piece is refused at 3 bytes without padding and at 9 bytes with PKCS#7, and
    // the CFB final piece is refused at 9 bytes.
    EXPECT_EQ(rc2_stop_mode(CONV_CBC_ENCRYPT, &context, CONV_PAD_NONE, block, block, &length), MAP_INVALID_PARAMETER);
    length = 9;
    EXPECT_EQ(rc2_stop_mode(CONV_CBC_ENCRYPT, &context, CONV_PAD_PKCS7, block, block, &length), MAP_INVALID_PARAMETER);
    ASSERT_EQ(rc2_start_mode(CONV_CFB_ENCRYPT, &context, key.data(), 16, 64, iv.data()), MAP_OK);
    length = 9;
    EXPECT_EQ(rc2_stop_mode(CONV_CFB_ENCRYPT, &context, CONV_PAD_NONE, block, block, &length), MAP_INVALID_PARAMETER);
    length = 16;
    // OFB is refused by the one-shot call as it is by the start call.
    EXPECT_EQ(rc2_mes(CONV_OFB, CONV_PAD_NONE, key.data(), 16, 64, iv.data(), block, block, &length), MAP_INVALID_PARAMETER);
}

} // namespace
