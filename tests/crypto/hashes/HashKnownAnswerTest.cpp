// Published digests: FIPS 180-2 appendices (SHA family), RFC 1321 A.5 (MD5), the RIPEMD-160 authors' page.

#include "HashTestSupport.h"

using namespace hashtest;

namespace {

// 56 characters, so 448 bits. With the 0x80 byte and the 8-byte length field that is 65 bytes, so
// the padding spills into a second 64-byte block. That spill is what the TwoBlocks rows check.
const std::string k448Bits = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// 112 characters, so 896 bits. Adding the 0x80 byte and the 16-byte length field gives 129 bytes.
// That is one more than a 128-byte block, so the padding needs a second block.
const std::string k896Bits = "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
                             "lmnopqrsmnopqrstnopqrstu";

// One published case. The input is message concatenated repeat times, and digest is the expected
// lowercase hex text, matching what hexOf produces.
struct KnownAnswer {
    const char* name;
    unsigned id;
    std::string message;
    // Lets long inputs stay short in the table. For example, "1234567890" with repeat 8 is an
    // 80-byte message, and "a" with repeat 1000000 is a million bytes.
    size_t repeat;
    const char* digest;
};

const KnownAnswer kKnownAnswers[] = {
    {"Md5Empty", HASH_MD5, "", 1, "d41d8cd98f00b204e9800998ecf8427e"},
    {"Md5A", HASH_MD5, "a", 1, "0cc175b9c0f1b6a831c399e269772661"},
    {"Md5Abc", HASH_MD5, "abc", 1, "900150983cd24fb0d6963f7d28e17f72"},
    {"Md5MessageDigest", HASH_MD5, "message digest", 1, "f96b697d7cb7938d525a2f31aaf161d0"},
    {"Md5Digits", HASH_MD5, "1234567890", 8, "57edf4a22be3c955ac49da2e2107b67a"},
    {"Sha1Empty", HASH_SHA1, "", 1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"Sha1Abc", HASH_SHA1, "abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"Sha1TwoBlocks", HASH_SHA1, k448Bits, 1, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {"Sha1MillionA", HASH_SHA1, "a", 1000000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    {"Rmd160Empty", HASH_RIPEMD160, "", 1, "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
    {"Rmd160Abc", HASH_RIPEMD160, "abc", 1, "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
    {"Rmd160TwoBlocks", HASH_RIPEMD160, k448Bits, 1, "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
    {"Sha224Abc", HASH_SHA224, "abc", 1, "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
    {"Sha224TwoBlocks", HASH_SHA224, k448Bits, 1, "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525"},
    {"Sha256Empty", HASH_SHA256, "", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"Sha256Abc", HASH_SHA256, "abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"Sha256TwoBlocks", HASH_SHA256, k448Bits, 1, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"Sha256MillionA", HASH_SHA256, "a", 1000000, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    {"Sha384Abc", HASH_SHA384, "abc", 1,
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
    {"Sha384TwoBlocks", HASH_SHA384, k896Bits, 1,
     "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
    {"Sha512Empty", HASH_SHA512, "", 1,
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
    {"Sha512Abc", HASH_SHA512, "abc", 1,
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    {"Sha512TwoBlocks", HASH_SHA512, k896Bits, 1,
     "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
};

// Each test of this fixture runs once with the portable compressions forced and once on the SHA
// extensions. The second run is skipped where the processor lacks them.
class HashKnownAnswerTest : public ShaPathTest {};

TEST_P(HashKnownAnswerTest, OneShotAndByteByByteGiveThePublishedDigest)
{
    // Every row is checked in one test body. SCOPED_TRACE names the failing row.
    for (const KnownAnswer& row : kKnownAnswers) {
        SCOPED_TRACE(row.name);
        Bytes message;
        for (size_t i = 0; i < row.repeat; ++i)
            message.insert(message.end(), row.message.begin(), row.message.end());

        // The one-shot path. EXPECT_EQ compares a C string with a std::string by content, through
        // std::string's operator==.
        EXPECT_EQ(row.digest, hexOf(ourHash(row.id, message)));

        // Only the million-byte rows exceed this. They are checked through the one-shot call
        // alone, while the 80-byte Md5Digits row still takes both paths.
        if (message.size() > 1000)
            continue;
        hash_context ctx;
        ASSERT_EQ(MAP_OK, start_hash(row.id, &ctx));
        // Feeding one byte per call makes the context buffer every partial block across calls,
        // before any block is compressed.
        for (uint8_t byte : message)
            ASSERT_EQ(MAP_OK, do_hash(row.id, &ctx, &byte, 1));
        Bytes digest(hash_digestLength(row.id));
        // The final call is given no further data, so the digest covers only what do_hash
        // received.
        ASSERT_EQ(MAP_OK, stop_hash(row.id, &ctx, 0, nullptr, 0, digest.data()));
        EXPECT_EQ(row.digest, hexOf(digest));
    }
}

// Creates the Portable and ShaExtensions instances of the suite.
INSTANTIATE_SHA_PATHS(HashKnownAnswerTest);

} // namespace
