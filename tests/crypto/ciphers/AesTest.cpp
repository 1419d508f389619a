// AES against FIPS 197, the NIST CAVP AESAVS files and OpenSSL, on the portable path and on the processor's
// AES instructions.
#include "crypto/ciphers/aes.h"
#include "tests/crypto/cipher_support/CavpFile.h"
#include "tests/crypto/cipher_support/OpenSslCipher.h"
#include "tests/crypto/ciphers/AesPaths.h"

#include <gtest/gtest.h>

using namespace ciphertest;

namespace {

using BlockFunction = void (*)(const uint32_t*, const uint8_t*, uint8_t*);
using KeyFunction = void (*)(uint32_t*, const uint8_t*);

// Each row binds one key length to its schedule builders, its block functions and the matching
// OpenSSL ECB name.
struct AesSize {
    int keyBytes;
    KeyFunction makeEncrypt, makeDecrypt;
    BlockFunction encrypt, decrypt;
    const char* openSslEcb;
};

const AesSize kSizes[] = {
    {16, aes_makekeys_encrypt_128, aes_makekeys_decrypt_128, aes_encrypt_128, aes_decrypt_128, "AES-128-ECB"},
    {24, aes_makekeys_encrypt_192, aes_makekeys_decrypt_192, aes_encrypt_192, aes_decrypt_192, "AES-192-ECB"},
    {32, aes_makekeys_encrypt_256, aes_makekeys_decrypt_256, aes_encrypt_256, aes_decrypt_256, "AES-256-ECB"},
};

// After reporting an unknown size it returns the 128-bit row, so the caller keeps running on valid
// function pointers.
const AesSize& sizeFor(size_t keyBytes)
{
    for (const AesSize& s : kSizes)
        if (size_t(s.keyBytes) == keyBytes)
            return s;
    ADD_FAILURE() << "key size " << keyBytes;
    return kSizes[0];
}

class AesBlock : public OnBothAesPaths {};

TEST_P(AesBlock, Fips197AppendixC)
{
    const auto plain = fromHex("00112233445566778899aabbccddeeff");
    const std::pair<const char*, const char*> vectors[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
    };
    for (const auto& [keyHex, cipherHex] : vectors) {
        const auto key = fromHex(keyHex);
        const AesSize& size = sizeFor(key.size());
        // Holds 60 words, which is 4 × (14 + 1) for AES-256, the largest schedule, so one buffer
        // fits every size.
        uint32_t enc[60], dec[60];
        size.makeEncrypt(enc, key.data());
        size.makeDecrypt(dec, key.data());
        uint8_t block[16];
        size.encrypt(enc, plain.data(), block);
        EXPECT_EQ(toHex(block, 16), cipherHex);
        // Decrypting in place checks that output may alias input.
        size.decrypt(dec, block, block); // in place
        EXPECT_EQ(toHex(block, 16), toHex(plain));
    }
}

TEST_P(AesBlock, Fips197KeyExpansionWords)
{
    // FIPS 197 appendix A.1 and A.3: the byte order of the schedule words is part of the interface.
    uint32_t schedule[60];
    aes_makekeys_encrypt_128(schedule, fromHex("2b7e151628aed2a6abf7158809cf4f3c").data());
    // Schedule words are big-endian in key order: key bytes 2b 7e 15 16 give word 0x2b7e1516.
    EXPECT_EQ(schedule[0], 0x2b7e1516u);
    EXPECT_EQ(schedule[4], 0xa0fafe17u);
    // Index 43 is the last word of the 44-word 128-bit schedule; index 59 is the last of the
    // 60-word 256-bit one.
    EXPECT_EQ(schedule[43], 0xb6630ca6u);
    aes_makekeys_encrypt_256(
        schedule, fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4").data());
    EXPECT_EQ(schedule[8], 0x9ba35411u);
    EXPECT_EQ(schedule[59], 0x706c631eu);
}

TEST_P(AesBlock, CavpKnownAnswerFiles)
{
    ASSERT_FALSE(vectorDir().empty())
        << "python3-cryptography-vectors is missing: it is a required oracle (scripts/packages.txt)";
    for (const char* kind : {"GFSbox", "KeySbox", "VarKey", "VarTxt", "MMT"}) {
        for (int bits : {128, 192, 256}) {
            // For example, kind "GFSbox" with 128 bits gives "ciphers/AES/ECB/ECBGFSbox128.rsp".
            const std::string file = "ciphers/AES/ECB/ECB" + std::string(kind) + std::to_string(bits) + ".rsp";
            const auto records = readCavpFile(file);
            ASSERT_FALSE(records.empty()) << file;
            for (const CavpRecord& r : records) {
                const auto key = r.bytes("KEY");
                const AesSize& size = sizeFor(key.size());
                // Any section other than ENCRYPT is taken as a decryption record.
                const bool encrypt = r.section == "ENCRYPT";
                const auto input = r.bytes(encrypt ? "PLAINTEXT" : "CIPHERTEXT");
                const auto expected = r.bytes(encrypt ? "CIPHERTEXT" : "PLAINTEXT");
                uint32_t schedule[60];
                (encrypt ? size.makeEncrypt : size.makeDecrypt)(schedule, key.data());
                std::vector<uint8_t> out(input.size());
                // MMT records hold several blocks, processed one 16-byte block at a time as ECB.
                for (size_t off = 0; off < input.size(); off += 16)
                    (encrypt ? size.encrypt : size.decrypt)(schedule, input.data() + off, out.data() + off);
                // values.at throws if a record has no COUNT, which gtest reports as a failure.
                ASSERT_EQ(toHex(out), toHex(expected)) << file << " count " << r.values.at("COUNT");
            }
        }
    }
}

TEST_P(AesBlock, MatchesOpenSslOnRandomKeysAndBlocks)
{
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        for (const AesSize& size : kSizes) {
            const auto key = randomBytes(size_t(size.keyBytes), seed);
            // Uses a different seed from the key so key and data differ: 9 blocks of 144 bytes in
            // all.
            const auto data = randomBytes(16 * 9, seed + 500);
            uint32_t enc[60], dec[60];
            size.makeEncrypt(enc, key.data());
            size.makeDecrypt(dec, key.data());
            std::vector<uint8_t> ours(data.size());
            for (size_t off = 0; off < data.size(); off += 16)
                size.encrypt(enc, data.data() + off, ours.data() + off);
            // ECB takes no IV, hence the empty vector.
            ASSERT_EQ(toHex(ours), toHex(opensslCipher(size.openSslEcb, true, key, {}, data)));
            for (size_t off = 0; off < data.size(); off += 16)
                size.decrypt(dec, ours.data() + off, ours.data() + off);
            ASSERT_EQ(toHex(ours), toHex(data));
        }
    }
}

INSTANTIATE_ON_BOTH_AES_PATHS(AesBlock);

} // namespace
