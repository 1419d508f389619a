// RC2 against RFC 2268 and OpenSSL, its key-setup limits and the parameter-version tables.
#include "crypto/ciphers/rc2.h"
#include "tests/crypto/cipher_support/CavpFile.h"
#include "tests/crypto/cipher_support/OpenSslCipher.h"

#include <gtest/gtest.h>

using namespace ciphertest;

namespace {

TEST(Rc2, Rfc2268TestVectors)
{
    struct Vector {
        const char* key;
        int effectiveBits;
        const char* plain;
        const char* cipher;
    };
    // Key lengths range from 1 to 33 bytes and effective bit counts from 63 to 129, including a
    // case where the bit count exceeds the key's 64 bits.
    const Vector vectors[] = {
        {"0000000000000000", 63, "0000000000000000", "ebb773f993278eff"},
        {"ffffffffffffffff", 64, "ffffffffffffffff", "278b27e42e2f0d49"},
        {"3000000000000000", 64, "1000000000000001", "30649edf9be7d2c2"},
        {"88", 64, "0000000000000000", "61a8a244adacccf0"},
        {"88bca90e90875a", 64, "0000000000000000", "6ccf4308974c267f"},
        {"88bca90e90875a7f0f79c384627bafb2", 64, "0000000000000000", "1a807d272bbe5db1"},
        {"88bca90e90875a7f0f79c384627bafb2", 128, "0000000000000000", "2269552ab0f85ca6"},
        {"88bca90e90875a7f0f79c384627bafb216f80a6f85920584c42fceb0be255daf1e", 129, "0000000000000000", "5b78d3a43dfff1f1"},
    };
    for (const Vector& v : vectors) {
        const auto key = fromHex(v.key);
        uint32_t schedule[kRc2ScheduleWords];
        // A return value of 0 means the key setup was accepted.
        ASSERT_EQ(rc2_makekey(key.data(), int(key.size()), v.effectiveBits, schedule), 0);
        uint8_t block[8];
        rc2_do_encrypt(schedule, fromHex(v.plain).data(), block);
        EXPECT_EQ(toHex(block, 8), v.cipher) << v.key;
        rc2_do_decrypt(schedule, block, block);
        EXPECT_EQ(toHex(block, 8), v.plain);

        // The word interface holds R[0] + 65536 R[1], R[2] + 65536 R[3], each R least significant byte first.
        const auto plain = fromHex(v.plain);
        // Packs bytes little-endian: 00 11 22 33 becomes 0x33221100.
        uint32_t words[2] = {uint32_t(plain[0] | plain[1] << 8 | plain[2] << 16 | plain[3] << 24),
                             uint32_t(plain[4] | plain[5] << 8 | plain[6] << 16 | plain[7] << 24)};
        rc2_encrypt(words, schedule);
        const auto cipher = fromHex(v.cipher);
        EXPECT_EQ(words[0], uint32_t(cipher[0] | cipher[1] << 8 | cipher[2] << 16 | cipher[3] << 24));
        EXPECT_EQ(words[1], uint32_t(cipher[4] | cipher[5] << 8 | cipher[6] << 16 | cipher[7] << 24));
        rc2_decrypt(words, schedule);
        // Only the first word is re-checked after decryption.
        EXPECT_EQ(words[0], uint32_t(plain[0] | plain[1] << 8 | plain[2] << 16 | plain[3] << 24));
    }
}

TEST(Rc2, MatchesOpenSslAcrossKeyLengthsAndEffectiveBits)
{
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        // Length runs from 1 to 128 bytes and bits from 1 to 1024; for seed 1, 37 % 128 + 1 = 38
        // bytes and 101 % 1024 + 1 = 102 bits.
        const size_t keyLength = 1 + seed * 37 % 128;
        const int effectiveBits = int(1 + seed * 101 % 1024);
        const auto key = randomBytes(keyLength, seed);
        const auto data = randomBytes(40, seed + 9);
        uint32_t schedule[kRc2ScheduleWords];
        ASSERT_EQ(rc2_makekey(key.data(), int(keyLength), effectiveBits, schedule), 0);
        std::vector<uint8_t> ours(data.size());
        for (size_t off = 0; off < data.size(); off += 8)
            rc2_do_encrypt(schedule, data.data() + off, ours.data() + off);
        // OpenSSL receives the same effective bit count through its RC2 key-bits parameter.
        ASSERT_EQ(toHex(ours), toHex(opensslCipher("RC2-ECB", true, key, {}, data, effectiveBits)))
            << "key length " << keyLength << " bits " << effectiveBits;
    }
}

TEST(Rc2, KeySetupLimits)
{
    // 129 bytes, so the refused length of 129 still reads inside the buffer.
    const auto key = randomBytes(129, 1);
    uint32_t schedule[kRc2ScheduleWords];
    // The corner values of 1 and 128 bytes and 1 and 1024 bits are all accepted.
    for (int length : {1, 128})
        for (int bits : {1, 1024})
            EXPECT_EQ(rc2_makekey(key.data(), length, bits, schedule), 0) << length << " " << bits;
    for (const auto& [length, bits] : std::vector<std::pair<int, int>>{{0, 64}, {129, 64}, {8, 0}, {8, 1025}, {-1, 64}}) {
        // A sentinel fill shows whether a refused call wrote anything.
        std::fill(std::begin(schedule), std::end(schedule), 0xA5A5A5A5u);
        EXPECT_EQ(rc2_makekey(key.data(), length, bits, schedule), 1) << length << " " << bits;
        // Each refused case (zero, 129 or negative length; 0 or 1025 bits) must return 1 and leave
        // every word untouched.
        for (uint32_t word : schedule)
            ASSERT_EQ(word, 0xA5A5A5A5u) << "written on refusal";
    }
}

TEST(Rc2, ParameterVersionTables)
{
    // Pins ekb2version at a few points. The loop below then requires version2ekb to undo it for
    // every value from 0 to 255.
    EXPECT_EQ(ekb2version(40), 160u);
    EXPECT_EQ(ekb2version(56), 52u);
    EXPECT_EQ(ekb2version(64), 120u);
    EXPECT_EQ(ekb2version(128), 58u);
    EXPECT_EQ(ekb2version(256), 256u);
    EXPECT_EQ(version2ekb(1000), 1000u);
    for (uint32_t n = 0; n < 256; ++n)
        ASSERT_EQ(version2ekb(ekb2version(n)), n);
}

} // namespace
