/*
 * Checks the fingerprint library's own SHA-256, HMAC-SHA256, AES-256 and CBC-AES256 classes
 * against known test vectors and against OpenSSL. The tests feed input split across several
 * Process calls and ask for a shortened digest from Finalize. They also reuse an object after
 * Reset or Finalize, encrypt and decrypt blocks in place, and inspect the bytes the AES destructor
 * leaves behind.
 */
#include "protocol/pcfingerprint/cAES256.h"
#include "protocol/pcfingerprint/cCBC_AES256.h"
#include "protocol/pcfingerprint/cHMAC_SHA256.h"
#include "protocol/pcfingerprint/cSHA256.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <new>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Decodes pairs of hex digits. A trailing odd digit is dropped, and std::stoi throws on a pair
// with no valid hex digit.
Bytes fromHex(const std::string& hex)
{
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Non-constant repeatable bytes: byte i is (i*7+3) mod 256, e.g. 3, 10, 17 for the first three.
Bytes pattern(std::size_t length)
{
    Bytes data(length);
    for (std::size_t i = 0; i < length; ++i)
        data[i] = static_cast<unsigned char>(i * 7 + 3);
    return data;
}

Bytes opensslSha256(const Bytes& data)
{
    Bytes digest(32);
    SHA256(data.data(), data.size(), digest.data());
    return digest;
}

TEST(PcFpSha256, PublishedVectors)
{
    struct Case {
        std::string message;
        std::string digest;
    };
    // The empty message checks Finalize after a single Process call of length zero.
    const Case cases[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    };
    for (const Case& c : cases) {
        cSHA256 sha;
        sha.Process(reinterpret_cast<const unsigned char*>(c.message.data()), static_cast<unsigned int>(c.message.size()));
        Bytes digest(32);
        sha.Finalize(digest.data(), 32);
        EXPECT_EQ(digest, fromHex(c.digest)) << c.message;
    }
}

TEST(PcFpSha256, AnySplitOfAnyLengthAgreesWithOpenSsl)
{
    // 55/56, 63/64/65 and 119/120/128 straddle the points where the padding and 8-byte length
    // still fit in the last block or force one more.
    for (std::size_t length : {1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u}) {
        const Bytes data = pattern(length);
        // Splits include an empty first call (0) and an empty last call (length), so zero-length
        // Process calls are covered at either end.
        for (std::size_t split : {std::size_t(0), std::size_t(1), length / 2, length - 1, length}) {
            cSHA256 sha;
            sha.Process(data.data(), static_cast<unsigned int>(split));
            sha.Process(data.data() + split, static_cast<unsigned int>(length - split));
            Bytes digest(32);
            sha.Finalize(digest.data(), 32);
            EXPECT_EQ(digest, opensslSha256(data)) << "length " << length << " split " << split;
        }
    }
}

// Finalize with length 5 writes exactly five bytes; the 0xEE marker at out[5] shows nothing past
// them is touched. Reset then lets the same object hash again from scratch.
TEST(PcFpSha256, ShortFinalizeWritesLeadingBytesAndResetAllowsReuse)
{
    const Bytes data = pattern(100);
    cSHA256 sha;
    sha.Process(data.data(), 100);
    unsigned char out[32];
    std::fill(out, out + 32, 0xEE);
    sha.Finalize(out, 5);
    const Bytes expected = opensslSha256(data);
    EXPECT_EQ(Bytes(out, out + 5), Bytes(expected.begin(), expected.begin() + 5));
    EXPECT_EQ(out[5], 0xEE);

    sha.Reset();
    sha.Process(data.data(), 100);
    sha.Finalize(out, 32);
    EXPECT_EQ(Bytes(out, out + 32), expected);
}

// The key is set once, before the loop, so each later message passes only if Finalize leaves the
// object keyed for the next one.
TEST(PcFpHmacSha256, AgreesWithOpenSslAndRearmsAfterFinalize)
{
    const Bytes key = pattern(32);
    cHMAC_SHA256 hmac;
    hmac.KeySetup(key.data());
    for (std::size_t length : {0u, 3u, 64u, 200u}) {
        // Messages of 11, 14, 75 and 211 bytes, each fed in two halves to cross internal block
        // boundaries.
        const Bytes message = pattern(length + 11);
        hmac.Process(message.data(), static_cast<unsigned int>(message.size() / 2));
        hmac.Process(message.data() + message.size() / 2, static_cast<unsigned int>(message.size() - message.size() / 2));
        Bytes mac(32);
        hmac.Finalize(mac.data(), 32);

        Bytes expected(32);
        unsigned int expectedLength = 0;
        HMAC(EVP_sha256(), key.data(), 32, message.data(), message.size(), expected.data(), &expectedLength);
        EXPECT_EQ(mac, expected) << "message " << message.size();
    }
}

// FIPS 197, Appendix C.3.
TEST(PcFpAes256, FipsExampleBothWaysInPlace)
{
    const Bytes key = fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const Bytes plain = fromHex("00112233445566778899aabbccddeeff");
    const Bytes cipher = fromHex("8ea2b7ca516745bfeafc49904b496089");
    cAES256 aes;
    aes.KeySetup(key.data());
    Bytes block = plain;
    aes.EncryptBlock(block.data(), block.data());
    EXPECT_EQ(block, cipher);
    aes.DecryptBlock(block.data(), block.data());
    EXPECT_EQ(block, plain);
}

// The object is built in raw storage and destroyed by a direct destructor call, so its bytes can
// be read afterwards: every byte must be zero, not only the key schedule.
TEST(PcFpAes256, DestructorClearsRoundKeys)
{
    alignas(cAES256) unsigned char storage[sizeof(cAES256)];
    auto* aes = new (storage) cAES256;
    const Bytes key(32, 0xA5);
    aes->KeySetup(key.data());
    aes->~cAES256();
    EXPECT_EQ(Bytes(storage, storage + sizeof storage), Bytes(sizeof storage, 0));
}

// NIST SP 800-38A, F.2.5 and F.2.6 (CBC-AES256).
TEST(PcFpCbcAes256, NistVectorsAndUnchangedIv)
{
    // Four blocks are encrypted in place with a copy of the IV; the copy must be unchanged
    // afterwards, so Encrypt does not write its chaining state back into the IV buffer.
    const Bytes key = fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const Bytes iv = fromHex("000102030405060708090a0b0c0d0e0f");
    const Bytes plain = fromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                                "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    const Bytes cipher = fromHex("f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
                                 "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b");
    cCBC_AES256 cbc;
    cbc.KeySetup(key.data());
    Bytes ivCopy = iv;
    Bytes buffer = plain;
    cbc.Encrypt(ivCopy.data(), buffer.data(), buffer.data(), static_cast<int>(buffer.size()));
    EXPECT_EQ(buffer, cipher);
    EXPECT_EQ(ivCopy, iv);

    Bytes decrypted(cipher.size());
    // Decryption reads a const IV and cipher text and writes to a separate buffer, covering the
    // case where input and output do not overlap.
    cbc.Decrypt(iv.data(), cipher.data(), decrypted.data(), static_cast<int>(cipher.size()));
    EXPECT_EQ(decrypted, plain);
}

} // namespace
