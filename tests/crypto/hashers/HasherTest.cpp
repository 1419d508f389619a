// The hasher classes over the mechanism: digests, the two-slice form, piecewise feeding, the conveniences,
// the factories, HMAC-SHA-256 and the refusal of an id without implementation.

#include "crypto/bigint/mapexception.h"
#include "crypto/hashers/Md5.h"
#include "crypto/hashers/Sha1.h"
#include "crypto/hashers/Sha256.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <random>
#include <string>

namespace {

// The text's characters become the message bytes, so "abc" below is the three-byte message.
ByteArray bytes(const std::string& text) { return ByteArray(text); }
// The expected digests in this file are written in lowercase hex, and the string comparisons need
// toHex(false) to produce exactly that form.
std::string hex(const ByteArray& b) { return b.toHex(false); }

TEST(HasherTest, OneShotDigestsOfTheEmptyMessageAndOfAbc)
{
    const ByteArray empty;
    // The digests of the empty message and of "abc" are the standard known values for SHA-256,
    // SHA-1 and MD5.
    EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", hex(Sha256::Hash(empty)));
    EXPECT_EQ("da39a3ee5e6b4b0d3255bfef95601890afd80709", hex(Sha1::Hash(empty)));
    EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", hex(Md5::Hash(empty)));
    EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", hex(Sha256::Hash(bytes("abc"))));
    EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", hex(Sha1::Hash(bytes("abc"))));
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", hex(Md5::Hash(bytes("abc"))));

    // A hasher that was never fed must finish as a zero-length message, giving the same digest as
    // hashing an empty array.
    Sha256 unfed;
    EXPECT_EQ(hex(Sha256::Hash(empty)), hex(unfed.GetResult()));
}

TEST(HasherTest, TwoSliceHashIsTheHashOfTheConcatenationForEverySplit)
{
    const ByteArray message = bytes("The two-slice form hashes a followed by b, split anywhere at all.");
    // The split runs up to and including the message length, so it covers both an empty first
    // slice (split 0) and an empty second slice (split equal to the length).
    for (size_t split = 0; split <= message.size(); ++split) {
        const ByteArray_constSlice a(message.data(), split);
        const ByteArray_constSlice b(message.data() + split, message.size() - split);
        ASSERT_EQ(hex(Sha256::Hash(message)), hex(Sha256::Hash(a, b))) << "split " << split;
        ASSERT_EQ(hex(Sha1::Hash(message)), hex(Sha1::Hash(a, b))) << "split " << split;
        ASSERT_EQ(hex(Md5::Hash(message)), hex(Md5::Hash(a, b))) << "split " << split;
    }
}

TEST(HasherTest, PiecesAndConveniencesFeedTheSameBytes)
{
    std::mt19937 random(1);
    ByteArray message(300, 0);
    for (size_t i = 0; i < message.size(); ++i)
        message[i] = uint8_t(random());

    Sha256 pieces;
    for (size_t position = 0; position < message.size();) {
        // random() % 90 can be 0, so zero-length Process calls are fed too; the min clamps the
        // last piece so the position lands exactly on 300 and the loop ends.
        const size_t piece = std::min<size_t>(random() % 90, message.size() - position);
        pieces.Process(ByteArray_constSlice(message.data() + position, piece));
        position += piece;
    }
    EXPECT_EQ(hex(Sha256::Hash(message)), hex(pieces.GetResult()));

    Sha256 convenient;
    convenient.ProcessByte(0xAB);
    // 0x01020304 goes in as 01 02 03 04 in network order, then as 04 03 02 01 in little-endian
    // order, after the single byte AB; the expected array spells out those nine bytes.
    convenient.ProcessNetworkInt(0x01020304);
    convenient.ProcessLendianInt(0x01020304);
    const unsigned char expected[] = {0xAB, 0x01, 0x02, 0x03, 0x04, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(hex(Sha256::Hash(ByteArray_constSlice(expected, sizeof expected))), hex(convenient.GetResult()));
}

TEST(HasherTest, FactoriesHandOutFreshHashersOfTheirAlgorithm)
{
    Sha256Factory sha256Factory;
    Sha1Factory sha1Factory;
    Md5Factory md5Factory;
    const ByteArray a = bytes("first"), b = bytes("second");

    // Each MakeHasher call must give its own state: feeding one must leave the other at the
    // empty-message digest.
    std::shared_ptr<Hasher> one = sha256Factory.MakeHasher();
    std::shared_ptr<Hasher> two = sha256Factory.MakeHasher();
    one->Process(a);
    EXPECT_EQ(hex(Sha256::Hash(ByteArray())), hex(two->GetResult()));
    EXPECT_EQ(hex(Sha256::Hash(a)), hex(one->GetResult()));

    EXPECT_EQ(hex(Sha256::Hash(a, b)), hex(sha256Factory.Hash(a, b)));
    EXPECT_EQ(hex(Sha1::Hash(a)), hex(sha1Factory.Hash(a)));
    EXPECT_EQ(hex(Md5::Hash(a, b)), hex(md5Factory.Hash(a, b)));
}

TEST(HasherTest, HmacSha256MatchesRfc4231AndOpenSslAroundTheBlockLength)
{
    // The first two checks use the published HMAC-SHA-256 cases: a 20-byte key of 0x0b over "Hi
    // There", and the key "Jefe".
    EXPECT_EQ("b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
              hex(Sha256::Hmac(ByteArray(20, 0x0b), bytes("Hi There"))));
    EXPECT_EQ("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
              hex(Sha256::Hmac(bytes("Jefe"), bytes("what do ya want for nothing?"))));

    const ByteArray data = bytes("message authenticated under keys of 0, 64 and 65 bytes");
    // SHA-256 blocks are 64 bytes, so the key lengths 0, 64 and 65 cover an empty key, a key that
    // exactly fills the block and one just beyond it; the key bytes are 0x41 for 64 and 0x42 for
    // 65.
    for (size_t keyLength : {0, 64, 65}) {
        const ByteArray key(keyLength, uint8_t(keyLength + 1));
        unsigned char expected[EVP_MAX_MD_SIZE];
        unsigned expectedLength = 0;
        // With length 0, OpenSSL reads no key bytes; the static byte only supplies a pointer when
        // the key is empty.
        static const unsigned char none = 0;
        HMAC(EVP_sha256(), keyLength ? key.data() : &none, int(keyLength), data.data(), data.size(), expected,
             &expectedLength);
        const ByteArray mac = Sha256::Hmac(key, data);
        EXPECT_EQ(32u, mac.size());
        EXPECT_EQ(ByteArray_constSlice(expected, expectedLength).toHex(false), hex(mac)) << "key " << keyLength;
    }
}

TEST(HasherTest, IdWithoutImplementationFailsInTheConstructor)
{
    // Each of these ids must throw a MapException with status MAP_INVALID_PARAMETER; ADD_FAILURE
    // is reached only if construction returns normally.
    for (unsigned id : {1u, 4u, 12u, 14u}) {
        try {
            TolvenarHasher hasher{HashMode(id)};
            ADD_FAILURE() << "id " << id << " was accepted";
        } catch (const MapException& e) {
            EXPECT_STREQ("start_hash failed", e.what());
            EXPECT_EQ(MAP_INVALID_PARAMETER, e.status());
        }
    }
}

} // namespace
