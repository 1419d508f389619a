// DES and Triple DES against FIPS 81 and the NIST CAVP TDES known-answer files, OpenSSL, and the schedule
// properties the cipher modes rely on.
#include "crypto/ciphers/des.h"
#include "crypto/ciphers/des3.h"
#include "tests/crypto/cipher_support/CavpFile.h"
#include "tests/crypto/cipher_support/OpenSslCipher.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace ciphertest;

namespace {

using Schedule3 = uint32_t[kDes3ThreeKeyScheduleWords];

// Builds a fresh schedule for each call and encrypts exactly one 8-byte block.
std::vector<uint8_t> desEncrypt(const std::vector<uint8_t>& key, const std::vector<uint8_t>& block)
{
    uint32_t schedule[kDesScheduleWords];
    des_makekeys(schedule, key.data());
    std::vector<uint8_t> out(8);
    des_encrypt(schedule, block.data(), out.data());
    return out;
}

TEST(Des, Fips81EcbExample)
{
    // FIPS 81 appendix B: "Now is the time for all " under 0123456789ABCDEF.
    const auto key = fromHex("0123456789abcdef");
    // Three consecutive ECB blocks. Each is encrypted, compared, then decrypted in place back to
    // its plaintext.
    const std::vector<std::pair<std::string, std::string>> blocks = {
        {"4e6f772069732074", "3fa40e8a984d4815"},
        {"68652074696d6520", "6a271787ab8883f9"},
        {"666f7220616c6c20", "893d51ec4b563b53"},
    };
    uint32_t schedule[kDesScheduleWords];
    des_makekeys(schedule, key.data());
    for (const auto& [plain, cipher] : blocks) {
        uint8_t out[8];
        des_encrypt(schedule, fromHex(plain).data(), out);
        EXPECT_EQ(toHex(out, 8), cipher);
        des_decrypt(schedule, out, out);
        EXPECT_EQ(toHex(out, 8), plain);
    }
    // Pins the value des_ID returns.
    EXPECT_EQ(des_ID(), 200);
}

// The CAVP TDES files cover single DES too (their known-answer files use K1 = K2 = K3).
class TdesKnownAnswers : public testing::TestWithParam<const char*> {};

TEST_P(TdesKnownAnswers, EncryptAndDecrypt)
{
    ASSERT_FALSE(vectorDir().empty())
        << "python3-cryptography-vectors is missing: it is a required oracle (scripts/packages.txt)";
    int checked = 0;
    for (const CavpRecord& r : readCavpFile(std::string("ciphers/3DES/ECB/") + GetParam())) {
        // Known-answer files give one key "KEYs" for all three parts.
        const bool oneKey = r.has("KEYs");
        const auto k1 = r.bytes(oneKey ? "KEYs" : "KEY1");
        const auto k2 = oneKey ? k1 : r.bytes("KEY2");
        const auto k3 = oneKey ? k1 : r.bytes("KEY3");
        // Each part must be 8 bytes, making the 24-byte buffer the three-key builder reads.
        ASSERT_EQ(k1.size() + k2.size() + k3.size(), 24u);
        std::vector<uint8_t> key = k1;
        key.insert(key.end(), k2.begin(), k2.end());
        key.insert(key.end(), k3.begin(), k3.end());
        const bool encrypt = r.section == "ENCRYPT";
        const auto input = r.bytes(encrypt ? "PLAINTEXT" : "CIPHERTEXT");
        const auto expected = r.bytes(encrypt ? "CIPHERTEXT" : "PLAINTEXT");
        Schedule3 three;
        // Both builders read the same concatenated buffer. The two-key one uses only K1 and K2.
        des3_make3keys(three, key.data());
        uint32_t two[kDes3TwoKeyScheduleWords];
        des3_makekeys(two, key.data());
        // Two-key EDE reuses K1 as its third key, so its output is comparable only when K3 equals
        // K1.
        const bool twoKey = k1 == k3;
        // Assumes expected has the same length as input, since the two are compared at the same
        // offsets.
        for (size_t off = 0; off < input.size(); off += 8) {
            uint8_t out[8];
            (encrypt ? des3_encrypt3 : des3_decrypt3)(three, input.data() + off, out);
            ASSERT_EQ(toHex(out, 8), toHex(expected.data() + off, 8)) << GetParam() << " count " << r.values.at("COUNT");
            // Checks the two-key path on the same block.
            if (twoKey) {
                (encrypt ? des3_encrypt : des3_decrypt)(two, input.data() + off, out);
                ASSERT_EQ(toHex(out, 8), toHex(expected.data() + off, 8));
            }
            // With all three parts equal, encrypt-decrypt-encrypt under one key collapses to a
            // single DES pass, so plain DES must match too.
            if (k1 == k2 && k2 == k3) {
                uint32_t single[kDesScheduleWords];
                des_makekeys(single, k1.data());
                (encrypt ? des_encrypt : des_decrypt)(single, input.data() + off, out);
                ASSERT_EQ(toHex(out, 8), toHex(expected.data() + off, 8));
            }
        }
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Cavp, TdesKnownAnswers,
                         testing::Values("TECBinvperm.rsp", "TECBpermop.rsp", "TECBsubtab.rsp", "TECBvarkey.rsp",
                                         "TECBvartext.rsp", "TECBMMT1.rsp", "TECBMMT2.rsp", "TECBMMT3.rsp"));

TEST(Des, MatchesOpenSslOnRandomKeysAndBlocks)
{
    for (uint32_t seed = 1; seed <= 50; ++seed) {
        // One random 24-byte key. Each case uses its first 8, 16 or 24 bytes.
        const auto key = randomBytes(24, seed);
        const auto data = randomBytes(64, seed + 1000);
        // The three-key schedule is the largest, so it holds the output of all three builders.
        Schedule3 schedule;
        std::vector<uint8_t> ours(data.size());

        struct Case {
            const char* name;
            size_t keyLength;
            void (*make)(uint32_t*, const uint8_t*);
            void (*encrypt)(const uint32_t*, const uint8_t*, uint8_t*);
            void (*decrypt)(const uint32_t*, const uint8_t*, uint8_t*);
        };
        const Case cases[] = {
            {"DES-ECB", 8, des_makekeys, des_encrypt, des_decrypt},
            {"DES-EDE-ECB", 16, des3_makekeys, des3_encrypt, des3_decrypt},
            {"DES-EDE3-ECB", 24, des3_make3keys, des3_encrypt3, des3_decrypt3},
        };
        for (const Case& c : cases) {
            // Copies the prefix the case needs, for example 16 bytes for DES-EDE-ECB.
            const std::vector<uint8_t> k(key.begin(), key.begin() + long(c.keyLength));
            c.make(schedule, k.data());
            // ECB block by block over the 8 blocks of 64 bytes.
            for (size_t off = 0; off < data.size(); off += 8)
                c.encrypt(schedule, data.data() + off, ours.data() + off);
            ASSERT_EQ(toHex(ours), toHex(opensslCipher(c.name, true, k, {}, data))) << c.name;
            // Decrypts in place.
            for (size_t off = 0; off < data.size(); off += 8)
                c.decrypt(schedule, ours.data() + off, ours.data() + off); // in place
            ASSERT_EQ(toHex(ours), toHex(data)) << c.name;
        }
    }
}

TEST(Des, ParityBitsAreIgnored)
{
    // Flipping bit 0 of each byte touches only the DES parity bits, so both schedules must be
    // byte-for-byte identical.
    const auto key = fromHex("133457799bbcdff1");
    auto flipped = key;
    for (auto& b : flipped)
        b ^= 1;
    uint32_t a[kDesScheduleWords], b[kDesScheduleWords];
    des_makekeys(a, key.data());
    des_makekeys(b, flipped.data());
    EXPECT_EQ(0, std::memcmp(a, b, sizeof a));
    // Checks one known answer for this key, so the ignored bits do not hide a broken schedule.
    EXPECT_EQ(toHex(desEncrypt(key, fromHex("0123456789abcdef"))), "85e813540f0ab405");
}

// Holds only if every schedule word is built purely by selecting key bits. The test asserts it
// word by word over 20 random key pairs.
TEST(Des, ScheduleOfXoredKeysIsXorOfSchedules)
{
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        const auto a = randomBytes(8, seed), b = randomBytes(8, seed + 77);
        std::vector<uint8_t> x(8);
        for (int i = 0; i < 8; ++i)
            x[i] = a[i] ^ b[i];
        uint32_t sa[kDesScheduleWords], sb[kDesScheduleWords], sx[kDesScheduleWords];
        des_makekeys(sa, a.data());
        des_makekeys(sb, b.data());
        des_makekeys(sx, x.data());
        for (int i = 0; i < kDesScheduleWords; ++i)
            ASSERT_EQ(sx[i], sa[i] ^ sb[i]) << "seed " << seed << " word " << i;
    }
}

// Builds K|K for the two-key schedule, then extends the same buffer to K|K|K for the three-key
// one. Both must give the first FIPS 81 ciphertext block.
TEST(Des3, EqualKeyPartsEncryptLikeSingleDes)
{
    const auto k = fromHex("0123456789abcdef");
    std::vector<uint8_t> key = k;
    key.insert(key.end(), k.begin(), k.end());
    const auto block = fromHex("4e6f772069732074");
    uint32_t two[kDes3TwoKeyScheduleWords];
    Schedule3 three;
    des3_makekeys(two, key.data());
    // Runs after the two-key schedule is built, so that builder saw only the 16-byte form.
    key.insert(key.end(), k.begin(), k.end());
    des3_make3keys(three, key.data());
    uint8_t out2[8], out3[8];
    des3_encrypt(two, block.data(), out2);
    des3_encrypt3(three, block.data(), out3);
    EXPECT_EQ(toHex(out2, 8), "3fa40e8a984d4815");
    EXPECT_EQ(toHex(out3, 8), "3fa40e8a984d4815");
}

} // namespace
