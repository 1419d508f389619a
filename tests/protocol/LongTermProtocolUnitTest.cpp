/*
 * Checks two parts of LongTermProtocol: encryption with a server public key, undone with the raw
 * RSA private operation so the padded block can be inspected, and the signed decoding of
 * big-endian two's-complement byte strings of up to four bytes. The helpers turn an OpenSSL key
 * into DER public-key info and build a protocol that holds only a random generator.
 */
#include "crypto/generator/SecureRandomNumberGenerator.h"
#include "protocol/LongTermProtocol.h"
#include "protocol/ProtocolExceptions.h"

#include "OpenSslKeys.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <stdexcept>

namespace {

ByteArray publicKeyInfo(EVP_PKEY* key)
{
    // i2d_PUBKEY allocates the buffer itself when handed a null pointer, so the buffer is copied
    // out and then released with OPENSSL_free.
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(key, &der);
    ByteArray info(der, der + length);
    OPENSSL_free(der);
    return info;
}

LongTermProtocol protocolWith(RandomNumberGenerator* random)
{
    const ByteArray none;
    // Only the random generator is supplied; these tests call nothing but
    // EncryptWithServerPublicKey and the static decoder.
    return LongTermProtocol(nullptr, random, nullptr, none, none, none, none, none, none, none);
}

TEST(ClientRandomEncryption, BlockIsAsLongAsTheModulusWithNonZeroFiller)
{
    SecureRandomNumberGenerator random;
    LongTermProtocol protocol = protocolWith(&random);
    for (unsigned bits : {2048u, 3072u}) {
        const protocoltest::Key key = protocoltest::makeRsaKey(bits);
        const std::size_t k = bits / 8;
        // Sizes run up to the largest accepted, k - 3: for 2048 bits k is 256, so 253 bytes leave
        // block[2] as the separator with no filler bytes at all.
        for (std::size_t n : {std::size_t(32), k - 3}) {
            const ByteArray data(n, 0x5A);
            const ByteArray encrypted = protocol.EncryptWithServerPublicKey(publicKeyInfo(key.get()), data);
            ASSERT_LE(encrypted.size(), k);
            // The ciphertext carries no leading zero byte, so it can be shorter than k and is
            // left-padded with zeros before the raw private operation.
            ASSERT_NE(encrypted[0], 0);
            ByteArray padded(k - encrypted.size(), 0);
            padded.append(encrypted.begin(), encrypted.end());
            const ByteArray block = protocoltest::rawPrivate(key.get(), padded);
            ASSERT_EQ(block.size(), k);
            EXPECT_EQ(block[0], 0x00);
            EXPECT_EQ(block[1], 0x02);
            for (std::size_t i = 2; i < k - n - 1; ++i)
                ASSERT_NE(block[i], 0) << "filler byte " << i;
            EXPECT_EQ(block[k - n - 1], 0x00);
            EXPECT_EQ(ByteArray(block.end() - n, block.end()), data);
        }
        // One byte over the limit must be refused, with a message naming both sizes.
        try {
            protocol.EncryptWithServerPublicKey(publicKeyInfo(key.get()), ByteArray(k - 2, 1));
            ADD_FAILURE() << "no refusal";
        } catch (const ProtocolException& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Error occurred during encryption of data with server public key: data size too big; max = "
                          + std::to_string(k - 3) + " bytes, actual = " + std::to_string(k - 2) + " bytes");
        }
    }
}

TEST(ComplementTwo, WidthsAndSigns)
{
    struct Case {
        const char* hex;
        int value;
    };
    const Case cases[] = {
        {"", 0}, {"7f", 127}, {"ff", -1}, {"8000", -32768}, {"0080", 128}, {"ffff", -1},
        {"7fffffff", 2147483647}, {"80000000", -2147483647 - 1}, {"010203", 66051},
    };
    // The sign comes from the top bit of the first byte: 8000 gives 0x8000 - 0x10000 = -32768,
    // while 0080 stays 128, and an empty input gives 0.
    for (const Case& c : cases)
        EXPECT_EQ(LongTermProtocol::convertFromComplementTwo(ByteArray::fromHex(c.hex)), c.value) << c.hex;
    try {
        LongTermProtocol::convertFromComplementTwo(ByteArray::fromHex("0000000000"));
        ADD_FAILURE() << "five bytes";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Unhandled length of complementTwo");
    }
}

} // namespace
