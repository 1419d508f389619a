// The mechanism's own rules: the id table, refusals, buffer aliasing, translation tables, initial values,
// the stream form and decimalize.

#include "HashTestSupport.h"

#include "crypto/hashes/Md5Block.h"
#include "crypto/hashes/Sha256Block.h"
#include "crypto/hashes/Sha512Block.h"
#include "support/TempDir.h"

#include <cstring>
#include <unistd.h>

using namespace hashtest;

namespace {

// Each id's digest and block lengths must match this table. Ids marked unimplemented must be
// refused by every entry point, and neither the context nor the output may change.
TEST(HashMechanismTest, LengthTableCoversEveryIdAndUnimplementedIdsAreRefusedUntouched)
{
    struct Row { unsigned id; uint32_t digest; uint32_t block; bool implemented; };
    // Ids 0 to 13 have lengths. Id 14 and ~0u fall outside the table and must report 0 for both
    // lengths.
    const Row rows[] = {
        {0, 16, 8, true},   {1, 16, 64, false}, {2, 16, 64, true},  {3, 20, 64, true},  {4, 16, 64, false},
        {5, 16, 8, true},   {6, 16, 8, true},   {7, 8, 8, true},   {8, 20, 64, true},  {9, 32, 64, true},
        {10, 48, 128, true}, {11, 64, 128, true}, {12, 16, 16, false}, {13, 28, 64, true}, {14, 0, 0, false},
        {~0u, 0, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "id " << row.id);
        EXPECT_EQ(row.digest, hash_digestLength(row.id));
        EXPECT_EQ(row.block, hash_blockLength(row.id));
        // Implemented ids are covered by the digest tests. Only refusals are checked here.
        if (row.implemented)
            continue;

        hash_context ctx;
        // Fills the context with 0xA5 and keeps a copy. A refusal that writes even one byte then
        // shows up in the memcmp below.
        std::memset(&ctx, 0xA5, sizeof ctx);
        hash_context untouched = ctx;
        uint8_t out[64];
        // The output buffer gets the same fill, so a refused call that writes a partial digest is
        // caught as well.
        std::memset(out, 0xA5, sizeof out);
        const uint8_t data[3] = {1, 2, 3};
        EXPECT_EQ(MAP_INVALID_PARAMETER, start_hash(row.id, &ctx));
        EXPECT_EQ(MAP_INVALID_PARAMETER, do_hash(row.id, &ctx, data, 3));
        EXPECT_EQ(MAP_INVALID_PARAMETER, stop_hash(row.id, &ctx, 0, data, 3, out));
        EXPECT_EQ(MAP_INVALID_PARAMETER, start_hmac(row.id, &ctx, data, 3));
        EXPECT_EQ(MAP_INVALID_PARAMETER, hash_mes(row.id, 0, data, 3, out));
        EXPECT_EQ(MAP_INVALID_PARAMETER, hmac_mes(row.id, data, 3, data, 3, out));
        // Every one of the six refusals above must leave the context byte-for-byte as it was.
        EXPECT_EQ(0, std::memcmp(&ctx, &untouched, sizeof ctx));
        EXPECT_EQ(hexOf(Bytes(64, 0xA5)), hexOf(out, sizeof out));
    }
}

TEST(HashMechanismTest, StopHashMayWriteTheDigestOverItsOwnInput)
{
    for (unsigned id : kStandardIds) {
        SCOPED_TRACE(testing::Message() << "id " << id);
        // The generator is seeded with the id, so each id hashes its own reproducible 100 bytes.
        std::mt19937 random(id);
        const Bytes data = randomBytes(random, 100);
        Bytes buffer = data;
        hash_context ctx;
        ASSERT_EQ(MAP_OK, start_hash(id, &ctx));
        ASSERT_EQ(MAP_OK, do_hash(id, &ctx, buffer.data(), 30));
        // An empty update with a null pointer must be accepted and change nothing.
        ASSERT_EQ(MAP_OK, do_hash(id, &ctx, nullptr, 0));
        // The last 70 bytes are passed to stop_hash as final data. The digest is written to the
        // same address, so it overwrites input the call is reading.
        ASSERT_EQ(MAP_OK, stop_hash(id, &ctx, 0, buffer.data() + 30, 70, buffer.data() + 30));
        // The reference is taken from data, the untouched copy, because buffer has just been
        // overwritten from offset 30.
        EXPECT_EQ(hexOf(opensslHash(id, data)), hexOf(buffer.data() + 30, hash_digestLength(id)));
    }
}

TEST(HashMechanismTest, TranslationTableSubstitutesInputButNeverThePadding)
{
    uint8_t identity[256], scramble[256];
    for (int i = 0; i < 256; ++i) {
        identity[i] = uint8_t(i);
        scramble[i] = uint8_t(i * 7 + 3);   // a permutation: 7 is odd
    }
    std::mt19937 random(3);
    for (unsigned id : {HASH_SHA256, HASH_SHA512, HASH_MD5}) {
        // Covers empty input, a short piece, exactly one 64-byte block, one byte under a 128-byte
        // block, and more than one block.
        for (size_t length : {0, 5, 64, 127, 200}) {
            SCOPED_TRACE(testing::Message() << "id " << id << ", length " << length);
            const Bytes data = randomBytes(random, length);
            // The input as the table would see it. Hashing this with OpenSSL gives the digest
            // expected when the scramble table is in force.
            Bytes translated = data;
            for (auto& b : translated)
                b = scramble[b];

            // The identity table must give the plain digest. The scramble table must equal OpenSSL
            // over the pre-translated bytes, which holds only if the padding bytes appended by the
            // hash are left untranslated.
            for (const uint8_t* table : {identity, scramble}) {
                hash_context ctx;
                ASSERT_EQ(MAP_OK, start_hash_trans(id, table, &ctx));
                // Splits the input so the table applies in both calls. Length 5 becomes 2 bytes
                // through do_hash and 3 through stop_hash, and length 0 gives two empty pieces.
                const size_t half = length / 2;
                ASSERT_EQ(MAP_OK, do_hash(id, &ctx, data.data(), uint32_t(half)));
                Bytes digest(hash_digestLength(id));
                ASSERT_EQ(MAP_OK, stop_hash(id, &ctx, 0, data.data() + half, uint32_t(length - half), digest.data()));
                EXPECT_EQ(hexOf(opensslHash(id, table == identity ? data : translated)), hexOf(digest));
            }
        }
    }
}

// An initial value replaces the chaining state in host-order words: SHA-256 started from the SHA-224 initial
// value is SHA-224 up to its truncation, and SHA-512 from the SHA-384 value is SHA-384.
TEST(HashMechanismTest, InitialValueReplacesTheChainingState)
{
    const Bytes data = bytesOfText("The quick brown fox jumps over the lazy dog, twice over the lazy dog.");

    uint32_t sha224Words[8];
    SHA224INIT(sha224Words);
    uint8_t sha224Initial[32];
    // The raw memcpy keeps the words in host byte order, the layout hash_mes_i takes as an initial
    // value.
    std::memcpy(sha224Initial, sha224Words, sizeof sha224Initial);
    uint8_t digest256[32];
    ASSERT_EQ(MAP_OK, hash_mes_i(HASH_SHA256, 0, sha224Initial, data.data(), uint32_t(data.size()), digest256));
    // Only the first 28 bytes are compared, since SHA-224 is the SHA-256 computation from its own
    // initial value, cut to 28 bytes.
    EXPECT_EQ(hexOf(opensslHash(HASH_SHA224, data)), hexOf(digest256, 28));

    uint64_t sha384Words[8];
    SHA384INIT(sha384Words);
    uint8_t sha384Initial[64];
    std::memcpy(sha384Initial, sha384Words, sizeof sha384Initial);
    uint8_t digest512[64];
    ASSERT_EQ(MAP_OK, hash_mes_i(HASH_SHA512, 0, sha384Initial, data.data(), uint32_t(data.size()), digest512));
    // SHA-384 is likewise the SHA-512 computation from its own initial value, cut to 48 bytes.
    EXPECT_EQ(hexOf(opensslHash(HASH_SHA384, data)), hexOf(digest512, 48));
}

TEST(HashMechanismTest, Md5OutEmptiesTheStateItWrites)
{
    uint32_t state[4];
    MD5INIT(state);
    uint8_t out[16];
    // On a freshly initialised state, MD5OUT yields the initial value itself as bytes. The check
    // that follows confirms all four words were then zeroed.
    MD5OUT(state, out);
    EXPECT_EQ("0123456789abcdeffedcba9876543210", hexOf(out, 16));
    EXPECT_TRUE(state[0] == 0 && state[1] == 0 && state[2] == 0 && state[3] == 0);
}

TEST(HashMechanismTest, DecimalizeMapsNibblesToDigits)
{
    const uint8_t data[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    char out[17] = {};
    // The length counts nibbles, not bytes: 16 nibbles read all 8 bytes. Digits 0 to 9 map to
    // themselves and A to F map to 0 to 5, so 0xAB gives "01".
    ASSERT_EQ(MAP_OK, decimalize(data, 16, out));
    EXPECT_STREQ("0123456789012345", out);

    char one[2] = {'x', 'y'};
    // A length of 1 converts only the high nibble of 0xAB. The next check shows that exactly one
    // character is written and no terminator follows.
    ASSERT_EQ(MAP_OK, decimalize(data + 5, 1, one));
    EXPECT_EQ('0', one[0]);   // nibble A
    EXPECT_EQ('y', one[1]);

    char untouched[17] = "untouched";
    // 17 nibbles and 0 nibbles are both refused, and neither refusal writes anything, so the
    // buffer still reads "untouched".
    EXPECT_EQ(MAP_INVALID_PARAMETER, decimalize(data, 17, untouched));
    EXPECT_EQ(MAP_INVALID_PARAMETER, decimalize(data, 0, untouched));
    EXPECT_STREQ("untouched", untouched);
}

// The stream form reads 128-byte blocks whole for SHA-384 and SHA-512, starts at the current position, and
// refuses a stream it cannot measure instead of answering the digest of nothing.
TEST(HashMechanismTest, HashFileHashesFromThePositionToTheEndAndRefusesPipes)
{
    testsupport::TempDir dir;
    std::mt19937 random(11);
    for (unsigned id : {HASH_SHA256, HASH_SHA384, HASH_SHA512}) {
        // Lengths around the 128-byte block: empty, one byte, one under, exactly one block, one
        // over, and several blocks.
        for (size_t length : {0, 1, 127, 128, 129, 1000}) {
            SCOPED_TRACE(testing::Message() << "id " << id << ", length " << length);
            // Five extra bytes are written and then skipped by the fseek. The digest must
            // therefore start at the current position, not at the start of the file.
            const Bytes data = randomBytes(random, length + 5);
            FILE* file = std::fopen(dir.file("data").c_str(), "w+b");
            ASSERT_NE(nullptr, file);
            ASSERT_EQ(data.size(), std::fwrite(data.data(), 1, data.size(), file));
            ASSERT_EQ(0, std::fseek(file, 5, SEEK_SET));
            Bytes digest(hash_digestLength(id));
            EXPECT_EQ(MAP_OK, hash_file(id, 0, file, digest.data()));
            // After hashing, the stream must be left at the end of the file.
            EXPECT_EQ(long(data.size()), std::ftell(file));
            std::fclose(file);
            // The reference digest covers only the bytes after offset 5.
            EXPECT_EQ(hexOf(opensslHash(id, Bytes(data.begin() + 5, data.end()))), hexOf(digest));
        }
    }

    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    ASSERT_EQ(3, write(fds[1], "abc", 3));
    // The write end is closed, so the pipe holds exactly "abc" and then ends. The stream still
    // cannot be sized by seeking.
    close(fds[1]);
    FILE* pipeStream = fdopen(fds[0], "rb");
    ASSERT_NE(nullptr, pipeStream);
    Bytes digest(32, 0xA5);
    // The pipe must give an I/O error, not the digest of no data. The next check confirms the 0xA5
    // fill in the output is untouched.
    EXPECT_EQ(MAP_FILE_IO, hash_file(HASH_SHA256, 0, pipeStream, digest.data()));
    EXPECT_EQ(hexOf(Bytes(32, 0xA5)), hexOf(digest));
    std::fclose(pipeStream);
}

} // namespace
