// RSA encodings against OpenSSL: our blocks, moved through raw RSA, are accepted by OpenSSL's own PSS, PKCS#1
// v1.5 and OAEP, and OpenSSL's blocks are accepted by our decoders; then the boundaries and refusals.
#include <gtest/gtest.h>

#include <openssl/rand.h>
#include <openssl/sha.h>

#include "OpenSslRsa.h"
#include "TokenFixture.h"
#include "crypto/hashes/HashMechanism.h"
#include "pkcs11/framework/P11RsaPadding.h"

namespace {

using testp11::Bytes;
using testp11::OpenSslRsa;

// A single 2048-bit key is built on first use and shared by every test, because generating the key
// is slow.
const OpenSslRsa& key2048()
{
    static const OpenSslRsa key(2048);
    return key;
}

Bytes randomBytes(size_t n)
{
    Bytes bytes(n);
    RAND_bytes(bytes.data(), static_cast<int>(n));
    return bytes;
}

Bytes hashOf(unsigned id, const Bytes& data)
{
    // The output is sized by the digest length of the hash id.
    Bytes out(hash_digestLength(id));
    hash_mes(id, 0, data.data(), static_cast<uint32_t>(data.size()), out.data());
    return out;
}

class RsaPadding : public testp11::TokenFixture {
protected:
    void SetUp() override
    {
        TokenFixture::SetUp();
        session = open();
    }
    // Uses the two-call pattern: a null output first asks for the block length, then the second
    // call fills the block. The expected result applies only to the second call.
    Bytes pssEncode(const Bytes& hash, CK_ULONG emBits, unsigned hashId, unsigned mgfId, CK_ULONG salt,
                    CK_RV expected = CKR_OK)
    {
        CK_ULONG length = 0;
        EXPECT_EQ(EMSA_PSS_ENCODE(hash.data(), hash.size(), nullptr, &length, emBits, hashId, mgfId, salt, session),
                  CKR_OK);
        Bytes block(length);
        EXPECT_EQ(EMSA_PSS_ENCODE(hash.data(), hash.size(), block.data(), &length, emBits, hashId, mgfId, salt,
                                  session),
                  expected);
        return block;
    }
    P11Session* session = nullptr;
};

// Zero maps to CKR_OK. 0x104 is the bitwise OR of two values that map on their own, and like 0x20
// it falls back to CKR_GENERAL_ERROR.
TEST(RsaStatusMap, MapsTheLibraryStatuses)
{
    EXPECT_EQ(maperror2p11error(0), CKR_OK);
    EXPECT_EQ(maperror2p11error(0x4), CKR_HOST_MEMORY);
    EXPECT_EQ(maperror2p11error(0x100), CKR_SIGNATURE_INVALID);
    EXPECT_EQ(maperror2p11error(0x2000), CKR_DEVICE_ERROR);
    EXPECT_EQ(maperror2p11error(0x20), CKR_GENERAL_ERROR);
    EXPECT_EQ(maperror2p11error(0x104), CKR_GENERAL_ERROR);
}

// RFC 8017 B.2.1: MGF1-SHA1 of "foo" to 3 bytes is 1a c9 07; of "bar" to 5 bytes bc 0c 65 5e 01.
TEST(RsaMgf1, KnownMasksAndEveryLengthMatchTheConcatenatedHashes)
{
    CK_BYTE mask[50];
    ASSERT_EQ(MGF1_SHA1(reinterpret_cast<const CK_BYTE*>("foo"), 3, mask, 3), CKR_OK);
    EXPECT_EQ(Bytes(mask, mask + 3), (Bytes{0x1a, 0xc9, 0x07}));
    // Asks for 50 bytes but checks only the first 5. MGF1 output is a prefix of the concatenated
    // hashes, so the 5-byte vector holds for any longer request.
    ASSERT_EQ(MGF1_SHA1(reinterpret_cast<const CK_BYTE*>("bar"), 3, mask, 50), CKR_OK);
    EXPECT_EQ(Bytes(mask, mask + 5), (Bytes{0xbc, 0x0c, 0x65, 0x5e, 0x01}));
    const Bytes seed = randomBytes(7);
    CK_BYTE full[96];
    ASSERT_EQ(MGF1(HASH_SHA256, seed.data(), seed.size(), full, sizeof full), CKR_OK);
    // With SHA-256's 32-byte output, lengths 31, 32 and 33 fall on either side of the first hash
    // boundary, and 95 ends inside the third hash. Each output must be a prefix of the 96-byte
    // one.
    for (CK_ULONG length : {1, 31, 32, 33, 95}) {
        CK_BYTE part[96];
        ASSERT_EQ(MGF1(HASH_SHA256, seed.data(), seed.size(), part, length), CKR_OK);
        EXPECT_EQ(Bytes(part, part + length), Bytes(full, full + length)) << length;
    }
    // A zero length with a null output is accepted.
    EXPECT_EQ(MGF1(HASH_SHA256, seed.data(), seed.size(), nullptr, 0), CKR_OK);
}

TEST_F(RsaPadding, PssBlocksVerifyWithOpenSslAndOpenSslSignaturesVerifyHere)
{
    const OpenSslRsa& key = key2048();
    struct Case {
        unsigned hashId, mgfId;
        const EVP_MD* md;
        const EVP_MD* mgf;
        CK_ULONG salt;
    };
    // The cases mix the message hash with a different MGF hash, and include a zero salt and salts
    // equal to or larger than the hash length.
    const Case cases[] = {
        {HASH_SHA256, HASH_SHA256, EVP_sha256(), EVP_sha256(), 32},
        {HASH_SHA1, HASH_SHA1, EVP_sha1(), EVP_sha1(), 20},
        {HASH_SHA384, HASH_SHA1, EVP_sha384(), EVP_sha1(), 0},
        {HASH_SHA512, HASH_SHA256, EVP_sha512(), EVP_sha256(), 64},
    };
    for (const Case& c : cases) {
        const Bytes hash = hashOf(c.hashId, randomBytes(40));
        // emBits 2047 is the modulus size minus one for a 2048-bit key, so the block is 256 bytes
        // long and its top bit must be clear.
        const Bytes block = pssEncode(hash, 2047, c.hashId, c.mgfId, c.salt);
        ASSERT_EQ(block.size(), 256u);
        EXPECT_EQ(block[0] & 0x80, 0);
        EXPECT_EQ(block.back(), 0xBC);
        // The raw private operation turns our encoded block into a signature that OpenSSL's own
        // PSS verification must accept.
        EXPECT_TRUE(key.verifyPss(hash, key.rawPrivate(block), c.md, c.mgf, static_cast<int>(c.salt)))
            << c.hashId << " salt " << c.salt;

        // The raw public operation on OpenSSL's signature recovers its encoded block for our
        // verifier.
        const Bytes theirs = key.rawPublic(key.signPss(hash, c.md, c.mgf, static_cast<int>(c.salt)));
        EXPECT_EQ(EMSA_PSS_VERIFY(hash.data(), hash.size(), theirs.data(), theirs.size(), 2047, c.hashId, c.mgfId,
                                  c.salt),
                  CKR_OK);
        Bytes other = hash;
        // Flipping one bit of the hash must make the same block fail.
        other[0] ^= 1;
        EXPECT_EQ(EMSA_PSS_VERIFY(other.data(), other.size(), theirs.data(), theirs.size(), 2047, c.hashId,
                                  c.mgfId, c.salt),
                  CKR_SIGNATURE_INVALID);
    }
}

TEST_F(RsaPadding, PssBoundariesAndRefusals)
{
    const Bytes hash = hashOf(HASH_SHA256, {1, 2, 3});
    // emBits a multiple of 8: no bit is cleared, and the block still verifies here.
    const Bytes whole = pssEncode(hash, 1024, HASH_SHA256, HASH_SHA256, 20);
    EXPECT_EQ(whole.size(), 128u);
    EXPECT_EQ(EMSA_PSS_VERIFY(hash.data(), 32, whole.data(), 128, 1024, HASH_SHA256, HASH_SHA256, 20), CKR_OK);

    const Bytes block = pssEncode(hash, 2047, HASH_SHA256, HASH_SHA256, 20);
    Bytes topBit = block;
    // A set bit above emBits must be refused even though the rest of the block is intact.
    topBit[0] |= 0x80;
    EXPECT_EQ(EMSA_PSS_VERIFY(hash.data(), 32, topBit.data(), 256, 2047, HASH_SHA256, HASH_SHA256, 20),
              CKR_SIGNATURE_INVALID);
    // A block one byte shorter than emBits needs is a length error, not a bad signature.
    EXPECT_EQ(EMSA_PSS_VERIFY(hash.data(), 32, block.data(), 255, 2047, HASH_SHA256, HASH_SHA256, 20),
              CKR_DATA_LEN_RANGE);
    // A salt length other than the one used to encode fails as an invalid signature.
    EXPECT_EQ(EMSA_PSS_VERIFY(hash.data(), 32, block.data(), 256, 2047, HASH_SHA256, HASH_SHA256, 21),
              CKR_SIGNATURE_INVALID);
    EXPECT_EQ(EMSA_PSS_VERIFY(hash.data(), 32, block.data(), 256, 2047, 99, HASH_SHA256, 20),
              CKR_MECHANISM_INVALID);

    CK_BYTE out[256];
    // A 255-byte capacity is below the 256 bytes needed, so the call is refused and writes the
    // needed length back.
    CK_ULONG length = 255;
    EXPECT_EQ(EMSA_PSS_ENCODE(hash.data(), 32, out, &length, 2047, HASH_SHA256, HASH_SHA256, 20, session),
              CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 256u);
    // 31 bytes is not a SHA-256 digest length.
    EXPECT_EQ(EMSA_PSS_ENCODE(hash.data(), 31, out, &length, 2047, HASH_SHA256, HASH_SHA256, 20, session),
              CKR_DATA_LEN_RANGE);
    // 8 (hLen + sLen + 1) must stay below emBits: 32 + 222 + 1 = 255 bytes = 2040 bits < 2047; one more is not.
    EXPECT_EQ(EMSA_PSS_ENCODE(hash.data(), 32, out, &length, 2047, HASH_SHA256, HASH_SHA256, 222, session), CKR_OK);
    EXPECT_EQ(EMSA_PSS_ENCODE(hash.data(), 32, out, &length, 2047, HASH_SHA256, HASH_SHA256, 223, session),
              CKR_DATA_LEN_RANGE);
    // The largest possible salt length must be refused instead of wrapping around in the size sum.
    EXPECT_EQ(EMSA_PSS_ENCODE(hash.data(), 32, out, &length, 2047, HASH_SHA256, HASH_SHA256, ~0UL, session),
              CKR_DATA_LEN_RANGE);
    EXPECT_EQ(EMSA_PSS_ENCODE(hash.data(), 32, out, &length, 2047, 99, HASH_SHA256, 20, session),
              CKR_MECHANISM_INVALID);
}

TEST_F(RsaPadding, Pkcs1BlocksMeetOpenSsl)
{
    const OpenSslRsa& key = key2048();
    const Bytes message = randomBytes(100);
    // Theirs, decrypted raw, unpadded here.
    const Bytes block = key.rawPrivate(key.encryptPkcs1(message));
    CK_ULONG length = 0;
    // A null output asks only for the data length.
    ASSERT_EQ(pkcs11_unpad_pkcs1_block(2, block.data(), block.size(), nullptr, &length), 0);
    Bytes out(length);
    ASSERT_EQ(pkcs11_unpad_pkcs1_block(2, block.data(), block.size(), out.data(), &length), 0);
    EXPECT_EQ(out, message);
    // Ours, encrypted raw, decrypted by OpenSSL.
    Bytes padded(256);
    // The session supplies the random non-zero filler that type 2 needs.
    ASSERT_EQ(pkcs11_pad_pkcs1_block(2, padded.data(), 256, message.data(), message.size(), session), 0);
    EXPECT_EQ(key.decryptPkcs1(key.rawPublic(padded)), message);
}

TEST_F(RsaPadding, Pkcs1PaddingBoundaries)
{
    const Bytes data = {0xAA, 0xBB};
    CK_BYTE block[300];
    // Five bytes is the smallest type-1 block for 2 data bytes: 00 01, no filler, the 00
    // separator, then the data. Four bytes is refused.
    ASSERT_EQ(pkcs11_pad_pkcs1_block(1, block, 5, data.data(), 2, nullptr), 0);
    EXPECT_EQ(Bytes(block, block + 5), (Bytes{0x00, 0x01, 0x00, 0xAA, 0xBB}));
    EXPECT_EQ(pkcs11_pad_pkcs1_block(1, block, 4, data.data(), 2, nullptr), -1);
    // Type 3 is refused.
    EXPECT_EQ(pkcs11_pad_pkcs1_block(3, block, 20, data.data(), 2, nullptr), -1);
    ASSERT_EQ(pkcs11_pad_pkcs1_block(1, block, 20, data.data(), 2, nullptr), 0);
    // A 20-byte block holds 20 - 2 - 1 - 2 = 15 filler bytes of 0xFF at offsets 2 to 16. Type 1
    // needs no randomness, so no session is passed.
    EXPECT_EQ(Bytes(block + 2, block + 17), Bytes(15, 0xFF));
    // Empty data may come as a null pointer (an empty vector's data()).
    ASSERT_EQ(pkcs11_pad_pkcs1_block(1, block, 11, nullptr, 0, nullptr), 0);
    // 11 bytes with no data gives 8 filler bytes at offsets 2 to 9 and the separator as the last
    // byte.
    EXPECT_EQ(block[10], 0);

    // Type-2 filler never holds a zero byte (a long block shows it).
    ASSERT_EQ(pkcs11_pad_pkcs1_block(2, block, 300, data.data(), 2, session), 0);
    EXPECT_EQ(block[1], 2);
    // 300 bytes minus the header, separator and 2 data bytes leaves 295 filler bytes at offsets 2
    // to 296, so the separator is at 297.
    for (int i = 2; i < 297; ++i)
        ASSERT_NE(block[i], 0) << i;
    EXPECT_EQ(block[297], 0);
}

TEST(RsaPkcs1Unpad, AcceptsAndRefuses)
{
    struct Case {
        int type;
        Bytes block;
        int result;
        Bytes data;
    };
    auto type2 = [&](size_t filler, Bytes data) {
        Bytes b = {0x00, 0x02};
        b.insert(b.end(), filler, 0x33);
        b.push_back(0x00);
        b.insert(b.end(), data.begin(), data.end());
        return b;
    };
    // Type-0 cases show leading zero bytes stripped up to the first non-zero byte, with later
    // zeros kept, and an all-zero block refused. Type-2 cases show that at least eight filler
    // bytes are required.
    const Case cases[] = {
        {1, {0x00, 0x01, 0x00, 0x41}, 0, {0x41}},                 // empty filler
        {1, {0x00, 0x01, 0xFF, 0xFF, 0x00, 0x41, 0x42}, 0, {0x41, 0x42}},
        {1, {0x00, 0x01, 0xFF, 0xFF}, -1, {}},                    // no separator
        {1, {0x00, 0x02, 0xFF, 0x00, 0x41}, -1, {}},              // other type
        {1, {0x01, 0x01, 0xFF, 0x00, 0x41}, -1, {}},              // first byte not zero
        {1, {0x00, 0x01}, -1, {}},                                // too short
        {0, {0x00, 0x00, 0x00, 0x00, 0x07, 0x08}, 0, {0x07, 0x08}},
        {0, {0x00, 0x00, 0x05, 0x00}, 0, {0x05, 0x00}},
        {0, {0x00, 0x00, 0x00, 0x00}, -1, {}},
        {2, type2(8, {0x41, 0x42}), 0, {0x41, 0x42}},
        {2, type2(8, {}), 0, {}},
        {2, type2(7, {0x41, 0x42}), -1, {}},                      // decryption needs eight filler bytes
        {2, type2(0, {0x41, 0x42}), -1, {}},
        {2, {0x00, 0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, -1, {}}, // no separator
        {2, {0x00, 0x01, 1, 2, 3, 4, 5, 6, 7, 8, 0, 1}, -1, {}},      // type 1 where 2 is expected
        {3, {0x00, 0x03, 0x00, 0x41}, -1, {}},
    };
    for (const Case& c : cases) {
        CK_BYTE out[64];
        CK_ULONG length = sizeof out;
        // length starts as the 64-byte capacity and on success becomes the data length.
        EXPECT_EQ(pkcs11_unpad_pkcs1_block(c.type, c.block.data(), c.block.size(), out, &length), c.result)
            << "type " << c.type << " size " << c.block.size();
        if (c.result == 0) {
            EXPECT_EQ(Bytes(out, out + length), c.data);
        }
    }
    // A short output is refused and keeps its length.
    const Bytes block = type2(8, {1, 2, 3});
    CK_BYTE out[2];
    CK_ULONG length = 2;
    // Unlike the OAEP decoder, this refusal leaves the length as it was instead of reporting the
    // size needed.
    EXPECT_EQ(pkcs11_unpad_pkcs1_block(2, block.data(), block.size(), out, &length), -1);
    EXPECT_EQ(length, 2u);
}

TEST(RsaOaep, BlocksMeetOpenSslBothWays)
{
    const OpenSslRsa& key = key2048();
    testp11::SeededGenerator generator;
    for (const Bytes& label : {Bytes{}, Bytes{'l', 'a', 'b'}}) {
        const Bytes message = randomBytes(60);
        const Bytes block = key.rawPrivate(key.encryptOaep(message, label));
        ASSERT_EQ(block.size(), 256u);
        EXPECT_EQ(block[0], 0);
        CK_BYTE out[256];
        CK_ULONG length = sizeof out;
        // The OAEP decoder takes the block without its leading zero byte: 255 bytes for a 256-byte
        // modulus.
        ASSERT_EQ(OAEP_DECODE_SHA1_SHA1(block.data() + 1, 255, label.data(), label.size(), out, &length), 0);
        EXPECT_EQ(Bytes(out, out + length), message);
        const Bytes otherLabel = {'x'};
        // A different label gives a different label hash, so decoding fails.
        EXPECT_EQ(OAEP_DECODE_SHA1_SHA1(block.data() + 1, 255, otherLabel.data(), 1, out, &length), -1);

        Bytes ours(256, 0);
        // Our encoding fills bytes 1 to 255 and leaves byte 0 zero, using a seeded generator for
        // the seed.
        ASSERT_EQ(OAEP_ENCODE_SHA1_SHA1(message.data(), message.size(), label.data(), label.size(), ours.data() + 1,
                                        255, &generator.state),
                  0);
        EXPECT_EQ(key.decryptOaep(key.rawPublic(ours), label), message);
    }
}

TEST(RsaOaep, Boundaries)
{
    testp11::SeededGenerator generator;
    const Bytes message(20, 0x5A);
    Bytes block(61);
    // block length = message length + 41: no zero bytes between the label hash and 0x01.
    ASSERT_EQ(OAEP_ENCODE_SHA1_SHA1(message.data(), 20, nullptr, 0, block.data(), 61, &generator.state), 0);
    CK_ULONG length = 0;
    // A null output asks only for the message length.
    ASSERT_EQ(OAEP_DECODE_SHA1_SHA1(block.data(), 61, nullptr, 0, nullptr, &length), 0);
    EXPECT_EQ(length, 20u);
    CK_BYTE shortOut[19];
    length = sizeof shortOut;
    // The refusal writes back the 20 bytes needed.
    EXPECT_EQ(OAEP_DECODE_SHA1_SHA1(block.data(), 61, nullptr, 0, shortOut, &length), -1);
    EXPECT_EQ(length, 20u);
    // 60 bytes is one short of the 61 that a 20-byte message needs.
    EXPECT_NE(OAEP_ENCODE_SHA1_SHA1(message.data(), 20, nullptr, 0, block.data(), 60, &generator.state), 0);

    CK_BYTE out[64];
    length = sizeof out;
    // 40 bytes is below the 2 * 20 + 1 = 41 that the seed, label hash and 0x01 need, so decoding
    // is refused.
    EXPECT_EQ(OAEP_DECODE_SHA1_SHA1(block.data(), 40, nullptr, 0, out, &length), -1);
    Bytes damaged = block;
    damaged[30] ^= 1; // inside maskedDB: the label hash no longer matches
    EXPECT_EQ(OAEP_DECODE_SHA1_SHA1(damaged.data(), 61, nullptr, 0, out, &length), -1);

    // An empty message may come as a null pointer.
    ASSERT_EQ(OAEP_ENCODE_SHA1_SHA1(nullptr, 0, nullptr, 0, block.data(), 61, &generator.state), 0);
    length = 0;
    ASSERT_EQ(OAEP_DECODE_SHA1_SHA1(block.data(), 61, nullptr, 0, nullptr, &length), 0);
    EXPECT_EQ(length, 0u);
}

} // namespace
