#include "RsaFixture.h"

#include <gtest/gtest.h>

using digtest::Bn;
using digtest::Number;

namespace {

class Iso9796 : public testing::Test {
protected:
    static void SetUpTestSuite() { key_ = new digtest::PreparedKey(1024); }
    static void TearDownTestSuite() { delete key_; }

    Number n() const { return digtest::fromBn(key_->key.n().get()); }
    Number e() const { return digtest::fromBn(key_->key.e().get()); }
    const private_modulus* record() const { return &key_->record; }

    static digtest::PreparedKey* key_;
};

digtest::PreparedKey* Iso9796::key_ = nullptr;

std::vector<uint8_t> message(size_t length)
{
    std::vector<uint8_t> m(length);
    for (size_t i = 0; i < length; ++i)
        m[i] = static_cast<uint8_t>(0x31 * i + 7);
    return m;
}

// Every length from 1 to the 64 bytes that ks = 1023 allows: sign, check, open.
TEST_F(Iso9796, EveryLengthRoundTrips)
{
    Number modulus = n();
    Number exponent = e();
    for (size_t length = 1; length <= 64; ++length) {
        SCOPED_TRACE(length);
        const std::vector<uint8_t> m = message(length);
        Number s(40);
        ASSERT_EQ(rsa_9796_sign(s, m.data(), m.size(), record(), 0), MAP_OK);
        EXPECT_EQ(rsa_9796_check(modulus, exponent, s, m.data(), m.size(), 0), MAP_OK);
        uint8_t out[128];
        int room = sizeof out;
        ASSERT_EQ(rsa_9796_recover(modulus, exponent, s, out, &room), MAP_OK);
        EXPECT_EQ(std::vector<uint8_t>(out, out + room), m);

        // Another message of the same length does not check.
        std::vector<uint8_t> other = m;
        other[length / 2] ^= 0x10;
        EXPECT_EQ(rsa_9796_check(modulus, exponent, s, other.data(), other.size(), 0), MAP_SIGNATURE_NOT_VERIFIED);
    }
}

TEST_F(Iso9796, RedundancyShapeAndLimits)
{
    // One byte m = AB under ks = 31: bytes (low first) 6 | B<<4, S(AB) ^ 1, AB, S(AB) with bit 30 forced.
    Number r(10);
    const uint8_t m[] = {0xAB};
    ASSERT_EQ(rsa_put_9796redun(m, 1, r, 31), MAP_OK);
    // S(AB) = π(A)π(B) = B6; with the padding indicator B7. Top byte S(AB) = B6 keeps 7 bits: 36, bit 30 set: 76.
    EXPECT_EQ(digtest::hex(r), "76ABB7B6");
    EXPECT_EQ(map_topb(r), 30);

    Number big(40);
    const std::vector<uint8_t> longest = message(64);
    EXPECT_EQ(rsa_put_9796redun(longest.data(), 64, big, 1023), MAP_OK);
    const std::vector<uint8_t> tooLong = message(65);
    EXPECT_EQ(rsa_put_9796redun(tooLong.data(), 65, big, 1023), MAP_INVALID_PARAMETER);

    // An empty message is the one byte 00.
    Number empty(40);
    Number zero(40);
    const uint8_t zeroByte[] = {0};
    ASSERT_EQ(rsa_put_9796redun(nullptr, 0, empty, 1023), MAP_OK);
    ASSERT_EQ(rsa_put_9796redun(zeroByte, 1, zero, 1023), MAP_OK);
    EXPECT_EQ(digtest::hex(empty), digtest::hex(zero));
}

TEST_F(Iso9796, OrderSelectsTheByteMapping)
{
    Number modulus = n();
    Number exponent = e();
    const std::vector<uint8_t> m = message(20);
    std::vector<uint8_t> reversed(m.rbegin(), m.rend());
    Number s(40);
    ASSERT_EQ(rsa_9796_sign(s, m.data(), m.size(), record(), 1), MAP_OK);
    EXPECT_EQ(rsa_9796_check(modulus, exponent, s, reversed.data(), reversed.size(), 0), MAP_OK);
    EXPECT_EQ(rsa_check(modulus, exponent, s, m.data(), m.size()), MAP_OK);
    EXPECT_EQ(rsa_9796_sign(s, m.data(), m.size(), record(), 2), MAP_INVALID_PARAMETER);
    EXPECT_EQ(rsa_9796_check(modulus, exponent, s, m.data(), m.size(), 2), MAP_INVALID_PARAMETER);
}

TEST_F(Iso9796, RefusesWhatDoesNotOpen)
{
    Number modulus = n();
    Number exponent = e();
    const std::vector<uint8_t> m = message(10);
    Number s(40);
    ASSERT_EQ(rsa_9796_sign(s, m.data(), m.size(), record(), 0), MAP_OK);

    // The larger of the two forms, n - s, is refused.
    Number large(40);
    map_sub(modulus, s, large);
    uint8_t out[64];
    int room = sizeof out;
    EXPECT_EQ(rsa_9796_check(modulus, exponent, large, m.data(), m.size(), 0), MAP_SIGNATURE_NOT_VERIFIED);
    EXPECT_EQ(rsa_9796_recover(modulus, exponent, large, out, &room), MAP_SIGNATURE_NOT_VERIFIED);

    // A number that is no signature does not open.
    Number junk = digtest::fromWord(0x123456789ULL);
    room = sizeof out;
    EXPECT_EQ(rsa_9796_recover(modulus, exponent, junk, out, &room), MAP_SIGNATURE_NOT_VERIFIED);

    // Too little room: the needed length comes back.
    room = 0;
    EXPECT_EQ(rsa_9796_recover(modulus, exponent, s, out, &room), MAP_INVALID_PARAMETER);
    EXPECT_EQ(room, 10);
}

} // namespace
