// Refusals and boundaries of the streaming, one-shot and file calls.
#include "crypto/modes/convmech.h"
#include "crypto/numbers/map.h"
#include "tests/crypto/cipher_support/CavpFile.h"
#include "tests/crypto/ciphers/AesPaths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

using namespace ciphertest;

namespace {

// 32 bytes, enough for AES-256. Both values come from fixed seeds, so every run uses the same key
// and IV.
const std::vector<uint8_t> kKey = randomBytes(32, 11);
const std::vector<uint8_t> kIv = randomBytes(16, 12);

TEST(ConvEdges, StreamingLengthsThatAreNotWholeBlocks)
{
    conv_context context;
    // The output starts as all 0xA5, so a refused call that wrote anyway would be visible.
    std::vector<uint8_t> data = randomBytes(15, 1), out(15, 0xA5);
    ASSERT_EQ(conv_start_mode(CONV_AES_128, CONV_CBC_ENCRYPT, &context, kKey.data(), kIv.data()), MAP_OK);
    // CBC streams only whole 16-byte blocks, so 15 bytes are refused and the output is left as it
    // was.
    EXPECT_EQ(conv_do_mode(CONV_AES_128, CONV_CBC_ENCRYPT, &context, data.data(), out.data(), 15), MAP_INVALID_PARAMETER);
    EXPECT_EQ(out, std::vector<uint8_t>(15, 0xA5)) << "nothing written";
    // The same context is simply restarted. CFB-8 works a byte at a time, so the same 15 bytes are
    // accepted.
    ASSERT_EQ(conv_start_mode(CONV_AES_128, CONV_CFB8_ENCRYPT, &context, kKey.data(), kIv.data()), MAP_OK);
    EXPECT_EQ(conv_do_mode(CONV_AES_128, CONV_CFB8_ENCRYPT, &context, data.data(), out.data(), 15), MAP_OK);
    EXPECT_NE(out, std::vector<uint8_t>(15, 0xA5));
    // A zero-length streaming call is accepted in a byte mode.
    EXPECT_EQ(conv_do_mode(CONV_AES_128, CONV_CFB8_ENCRYPT, &context, data.data(), out.data(), 0), MAP_OK);
}

TEST(ConvEdges, IdsMustMatchTheStartAndBeKnown)
{
    conv_context context;
    uint8_t block[16] = {};
    size_t length = 0;
    ASSERT_EQ(conv_start_mode(CONV_AES_256, CONV_CBC_ENCRYPT, &context, kKey.data(), kIv.data()), MAP_OK);
    // The context was started for AES-256 CBC encryption. A different algorithm, a different mode,
    // or a final call in the decrypting mode are each refused.
    EXPECT_EQ(conv_do_mode(CONV_AES_192, CONV_CBC_ENCRYPT, &context, block, block, 16), MAP_INVALID_PARAMETER);
    EXPECT_EQ(conv_do_mode(CONV_AES_256, CONV_ECB_ENCRYPT, &context, block, block, 16), MAP_INVALID_PARAMETER);
    EXPECT_EQ(conv_stop_mode(CONV_AES_256, CONV_CBC_DECRYPT, &context, CONV_PAD_NONE, block, block, &length), MAP_INVALID_PARAMETER);

    // Unknown algorithms and modes are refused by every call, never taken as "do nothing".
    for (int mode : {16, 255, -1}) {
        EXPECT_EQ(conv_start_mode(CONV_AES_128, mode, &context, kKey.data(), kIv.data()), MAP_INVALID_PARAMETER) << mode;
        EXPECT_EQ(conv_do_mode(CONV_AES_128, mode, &context, block, block, 16), MAP_INVALID_PARAMETER);
        EXPECT_EQ(conv_stop_mode(CONV_AES_128, mode, &context, CONV_PAD_NONE, block, block, &length), MAP_INVALID_PARAMETER);
        // Resetting the length to one whole block leaves the unknown mode as the only reason
        // conv_mes could refuse.
        length = 16;
        EXPECT_EQ(conv_mes(CONV_AES_128, mode, CONV_PAD_NONE, kKey.data(), kIv.data(), block, block, &length), MAP_INVALID_PARAMETER);
    }
    // Unknown algorithm ids are refused at start as well.
    for (int algorithm : {7, -1})
        EXPECT_EQ(conv_start_mode(algorithm, CONV_CBC_ENCRYPT, &context, kKey.data(), kIv.data()), MAP_INVALID_PARAMETER);
}

// A mode with its padding code, and a final-piece length that conv_stop_mode must refuse.
struct FinalPieceCase {
    const char* name;
    int mode;
    int code;
    size_t piece; // with AES, B = 16
};

// Final pieces that the mode cannot take are refused, not dropped or read past.
TEST(ConvEdges, FinalPiecesTheModeCannotTake)
{
    // Each row pairs a mode with a final piece it cannot end on. For example, CBC with PKCS#7
    // refuses a whole block left over, and CBC decryption with PKCS#7 refuses both 15 and 32
    // bytes.
    const FinalPieceCase cases[] = {
        {"CBC without padding, data left", CONV_CBC_ENCRYPT, CONV_PAD_NONE, 5},
        {"ECB without padding, data left", CONV_ECB_ENCRYPT, CONV_PAD_NONE, 16},
        {"CBC decryption without padding, data left", CONV_CBC_DECRYPT, CONV_PAD_NONE, 16},
        {"ECB decryption without padding, data left", CONV_ECB_DECRYPT, CONV_PAD_NONE, 3},
        {"CBC with padding, a whole block left", CONV_CBC_ENCRYPT, CONV_PAD_PKCS7, 16},
        {"CBC decryption with padding, short block", CONV_CBC_DECRYPT, CONV_PAD_PKCS7, 15},
        {"CBC decryption with padding, two blocks", CONV_CBC_DECRYPT, CONV_PAD_PKCS7, 32},
        {"CBC with an unknown code", CONV_CBC_ENCRYPT, 1955, 3},
        {"CFB-8 final piece", CONV_CFB8_ENCRYPT, CONV_PAD_NONE, 1},
        {"OFB-8 final piece", CONV_OFB8, CONV_PAD_NONE, 1},
        {"CFB beyond a block", CONV_CFB_ENCRYPT, CONV_PAD_NONE, 17},
        {"OFB beyond a block", CONV_OFB, CONV_PAD_NONE, 17},
        {"counter beyond a block", CONV_CTR, CONV_PAD_NONE, 17},
        {"32-bit counter beyond a block", CONV_CTR32, CONV_PAD_NONE, 17},
    };
    // 32 bytes cover the longest final piece in the table.
    const auto data = randomBytes(32, 5);
    for (const FinalPieceCase& c : cases) {
        conv_context context;
        ASSERT_EQ(conv_start_mode(CONV_AES_128, c.mode, &context, kKey.data(), kIv.data()), MAP_OK) << c.name;
        std::vector<uint8_t> out(32, 0xA5);
        size_t length = c.piece;
        EXPECT_EQ(conv_stop_mode(CONV_AES_128, c.mode, &context, c.code, data.data(), out.data(), &length), MAP_INVALID_PARAMETER) << c.name;
        // A refused final call must leave the caller's length unchanged.
        EXPECT_EQ(length, c.piece) << c.name;
        // It must not write to the output either.
        EXPECT_EQ(out, std::vector<uint8_t>(32, 0xA5)) << c.name;
    }
    // A whole block is a valid final piece of the partial-block modes.
    conv_context context;
    // In OFB, exactly 16 bytes are accepted as a final piece, and the returned length stays 16.
    ASSERT_EQ(conv_start_mode(CONV_AES_128, CONV_OFB, &context, kKey.data(), kIv.data()), MAP_OK);
    std::vector<uint8_t> out(16);
    size_t length = 16;
    EXPECT_EQ(conv_stop_mode(CONV_AES_128, CONV_OFB, &context, CONV_PAD_NONE, data.data(), out.data(), &length), MAP_OK);
    EXPECT_EQ(length, 16u);
}

TEST(ConvEdges, OneShotRefusals)
{
    const auto data = randomBytes(17, 6);
    std::vector<uint8_t> out(64);
    size_t length = 17;
    // CBC without padding refuses 17 bytes, which is not a whole number of blocks.
    EXPECT_EQ(conv_mes(CONV_AES_128, CONV_CBC_ENCRYPT, CONV_PAD_NONE, kKey.data(), kIv.data(), data.data(), out.data(), &length), MAP_INVALID_PARAMETER);
    length = 0;
    // Zero bytes cannot hold a PKCS#7 padding block, so padded CBC decryption refuses an empty
    // message.
    EXPECT_EQ(conv_mes(CONV_AES_128, CONV_CBC_DECRYPT, CONV_PAD_PKCS7, kKey.data(), kIv.data(), data.data(), out.data(), &length), MAP_INVALID_PARAMETER);
    length = 17;
    // DES ECB decryption refuses 17 bytes, which is not a multiple of its 8-byte block. ECB is
    // given no IV here.
    EXPECT_EQ(conv_mes(CONV_DES, CONV_ECB_DECRYPT, CONV_PAD_PKCS7, kKey.data(), nullptr, data.data(), out.data(), &length), MAP_INVALID_PARAMETER);
    length = 16;
    EXPECT_EQ(conv_mes(CONV_AES_128, CONV_CBC_ENCRYPT, CONV_PAD_NONE, kKey.data(), nullptr, data.data(), out.data(), &length), MAP_INVALID_PARAMETER)
        << "CBC needs an IV";
}

// Runs the counter checks once on each AES path the fixture provides.
class ConvCounters : public OnBothAesPaths {};

TEST_P(ConvCounters, CounterBlocksWrapWithinTheirBytes)
{
    uint8_t block[16] = {};
    const std::vector<uint8_t> allOnes(16, 0xFF);
    conv_context context;
    ASSERT_EQ(conv_start_mode(CONV_AES_128, CONV_CTR, &context, kKey.data(), allOnes.data()), MAP_OK);
    ASSERT_EQ(conv_do_mode(CONV_AES_128, CONV_CTR, &context, block, block, 16), MAP_OK);
    // Starting from sixteen 0xFF bytes, one block leaves the first byte at FF and wraps the other
    // fifteen to zero. The carry does not reach the first byte.
    EXPECT_EQ(toHex(context.chain, 16), "ff000000000000000000000000000000");

    std::vector<uint8_t> iv = fromHex("0102030405060708090a0b0cffffffff");
    ASSERT_EQ(conv_start_mode(CONV_AES_128, CONV_CTR32, &context, kKey.data(), iv.data()), MAP_OK);
    ASSERT_EQ(conv_do_mode(CONV_AES_128, CONV_CTR32, &context, block, block, 16), MAP_OK);
    // CTR32 counts only in the last four bytes. FFFFFFFF wraps to 00000000, and bytes 0 to 11 stay
    // as given.
    EXPECT_EQ(toHex(context.chain, 16), "0102030405060708090a0b0c00000000");

    // Eight blocks at once (the processor path runs them in parallel) wrap the same way.
    std::vector<uint8_t> blocks(16 * 9);
    iv = fromHex("00000000000000000000fffffffffffc");
    ASSERT_EQ(conv_start_mode(CONV_AES_128, CONV_CTR, &context, kKey.data(), iv.data()), MAP_OK);
    ASSERT_EQ(conv_do_mode(CONV_AES_128, CONV_CTR, &context, blocks.data(), blocks.data(), blocks.size()), MAP_OK);
    // Nine blocks add 9 to FFFFFFFFFFFC in the low six bytes, giving 1000000000005. The carry
    // lands in byte 9, and the same result must come from the multi-block path.
    EXPECT_EQ(toHex(context.chain, 16), "00000000000000000001000000000005");

    ASSERT_EQ(conv_start_mode(CONV_DES, CONV_CTR32, &context, kKey.data(), allOnes.data()), MAP_OK);
    ASSERT_EQ(conv_do_mode(CONV_DES, CONV_CTR32, &context, block, block, 8), MAP_OK);
    // With DES's 8-byte block, the 32-bit counter wraps the last four bytes and leaves the first
    // four at FF.
    EXPECT_EQ(toHex(context.chain, 8), "ffffffff00000000");
}

INSTANTIATE_ON_BOTH_AES_PATHS(ConvCounters);

// A temporary file holding the given bytes, positioned at its start.
FILE* fileWith(const std::vector<uint8_t>& bytes)
{
    // The file is returned rewound, so a reader starts at its first byte.
    FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::rewind(file);
    return file;
}

std::vector<uint8_t> contentOf(FILE* file)
{
    std::vector<uint8_t> bytes;
    // Rewinds first, so the whole file is read whatever the current position.
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;)
        bytes.push_back(uint8_t(c));
    return bytes;
}

