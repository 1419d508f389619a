/*
 * Checks SignatureBlinder against OpenSSL's raw RSA private operation. Data is blinded under the
 * public key, and the blinded value is put through the private key as the server would. Unblind
 * must then give exactly the raw private result of the original data, at the full modulus length.
 * Two keys are made once for the suite. The 1536-bit one plays a server that signs with a key
 * other than the one it announced. Data not below the modulus and answers that fail verification
 * must be refused with set texts.
 */
#include "OpenSslKeys.h"
#include "ProtocolTestSupport.h"
#include "SeededRandom.h"
#include "certificates/RsaPublicKey.h"
#include "crypto/generator/RandomNumberGenerator.h"
#include "protocol/ProtocolExceptions.h"
#include "protocol/SignatureBlinder.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using protocoltest::SeededRandom;
using protocoltest::hexOf;

class Blinding : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Both keys are made once for the whole suite; release moves ownership into the raw
        // pointers that TearDownTestSuite frees.
        key = protocoltest::makeRsaKey(1024).release();
        // Longer, so that any blinded value is below its modulus too.
        otherKey = protocoltest::makeRsaKey(1536).release();
    }
    static void TearDownTestSuite()
    {
        EVP_PKEY_free(key);
        EVP_PKEY_free(otherKey);
    }
    // Builds the client-side public key from the OpenSSL key's modulus and public exponent bytes.
    static RsaPublicKey publicKey(EVP_PKEY* k)
    {
        return RsaPublicKey(protocoltest::modulusOf(k), protocoltest::publicExponentOf(k));
    }

    static EVP_PKEY* key;
    static EVP_PKEY* otherKey;
};

EVP_PKEY* Blinding::key = nullptr;
EVP_PKEY* Blinding::otherKey = nullptr;

TEST_F(Blinding, UnblindedResultIsTheRawRsaResultOfTheData)
{
    SeededRandom random(11);
    const RsaPublicKey rsa = publicKey(key);
    const ByteArray n = protocoltest::modulusOf(key);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        // Data of every length up to one byte short of the modulus, and a result with a leading zero byte.
        ByteArray data = random.GenerateBytes(unsigned(1 + round * 18));
        if (round == 7) {
            // Round 7 uses the modulus bytes themselves with the first byte zeroed and the last
            // bit flipped: full modulus length, yet below the modulus.
            data = ByteArray(n);
            data[0] = 0;
            data[n.size() - 1] ^= 1;
        }
        const SignatureBlinder blinder = SignatureBlinder::Blind(&random, rsa, data);
        EXPECT_LE(blinder.blinded.size(), n.size()); // plain form, not padded
        // For data of 16 bytes or more, its hex must not show up inside the blinded value; shorter
        // data could appear there by chance.
        if (data.size() >= 16) {
            EXPECT_EQ(std::string::npos, hexOf(blinder.blinded).find(hexOf(data)));
        }
        // Plays the server: the bare private-key operation on the blinded value.
        const ByteArray serverResult = protocoltest::rawPrivate(key, blinder.blinded);
        const ByteArray unblinded = blinder.Unblind(serverResult);
        // The unblinded result always has the modulus length, so leading zero bytes are kept.
        EXPECT_EQ(n.size(), unblinded.size());
        EXPECT_EQ(hexOf(protocoltest::rawPrivate(key, data)), hexOf(unblinded));
    }
}

TEST_F(Blinding, ResultWithLeadingZeroKeepsTheModulusLength)
{
    SeededRandom random(12);
    const RsaPublicKey rsa = publicKey(key);
    // Search data whose raw result starts with a zero byte (about one in 256 does).
    for (unsigned seed = 0; seed < 4000; ++seed) {
        const ByteArray data = random.GenerateBytes(100);
        const ByteArray expected = protocoltest::rawPrivate(key, data);
        if (expected[0] != 0)
            continue;
        const SignatureBlinder blinder = SignatureBlinder::Blind(&random, rsa, data);
        EXPECT_EQ(hexOf(expected), hexOf(blinder.Unblind(protocoltest::rawPrivate(key, blinder.blinded))));
        // One match is enough, so the test ends at the first one.
        return;
    }
    FAIL() << "no result with a leading zero byte found";
}

TEST_F(Blinding, RefusesDataNotBelowTheModulusAndAnswersThatDoNotVerify)
{
    SeededRandom random(13);
    const RsaPublicKey rsa = publicKey(key);
    const ByteArray n = protocoltest::modulusOf(key);
    // Data equal to the modulus, and data one byte longer than it, are both refused before any
    // blinding happens.
    for (const ByteArray& data : {n, ByteArray(n.size() + 1, 0xFF)}) {
        protocoltest::expectThrowWithText<ProtocolException>(
            [&] { SignatureBlinder::Blind(&random, rsa, data); }, "Data to blind is not below the modulus");
    }

    const ByteArray data = random.GenerateBytes(64);
    const SignatureBlinder blinder = SignatureBlinder::Blind(&random, rsa, data);
    const std::string refusal = "Unblinded result does not verify under the public key";
    // A wrong answer from the server.
    ByteArray wrong = protocoltest::rawPrivate(key, blinder.blinded);
    // Flips a single bit of the honest answer.
    wrong[10] ^= 0x40;
    protocoltest::expectThrowWithText<ProtocolException>([&] { blinder.Unblind(wrong); }, refusal);
    // The server used another key than the one it announced.
    protocoltest::expectThrowWithText<ProtocolException>(
        [&] { blinder.Unblind(protocoltest::rawPrivate(otherKey, blinder.blinded)); }, refusal);
    // The server echoed the blinded data.
    protocoltest::expectThrowWithText<ProtocolException>([&] { blinder.Unblind(blinder.blinded); }, refusal);
}

} // namespace
