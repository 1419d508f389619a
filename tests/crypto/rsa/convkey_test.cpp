/*
 * Wraps conventional key bytes in RSA blocks and opens them again. Each test makes random bytes
 * with rsa_gen_conv_key and wraps them with rsa_encr_conv_key under the public half of a shared
 * 1024-bit OpenSSL key. Type 2 blocks are opened by OpenSSL's PKCS#1 v1.5 decryption and by its
 * raw decryption. Types 0 and 1 come back through rsa_decr_conv_key with the key's prepared
 * private_modulus. The key lives for the whole suite, while each test gets its own seeded
 * generator.
 */
#include "RsaFixture.h"

#include <gtest/gtest.h>

using digtest::Bn;
using digtest::Number;

namespace {

class ConvKey : public testing::Test {
protected:
    // A 1024-bit key fixes the block length at 128 bytes, which every size below is worked from.
    static void SetUpTestSuite() { key_ = new digtest::PreparedKey(1024); }
    static void TearDownTestSuite() { delete key_; }

    Number n() const { return digtest::fromBn(key_->key.n().get()); }
    Number e() const { return digtest::fromBn(key_->key.e().get()); }

    // OpenSSL's PKCS#1 v1.5 decryption of a cipher number.
    std::vector<uint8_t> openSslDecrypt(const dig* c, int padding, int* ok) const
    {
        std::vector<uint8_t> in(128), out(128);
        Bn bn = digtest::toBn(c);
        // BN_bn2binpad writes the number big-endian, left-padded with zeros to exactly 128 bytes,
        // which is the input length OpenSSL expects.
        BN_bn2binpad(bn.get(), in.data(), 128);
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key_->key.get(), nullptr);
        EVP_PKEY_decrypt_init(ctx);
        EVP_PKEY_CTX_set_rsa_padding(ctx, padding);
        size_t length = out.size();
        *ok = EVP_PKEY_decrypt(ctx, out.data(), &length, in.data(), in.size());
        EVP_PKEY_CTX_free(ctx);
        // Failure leaves an empty vector, so a size check on the result also catches a refused
        // decryption.
        out.resize(*ok == 1 ? length : 0);
        return out;
    }

    static digtest::PreparedKey* key_;
    digtest::SeededGenerator generator_;
};

digtest::PreparedKey* ConvKey::key_ = nullptr;

TEST_F(ConvKey, TypeTwoBlocksOpenWithOpenSsl)
{
    // 117 = 128 - 11 is the largest payload: two leading bytes, at least eight filler bytes and
    // one zero separator. Length 0 gives a block that is all filler.
    for (size_t length : {0, 1, 16, 117}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> data(length);
        ASSERT_EQ(rsa_gen_conv_key(&generator_.state, data.data(), data.size()), MAP_OK);
        Number c(40);
        ASSERT_EQ(rsa_encr_conv_key(&generator_.state, n(), e(), c, data.data(), data.size(), 2), MAP_OK);
        int ok = 0;
        const std::vector<uint8_t> opened = openSslDecrypt(c, RSA_PKCS1_PADDING, &ok);
        ASSERT_EQ(ok, 1);
        // The data sit little-endian in the number: read most significant first they are reversed.
        EXPECT_EQ(opened, std::vector<uint8_t>(data.rbegin(), data.rend()));

        // The filler holds no zero byte: the raw block is 00 02, then non-zero bytes up to the separator.
        const std::vector<uint8_t> raw = openSslDecrypt(c, RSA_NO_PADDING, &ok);
        ASSERT_EQ(raw.size(), 128u);
        EXPECT_EQ(raw[0], 0);
        EXPECT_EQ(raw[1], 2);
        // For length 16 the filler runs from index 2 to 110, and the separator sits at 128 - 16 -
        // 1 = 111.
        for (size_t i = 2; i < 128 - length - 1; ++i)
            EXPECT_NE(raw[i], 0) << i;
        EXPECT_EQ(raw[128 - length - 1], 0);
    }
    // 118 bytes would leave only seven filler bytes, one short of the minimum.
    std::vector<uint8_t> tooLong(118);
    Number c(40);
    EXPECT_EQ(rsa_encr_conv_key(&generator_.state, n(), e(), c, tooLong.data(), tooLong.size(), 2),
              MAP_INVALID_PARAMETER);
}

TEST_F(ConvKey, RawAndRandomFilledBlocksComeBack)
{
    std::vector<uint8_t> data(24);
    ASSERT_EQ(rsa_gen_conv_key(&generator_.state, data.data(), data.size()), MAP_OK);
    for (int type : {0, 1}) {
        SCOPED_TRACE(type);
        Number c(40);
        ASSERT_EQ(rsa_encr_conv_key(&generator_.state, n(), e(), c, data.data(), data.size(), type), MAP_OK);
        std::vector<uint8_t> back(data.size());
        ASSERT_EQ(rsa_decr_conv_key(c, back.data(), back.size(), &key_->record), MAP_OK);
        EXPECT_EQ(back, data);
    }
    Number c(40);
    // Only types 0, 1 and 2 are accepted.
    EXPECT_EQ(rsa_encr_conv_key(&generator_.state, n(), e(), c, data.data(), data.size(), 3), MAP_INVALID_PARAMETER);
    // A raw value not below the modulus is refused.
    std::vector<uint8_t> all(128, 0xFF);
    // 128 bytes of FF read as a number is 2^1024 - 1, which is above any 1024-bit modulus.
    EXPECT_EQ(rsa_encr_conv_key(&generator_.state, n(), e(), c, all.data(), all.size(), 1), MAP_INVALID_PARAMETER);
}

} // namespace