TEST(ConvFile, MatchesTheOneShotCall)
{
    struct Case {
        int algorithm, mode, code;
        size_t length;
        // The output length conv_mes must report for this case.
        size_t outLength;
    };
    // Worked lengths: CBC with PKCS#7 turns 37 bytes into 48, which is three blocks with 11
    // padding bytes. The DES CBC-MAC turns 19 bytes into one 8-byte block. CFB-8 and CTR keep the
    // input length.
    const Case cases[] = {
        {CONV_AES_128, CONV_CFB8_ENCRYPT, CONV_PAD_NONE, 20, 20},
        {CONV_AES_256, CONV_CBC_ENCRYPT, CONV_PAD_PKCS7, 37, 48},
        {CONV_DES3_THREE_KEYS, CONV_CTR, CONV_PAD_NONE, 29, 29},
        {CONV_DES, CONV_CBC_MAC, CONV_PAD_ISO7816, 19, 8},
    };
    for (const Case& c : cases) {
        // The seed follows the mode, so each case hashes different reproducible data.
        const auto data = randomBytes(c.length, uint32_t(c.mode) + 40);
        FILE* in = fileWith(data);
        FILE* out = std::tmpfile();
        ASSERT_EQ(conv_file(c.algorithm, c.mode, c.code, kKey.data(), kIv.data(), in, out), MAP_OK) << c.mode;
        const auto written = contentOf(out);
        // Leaves 16 bytes of room beyond the input for any padding conv_mes adds.
        std::vector<uint8_t> expected(c.length + 16);
        size_t length = c.length;
        // The one-shot call is the reference that the file output must match byte for byte.
        ASSERT_EQ(conv_mes(c.algorithm, c.mode, c.code, kKey.data(), kIv.data(), data.data(), expected.data(), &length), MAP_OK);
        ASSERT_EQ(length, c.outLength);
        expected.resize(length);
        EXPECT_EQ(toHex(written), toHex(expected)) << c.mode;

        if (c.mode == CONV_CBC_ENCRYPT) {
            FILE* back = std::tmpfile();
            // contentOf has already read out to its end, so it must be rewound before conv_file
            // reads it back.
            std::rewind(out);
            ASSERT_EQ(conv_file(c.algorithm, CONV_CBC_DECRYPT, c.code, kKey.data(), kIv.data(), out, back), MAP_OK);
            // Decrypting the file must return the original bytes with the padding removed.
            EXPECT_EQ(toHex(contentOf(back)), toHex(data));
            std::fclose(back);
        }
        std::fclose(in);
        std::fclose(out);
    }
}

