#include "ProtocolTestSupport.h"
#include "crypto/generator/RandomNumberGenerator.h"
#include "crypto/hashers/Sha1.h"
#include "crypto/hashers/Sha256.h"
#include "protocol/Srp.h"

#include <openssl/bn.h>
#include <openssl/sha.h>

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <stdexcept>

namespace {

using protocoltest::expectThrowWithText;
using protocoltest::hex;
using protocoltest::hexOf;

// Hands out queued byte strings first, then bytes of a seeded sequence.
class ScriptedRandom : public RandomNumberGenerator {
public:
    explicit ScriptedRandom(unsigned seed = 1)
        : sequence(seed)
    {
    }
    using RandomNumberGenerator::GenerateBytes;
    void GenerateBytes(ByteArray_Slice& out) override
    {
        if (!queued.empty()) {
            ASSERT_EQ(queued.front().size(), out.size());
            std::copy(queued.front().begin(), queued.front().end(), out.begin());
            queued.pop_front();
            return;
        }
        for (unsigned char& byte : out)
            byte = static_cast<unsigned char>(sequence());
    }
    std::deque<ByteArray> queued;

private:
    std::mt19937 sequence;
};

// RFC 5054, appendix B: the 1024-bit group, SHA-1, I = "alice", P = "password123".
const ByteArray kRfcN = hex(
    "EEAF0AB9 ADB38DD6 9C33F80A FA8FC5E8 60726187 75FF3C0B 9EA2314C 9C256576 D674DF74 96EA81D3 383B4813"
    "D692C6E0 E0D5D8E2 50B98BE4 8E495C1D 6089DAD1 5DC7D7B4 6154D6B6 CE8EF4AD 69B15D49 82559B29 7BCF1885 C529F566"
    "660E57EC 68EDBC3C 05726CC0 2FD4CBF4 976EAA9A FD5138FE 8376435B 9FC61D2F C0EB06E3");
const ByteArray kRfcSalt = hex("BEB25379 D1A8581E B5A72767 3A2441EE");
const ByteArray kRfcX = hex("94B7555A ABE9127C C58CCF49 93DB6CF8 4D16C124");
const ByteArray kRfcSecretA = hex("60975527 035CF2AD 1989806F 0407210B C81EDC04 E2762A56 AFD529DD DA2D4393");
const ByteArray kRfcSecretB = hex("E487CB59 D31AC550 471E81F0 0F6928E0 1DDA08E9 74A004F4 9E61F5D1 05284D20");
const ByteArray kRfcA = hex(
    "61D5E490 F6F1B795 47B0704C 436F523D D0E560F0 C64115BB 72557EC4 4352E890 3211C046 92272D8B 2D1A5358"
    "A2CF1B6E 0BFCF99F 921530EC 8E393561 79EAE45E 42BA92AE ACED8251 71E1E8B9 AF6D9C03 E1327F44 BE087EF0 6530E69F"
    "66615261 EEF54073 CA11CF58 58F0EDFD FE15EFEA B349EF5D 76988A36 72FAC47B 0769447B");
const ByteArray kRfcB = hex(
    "BD0C6151 2C692C0C B6D041FA 01BB152D 4916A1E7 7AF46AE1 05393011 BAF38964 DC46A067 0DD125B9 5A981652"
    "236F99D9 B681CBF8 7837EC99 6C6DA044 53728610 D0C6DDB5 8B318885 D7D82C7F 8DEB75CE 7BD4FBAA 37089E6F 9C6059F3"
    "88838E7A 00030B33 1EB76840 910440B1 B27AAEAE EB4012B7 D7665238 A8E3FB00 4B117B58");
const ByteArray kRfcU = hex("CE38B959 3487DA98 554ED47D 70A7AE5F 462EF019");
const ByteArray kRfcS = hex(
    "B0DC82BA BCF30674 AE450C02 87745E79 90A3381F 63B387AA F271A10D 233861E3 59B48220 F7C4693C 9AE12B0A"
    "6F67809F 0876E2D0 13800D6C 41BB59B6 D5979B5C 00A172B4 A2A5903A 0BDCAF8A 709585EB 2AFAFA8F 3499B200 210DCC1F"
    "10EB3394 3CD67FC8 8A2F39A4 BE5BEC4E C0A3212D C346D7E4 74B29EDE 8A469FFE CA686E5A");

// The RFC's password data: s || SHA1(I ":" P), so that x = SHA1(data).
ByteArray rfcPasswordData()
{
    ByteArray data(kRfcSalt);
    const ByteArray inner = Sha1::Hash(ByteArray(std::string("alice:password123")));
    data.append(inner.begin(), inner.end());
    return data;
}

TEST(Srp, StandardVersionReproducesRfc5054)
{
    ScriptedRandom random;
    Sha1Factory sha1;
    const Srp srp = Srp::StandardVersion(kRfcN, hex("02"), &random, &sha1);
    const ByteArray data = rfcPasswordData();
    EXPECT_EQ(hexOf(kRfcX), hexOf(srp.Hash(data).ToBytes()));
    EXPECT_EQ(hexOf(kRfcU), hexOf(srp.Hash(BigIntegerModN(kRfcA, kRfcN), BigIntegerModN(kRfcB, kRfcN)).ToBytes()));

    // B = k*v + g^b matches only with the RFC's k.
    random.queued.push_back(kRfcSecretB);
    ByteArray B;
    SecureByteArray S;
    srp.Step2(kRfcA, data, B, S);
    EXPECT_EQ(hexOf(kRfcB), hexOf(B));
    EXPECT_EQ(hexOf(kRfcS), hexOf(S));

    random.queued.push_back(kRfcSecretA);
    SecureByteArray a;
    ByteArray A;
    srp.Step1(a, A);
    EXPECT_EQ(hexOf(kRfcSecretA), hexOf(a));
    EXPECT_EQ(hexOf(kRfcA), hexOf(A));

    SecureByteArray userS;
    srp.Step3(kRfcSecretA, kRfcA, kRfcB, data, userS);
    EXPECT_EQ(hexOf(kRfcS), hexOf(userS));
}

TEST(Srp, StandardVersionRefusesAGeneratorLongerThanTheModulus)
{
    ScriptedRandom random;
    Sha1Factory sha1;
    expectThrowWithText<std::out_of_range>([&] { Srp::StandardVersion(hex("17"), hex("0002"), &random, &sha1); },
                                           "Data too long for padding");
}

// A 1025-bit modulus with its top bit in a byte of its own, as the protocol's modulus has; the SRP arithmetic
// here only needs N odd and g of high order, so a random odd number with the right length serves.
ByteArray protocolModulus()
{
    ByteArray n = hex("01");
    std::mt19937 sequence(7);
    for (int i = 0; i < 128; ++i)
        n.push_back(static_cast<unsigned char>(sequence()));
    n[n.size() - 1] |= 1;
    return n;
}

TEST(Srp, TorviVersionHashesTwosComplementForms)
{
    ScriptedRandom random;
    Sha256Factory sha256;
    ByteArray topBit = hex("C5");
    const ByteArray rest = protocolModulus();
    topBit.append(rest.begin() + 1, rest.end());

    ByteArray withSign = hex("00");
    withSign.append(topBit.begin(), topBit.end());
    const ByteArray expectedK = Sha256::Hash(withSign, hex("02"));

    // k is only visible through B = k*v + g^b: with the same b and data, both spellings of N give one B.
    ByteArray zeroPrefixed = hex("00");
    zeroPrefixed.append(topBit.begin(), topBit.end());
    const Srp plain = Srp::TorviVersion(topBit, hex("02"), &random, &sha256);
    const Srp prefixed = Srp::TorviVersion(zeroPrefixed, hex("02"), &random, &sha256);
    const Srp explicitK(topBit, hex("02"), expectedK, &random, &sha256, true);
    const ByteArray b(32, 0x42);
    ByteArray B1, B2, B3;
    SecureByteArray S1, S2, S3;
    random.queued = {b, b, b};
    plain.Step2(hex("05"), hex("AA"), B1, S1);
    prefixed.Step2(hex("05"), hex("AA"), B2, S2);
    explicitK.Step2(hex("05"), hex("AA"), B3, S3);
    EXPECT_EQ(hexOf(B3), hexOf(B1));
    EXPECT_EQ(hexOf(B3), hexOf(B2));
    EXPECT_EQ(hexOf(S3), hexOf(S1));
    // Outputs are in two's-complement form: a number with its top bit set gains a leading 00.
    for (const ByteArray* out : {static_cast<const ByteArray*>(&B1), static_cast<const ByteArray*>(&S1)}) {
        if (out->size() > 1 && (*out)[0] == 0)
            EXPECT_GE((*out)[1], 0x80);
        else
            EXPECT_LT((*out)[0], 0x80);
    }
}

TEST(Srp, Step2RefusesAZeroPublicValueAndAgreesWithTheUserSide)
{
    ScriptedRandom random(5);
    Sha256Factory sha256;
    const ByteArray n = protocolModulus();
    const Srp srp = Srp::TorviVersion(n, hex("02"), &random, &sha256);
    ByteArray B;
    SecureByteArray S;
    for (const ByteArray& zero : {hex("00"), ByteArray(), n}) {
        expectThrowWithText<std::out_of_range>([&] { srp.Step2(zero, hex("01"), B, S); },
                                               "A must not be equal to 0 mod N");
    }
    expectThrowWithText<std::out_of_range>([&] { srp.Step3(hex("01"), hex("02"), n, hex("01"), S); },
                                           "B must not be equal to 0 mod N");

    // N + 1 is taken as 1.
    BIGNUM* nPlusOne = BN_bin2bn(n.data(), int(n.size()), nullptr);
    BN_add_word(nPlusOne, 1);
    ByteArray nPlusOneBytes(size_t(BN_num_bytes(nPlusOne)), 0);
    BN_bn2bin(nPlusOne, nPlusOneBytes.data());
    BN_free(nPlusOne);
    ByteArray B1, B2;
    SecureByteArray S1, S2;
    random.queued = {ByteArray(32, 9), ByteArray(32, 9)};
    srp.Step2(nPlusOneBytes, hex("77"), B1, S1);
    srp.Step2(hex("01"), hex("77"), B2, S2);
    EXPECT_EQ(hexOf(B2), hexOf(B1));
    EXPECT_EQ(hexOf(S2), hexOf(S1));

    // Fresh b each time: the same A and data give different B and S, and the user's side reaches the same S.
    SecureByteArray a;
    ByteArray A;
    srp.Step1(a, A);
    ByteArray B3, B4;
    SecureByteArray S3, S4;
    srp.Step2(A, hex("0102"), B3, S3);
    srp.Step2(A, hex("0102"), B4, S4);
    EXPECT_NE(hexOf(B3), hexOf(B4));
    EXPECT_NE(hexOf(S3), hexOf(S4));
    SecureByteArray userS;
    srp.Step3(a, A, B3, hex("0102"), userS);
    EXPECT_EQ(hexOf(S3), hexOf(userS));
}

} // namespace
