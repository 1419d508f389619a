// The padding codes: every code with every remainder for blocks of 8 and 16 bytes, and malformed last blocks.
#include "crypto/modes/convmech.h"
#include "crypto/modes/pad.h"
#include "crypto/numbers/map.h"
#include "tests/crypto/cipher_support/CavpFile.h"

#include <gtest/gtest.h>

using namespace ciphertest;

namespace {

// The codes under test. 1234 is no code the library knows, and the test expects it to be refused
// both ways. CONV_PAD_HASH_LENGTH encrypts only when no bytes remain, and it is refused on
// decryption.
const int kCodes[] = {CONV_PAD_ZEROS,     CONV_PAD_ZEROS_LENGTH, CONV_PAD_X923,    CONV_PAD_HASH_LENGTH,
                      CONV_PAD_FF_LENGTH, CONV_PAD_PKCS7,        CONV_PAD_ISO7816, 1234};

// The padding a code appends to k data bytes in a block of b, or nothing when it gives no block.
std::vector<uint8_t> expectedPadding(int code, size_t k, size_t b)
{
    // n runs from 1 to b because the caller keeps k below b. With b = 8 and k = 5, n = 3, so
    // PKCS#7 gives 03 03 03, X9.23 gives 00 00 03 and ISO 7816 gives 80 00 00.
    const size_t n = b - k;
    std::vector<uint8_t> padding;
    switch (code) {
    case CONV_PAD_ZEROS:
        // With k = 0 zero padding adds no block; with k > 0 it fills the remaining n bytes with
        // zeros.
        if (k != 0)
            padding.assign(n, 0);
        break;
    case CONV_PAD_ZEROS_LENGTH:
    case CONV_PAD_X923:
        // Both codes lay out n - 1 zeros and then the count n; with k = 0 that is a whole block
        // ending in b.
        padding.assign(n - 1, 0);
        padding.push_back(uint8_t(n));
        break;
    case CONV_PAD_FF_LENGTH:
        padding.assign(n - 1, 0xFF);
        padding.push_back(uint8_t(n));
        break;
    case CONV_PAD_PKCS7:
        padding.assign(n, uint8_t(n));
        break;
    case CONV_PAD_ISO7816:
        padding.assign(n, 0);
        padding[0] = 0x80;
        break;
    // CONV_PAD_HASH_LENGTH and unknown codes get no padding here, and the test then expects a
    // refusal unless k is 0.
    default:
        break;
    }
    return padding;
}

struct BlockCipherCase {
    int algorithm;
    size_t blockLength;
    size_t keyLength;
};

// DES and AES-128 supply the two block lengths; each entry is algorithm, block length, key length.
const BlockCipherCase kCiphers[] = {{CONV_DES, 8, 8}, {CONV_AES_128, 16, 16}};

TEST(ConvPadding, EveryCodeAndRemainderEncryptsAndRoundTrips)
{
    for (const BlockCipherCase& c : kCiphers) {
        const size_t b = c.blockLength;
        const auto key = randomBytes(c.keyLength, 3);
        const auto iv = randomBytes(16, 4);
        for (int encryptMode : {CONV_CBC_ENCRYPT, CONV_ECB_ENCRYPT}) {
            // Takes the decryption id to be the encryption id plus one, for both CBC and ECB.
            const int decryptMode = encryptMode + 1;
            for (int code : kCodes) {
                for (size_t k = 0; k < b; ++k) {
                    SCOPED_TRACE(testing::Message() << "block " << b << " mode " << encryptMode << " code " << code << " k " << k);
                    // Two whole blocks plus k remaining bytes, with a seed that differs for each
                    // code and remainder.
                    auto data = randomBytes(2 * b + k, uint32_t(code) + k);
                    for (auto& byte : data)
                        byte |= 1; // no zero bytes, so that zero padding can be told from data
                    const auto padding = expectedPadding(code, k, b);
                    // Room for one extra block of padding.
                    std::vector<uint8_t> cipher(data.size() + b);
                    size_t length = data.size();
                    const int status = conv_mes(c.algorithm, encryptMode, code, key.data(), iv.data(), data.data(), cipher.data(), &length);
                    if ((padding.empty() && k > 0) || code == 1234) {
                        // No block would hold the last k bytes: refused rather than dropped. A code the
                        // library does not know is refused whatever the length.
                        EXPECT_EQ(status, MAP_INVALID_PARAMETER);
                        continue;
                    }
                    ASSERT_EQ(status, MAP_OK);
                    // With padding, k data bytes and n = b - k pad bytes fill a third block. Empty
                    // padding reaches this point only with k = 0, and then adds nothing.
                    ASSERT_EQ(length, 2 * b + (padding.empty() ? 0 : b));
                    cipher.resize(length);

                    // The raw last block holds the data's tail followed by exactly the expected padding.
                    std::vector<uint8_t> raw(length);
                    size_t rawLength = length;
                    // Deciphering without padding exposes the pad bytes, so the layout itself is
                    // checked and not only the round trip.
                    ASSERT_EQ(conv_mes(c.algorithm, decryptMode, CONV_PAD_NONE, key.data(), iv.data(), cipher.data(), raw.data(), &rawLength), MAP_OK);
                    std::vector<uint8_t> expectedRaw = data;
                    expectedRaw.insert(expectedRaw.end(), padding.begin(), padding.end());
                    EXPECT_EQ(toHex(raw), toHex(expectedRaw));

                    std::vector<uint8_t> plain = cipher; // deciphered in place
                    size_t plainLength = length;
                    const int back = conv_mes(c.algorithm, decryptMode, code, key.data(), iv.data(), plain.data(), plain.data(), &plainLength);
                    // CONV_PAD_HASH_LENGTH encrypted the k = 0 case but is refused when its
                    // padding is removed.
                    if (code == CONV_PAD_HASH_LENGTH || code == 1234) {
                        EXPECT_EQ(back, MAP_INVALID_PARAMETER);
                    } else {
                        ASSERT_EQ(back, MAP_OK);
                        // Zero padding strips trailing zeros; the data has none, so the full
                        // length comes back.
                        ASSERT_EQ(plainLength, data.size());
                        EXPECT_EQ(toHex(plain.data(), plainLength), toHex(data));
                    }
                }
            }
        }
    }
}

struct LastBlockCase {
    const char* name;
    int code;
    const char* block; // the deciphered last block
    int dataBytes;     // -1: refused
};

// The length-byte code checks only that its last byte lies in 1..8. X9.23 also wants zero filler,
// FF padding wants 0xFF filler and PKCS#7 wants every pad byte equal. ISO 7816 cuts at the last
// 0x80, and zero padding strips trailing zeros.
const LastBlockCase kLastBlocks[] = {
    {"length byte 0", CONV_PAD_ZEROS_LENGTH, "1122334455667700", -1},
    {"length byte above B", CONV_PAD_ZEROS_LENGTH, "1122334455667709", -1},
    {"length byte, filler not examined", CONV_PAD_ZEROS_LENGTH, "1122334455010203", 5},
    {"whole block of length padding", CONV_PAD_ZEROS_LENGTH, "0000000000000008", 0},
    {"X9.23 non-zero filler", CONV_PAD_X923, "1122334455010003", -1},
    {"X9.23 zero filler", CONV_PAD_X923, "1122334455000003", 5},
    {"X9.23 length above B", CONV_PAD_X923, "0000000000000009", -1},
    {"FF filler broken", CONV_PAD_FF_LENGTH, "1122334455FF0003", -1},
    {"FF filler", CONV_PAD_FF_LENGTH, "1122334455FFFF03", 5},
    {"PKCS#7 mixed pad bytes", CONV_PAD_PKCS7, "1122334455030203", -1},
    {"PKCS#7 first pad byte wrong", CONV_PAD_PKCS7, "1122334455040303", -1},
    {"PKCS#7", CONV_PAD_PKCS7, "1122334455030303", 5},
    {"PKCS#7 full block", CONV_PAD_PKCS7, "0808080808080808", 0},
    {"PKCS#7 zero", CONV_PAD_PKCS7, "1122334455667700", -1},
    {"PKCS#7 above B", CONV_PAD_PKCS7, "0909090909090909", -1},
    {"7816 without 0x80", CONV_PAD_ISO7816, "1122334455667700", -1},
    {"7816 all zero", CONV_PAD_ISO7816, "0000000000000000", -1},
    {"7816 0x80 inside data", CONV_PAD_ISO7816, "1122338000000000", 3},
    {"7816 only padding", CONV_PAD_ISO7816, "8000000000000000", 0},
    {"7816 last byte 0x80", CONV_PAD_ISO7816, "1122334455667780", 7},
    {"zeros keep a non-zero end", CONV_PAD_ZEROS, "1122334455667788", 8},
    {"zeros all stripped", CONV_PAD_ZEROS, "0000000000000000", 0},
    {"zeros trailing", CONV_PAD_ZEROS, "1122000000000000", 2},
    {"hash length padding", CONV_PAD_HASH_LENGTH, "1122334455000003", -1},
    {"unknown code", 1234, "1122334455030303", -1},
};

// The last block deciphered through the final call of CBC decryption: refusals write nothing.
TEST(ConvPadding, MalformedLastBlocksAreRefusedBeforeOutput)
{
    const auto key = randomBytes(8, 9);
    const auto iv = randomBytes(8, 10);
    for (const LastBlockCase& c : kLastBlocks) {
        SCOPED_TRACE(c.name);
        const auto plain = fromHex(c.block);
        std::vector<uint8_t> cipher(8);
        size_t length = 8;
        // Encrypting without padding gives the one ciphertext block whose CBC decryption under the
        // same key and IV is the table's block.
        ASSERT_EQ(conv_mes(CONV_DES, CONV_CBC_ENCRYPT, CONV_PAD_NONE, key.data(), iv.data(), plain.data(), cipher.data(), &length), MAP_OK);

        conv_context context;
        ASSERT_EQ(conv_start_mode(CONV_DES, CONV_CBC_DECRYPT, &context, key.data(), iv.data()), MAP_OK);
        // The 0xA5 fill shows whether a refused final call wrote anything.
        std::vector<uint8_t> out(8, 0xA5);
        size_t finalLength = 8;
        // The final call, with no streaming call before it, deciphers the block and removes its
        // padding.
        const int status = conv_stop_mode(CONV_DES, CONV_CBC_DECRYPT, &context, c.code, cipher.data(), out.data(), &finalLength);
        EXPECT_EQ(conv_unpad(plain.data(), 8, c.code), c.dataBytes);
        // conv_unpad takes the block length and unpad does not; on these 8-byte blocks both must
        // agree with the table.
        EXPECT_EQ(unpad(plain.data(), c.code), c.dataBytes);
        if (c.dataBytes < 0) {
            EXPECT_EQ(status, MAP_INVALID_PARAMETER);
            EXPECT_EQ(toHex(out), "a5a5a5a5a5a5a5a5");
            EXPECT_EQ(finalLength, 8u);
        } else {
            ASSERT_EQ(status, MAP_OK);
            ASSERT_EQ(finalLength, size_t(c.dataBytes));
            // The kept bytes are the block's leading ones, at two hex digits each.
            EXPECT_EQ(toHex(out.data(), finalLength), std::string(c.block).substr(0, 2 * finalLength));
        }
    }
}

TEST(ConvPadding, AesLengthByteEdges)
{
    // With 16-byte blocks the length byte 0x10 strips a whole block and 0x11 is out of range.
    for (const auto& [last, expected] : std::vector<std::pair<uint8_t, int>>{{0x00, -1}, {0x11, -1}, {0x10, 0}}) {
        // The filler stays zero, so the last byte alone decides the result.
        std::vector<uint8_t> block(16, 0);
        block[15] = last;
        EXPECT_EQ(conv_unpad(block.data(), 16, CONV_PAD_ZEROS_LENGTH), expected) << int(last);
    }
}

TEST(ConvPadding, PadTellsWhetherABlockResults)
{
    uint8_t buffer[8] = {1, 2, 3, 4, 5, 6, 7, 0};
    // pad returns 1 when it completes a block: ISO 7816 with 7 of 8 bytes writes 0x80 into the
    // last byte.
    EXPECT_EQ(pad(buffer, 7, CONV_PAD_ISO7816), 1);
    EXPECT_EQ(buffer[7], 0x80);
    // pad returns 0 when no block results: zero padding of an empty remainder, the hash-length
    // code, or k = 8.
    EXPECT_EQ(pad(buffer, 0, CONV_PAD_ZEROS), 0);
    EXPECT_EQ(pad(buffer, 3, CONV_PAD_HASH_LENGTH), 0);
    EXPECT_EQ(pad(buffer, 8, CONV_PAD_PKCS7), 0); // k must be below the block length
    // The three calls that returned 0 left the buffer as the first call wrote it.
    EXPECT_EQ(toHex(buffer, 8), "0102030405060780");
}

} // namespace