TEST(ConvFile, Refusals)
{
    FILE* in = fileWith(randomBytes(32, 1));
    FILE* out = std::tmpfile();
    // Both decrypting modes without a padding code are refused by conv_file, even on 32 bytes, a
    // whole number of blocks. Mode 16 is unknown.
    EXPECT_EQ(conv_file(CONV_AES_128, CONV_CBC_DECRYPT, CONV_PAD_NONE, kKey.data(), kIv.data(), in, out), MAP_INVALID_PARAMETER);
    EXPECT_EQ(conv_file(CONV_AES_128, CONV_ECB_DECRYPT, CONV_PAD_NONE, kKey.data(), kIv.data(), in, out), MAP_INVALID_PARAMETER);
    EXPECT_EQ(conv_file(CONV_AES_128, 16, CONV_PAD_NONE, kKey.data(), kIv.data(), in, out), MAP_INVALID_PARAMETER);
    std::fclose(in);
    std::fclose(out);

    // A pipe cannot seek: its size is unknown, which is an I/O error, not an empty input.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "abc", 3), 3);
    close(fds[1]);
    FILE* pipeIn = fdopen(fds[0], "rb");
    FILE* sink = std::tmpfile();
    EXPECT_EQ(conv_file(CONV_AES_128, CONV_CFB8_ENCRYPT, CONV_PAD_NONE, kKey.data(), kIv.data(), pipeIn, sink), MAP_FILE_IO);
    // The refusal comes before any output, so the sink file stays empty.
    EXPECT_TRUE(contentOf(sink).empty());
    std::fclose(pipeIn);
    std::fclose(sink);
}

} // namespace
