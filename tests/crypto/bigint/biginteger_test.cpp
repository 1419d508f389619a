/*
 * Checks BigInteger byte and hex conversions, ordering, and its modular operations against
 * OpenSSL's BIGNUM arithmetic, then BigIntegerModN's reduction and operators. Values cross to
 * OpenSSL as big-endian bytes through toBn and come back through hexOf, so each comparison is
 * between hex strings. Failures surface as MapException, and statusOf turns its status into a
 * plain int, with 0 meaning nothing was thrown.
 */
#include "crypto/bigint/bigintegermodn.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <memory>
#include <random>

namespace {

ByteArray bytesOf(std::initializer_list<unsigned char> list)
{
    return ByteArray(list.begin(), list.end());
}

// Deleter that lets Bn own a BIGNUM and free it on scope exit.
struct BnFree {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

Bn toBn(const BigInteger& x)
{
    const ByteArray bytes = x.ToBytes();
    // BN_bin2bn reads the bytes big-endian, matching ToBytes, where 0x0A 0xBC gives hex 0abc.
    return Bn(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

std::string hexOf(const BIGNUM* b)
{
    // BN_num_bytes is 0 for zero, giving an empty array. That matches BigInteger's empty hex for
    // zero.
    ByteArray bytes(static_cast<size_t>(BN_num_bytes(b)), 0);
    BN_bn2bin(b, bytes.data());
    return bytes.toHex(false);
}

template <class F>
int statusOf(F f)
{
    // Returns the status of a MapException thrown by f, or 0 if f returns normally. Other
    // exceptions propagate.
    try {
        f();
    } catch (const MapException& e) {
        return e.status();
    }
    return 0;
}

TEST(BigInteger, Conversions)
{
    struct Case {
        ByteArray in;
        std::string hex;
        ByteArray bytes;
        ByteArray complement;
    };
    // Leading zero bytes are dropped from the bytes and the hex. The two's complement form adds a
    // 0x00 only when the top bit is set, as for 0x80 and 0xFF..., and is a single 0x00 for zero.
    const Case cases[] = {
        {ByteArray(), "", ByteArray(), bytesOf({0x00})},
        {bytesOf({0x00, 0x00}), "", ByteArray(), bytesOf({0x00})},
        {bytesOf({0x7F}), "7f", bytesOf({0x7F}), bytesOf({0x7F})},
        {bytesOf({0x80}), "80", bytesOf({0x80}), bytesOf({0x00, 0x80})},
        {bytesOf({0x00, 0x0A, 0xBC}), "0abc", bytesOf({0x0A, 0xBC}), bytesOf({0x0A, 0xBC})},
        {bytesOf({0x00, 0x00, 0xFF, 0x00, 0x00, 0x01}), "ff000001", bytesOf({0xFF, 0, 0, 1}),
         bytesOf({0x00, 0xFF, 0, 0, 1})},
    };
    for (const Case& c : cases) {
        const BigInteger x = BigInteger::FromBytes(c.in);
        EXPECT_EQ(x.ToHex(), c.hex);
        EXPECT_EQ(x.ToBytes(), c.bytes) << c.hex;
        EXPECT_EQ(x.ToComplement2Bytes(), c.complement) << c.hex;
        // size() counts the stripped bytes, so it is 0 for zero.
        EXPECT_EQ(x.size(), c.bytes.size());
        // The hex of the raw input, leading zeros included, parses back to the same value.
        EXPECT_EQ(BigInteger::FromHex(c.in.toHex(true)), x);
    }
    EXPECT_EQ(BigInteger(0), BigInteger::FromBytes(ByteArray()));
    // A negative int is held as its 32-bit two's complement pattern.
    EXPECT_EQ(BigInteger(-1).ToHex(), "ffffffff");
    EXPECT_THROW(BigInteger::FromHex("abc"), bad_parameter);
}

TEST(BigInteger, Comparisons)
{
    // big is 2^32, one byte longer than any 32-bit value.
    const BigInteger small(5), big = BigInteger::FromHex("0100000000");
    EXPECT_TRUE(small < big);
    EXPECT_TRUE(small <= big);
    EXPECT_TRUE(big > small);
    EXPECT_TRUE(big >= big);
    EXPECT_FALSE(small == big);
    // A default-constructed BigInteger has no value, so asking for its size throws
    // MAP_INVALID_PARAMETER.
    EXPECT_EQ(statusOf([] { BigInteger empty; return empty.size(); }), MAP_INVALID_PARAMETER);
}

TEST(BigInteger, ModularOperationsMatchOpenSsl)
{
    std::mt19937 rng(11);
    auto randomBytes = [&](size_t count) {
        ByteArray bytes(count, 0);
        for (auto& b : bytes)
            b = static_cast<unsigned char>(rng());
        return bytes;
    };
    BN_CTX* ctx = BN_CTX_new();
    for (int round = 0; round < 12; ++round) {
        ByteArray modulusBytes = randomBytes(256);
        // Setting the top bit makes every modulus a full 256 bytes.
        modulusBytes[0] |= 0x80;
        if (round % 2 == 0)
            modulusBytes[255] |= 1;  // odd moduli run in Montgomery form, even ones by division
        const BigInteger n = BigInteger::FromBytes(modulusBytes);
        // Operands are reduced below n first. e stays full size, for the exponent and for the
        // plain Mod check.
        const BigInteger a = BigInteger::Mod(BigInteger::FromBytes(randomBytes(256)), n);
        const BigInteger b = BigInteger::Mod(BigInteger::FromBytes(randomBytes(256)), n);
        const BigInteger e = BigInteger::FromBytes(randomBytes(256));
        Bn bn = toBn(n), ba = toBn(a), bb = toBn(b), be = toBn(e), r(BN_new());
        const std::string nHex = n.ToHex();

        BN_mod_mul(r.get(), ba.get(), bb.get(), bn.get(), ctx);
        EXPECT_EQ(BigInteger::ModMult(a, b, n).ToHex(), hexOf(r.get()));
        BN_mod_add(r.get(), ba.get(), bb.get(), bn.get(), ctx);
        EXPECT_EQ(BigInteger::ModAdd(a, b, n).ToHex(), hexOf(r.get()));
        BN_mod_sub(r.get(), ba.get(), bb.get(), bn.get(), ctx);
        EXPECT_EQ(BigInteger::ModSub(a, b, n).ToHex(), hexOf(r.get()));
        BN_mod_exp(r.get(), ba.get(), be.get(), bn.get(), ctx);
        EXPECT_EQ(BigInteger::ModExp(a, e, n).ToHex(), hexOf(r.get()));
        BN_nnmod(r.get(), be.get(), bn.get(), ctx);
        EXPECT_EQ(BigInteger::Mod(e, n).ToHex(), hexOf(r.get()));
        // ModInverse is compared only when OpenSSL finds an inverse, i.e. when a and n are
        // coprime.
        if (BN_mod_inverse(r.get(), ba.get(), bn.get(), ctx)) {
            EXPECT_EQ(BigInteger::ModInverse(a, n).ToHex(), hexOf(r.get()));
        }
        EXPECT_EQ(n.ToHex(), nHex) << "a shared modulus must keep its value";

        // The same through the value-with-modulus operators.
        const BigIntegerModN x(a, n), y(b, n);
        EXPECT_EQ((x * y).ToHex(), BigInteger::ModMult(a, b, n).ToHex());
        EXPECT_EQ((x - y).ToHex(), BigInteger::ModSub(a, b, n).ToHex());
        EXPECT_EQ((x + y).ToHex(), BigInteger::ModAdd(a, b, n).ToHex());
        // BigIntegerModN reduces e on construction, so the reference is ModExp with Mod(e, n).
        EXPECT_EQ((x ^ BigIntegerModN(e, n)).ToHex(), BigInteger::ModExp(a, BigInteger::Mod(e, n), n).ToHex());
    }
    BN_CTX_free(ctx);
}

TEST(BigInteger, Failures)
{
    const BigInteger six(6), nine(9), zero(0);
    try {
        // 6 and 9 share the factor 3, so no inverse exists.
        BigInteger::ModInverse(six, nine);
        FAIL() << "no inverse exists";
    } catch (const MapException& e) {
        EXPECT_STREQ(e.what(), "map_inv failed");
        EXPECT_EQ(e.status(), MAP_NO_INVERSE);
    }
    try {
        BigInteger::Mod(six, zero);
        FAIL() << "division by zero";
    } catch (const MapException& e) {
        EXPECT_STREQ(e.what(), "map_fulldiv failed");
        EXPECT_EQ(e.status(), MAP_DIVISION_BY_ZERO);
    }
    // The constructor reduces its value, so a zero modulus throws the same status as Mod.
    EXPECT_EQ(statusOf([&] { BigIntegerModN(six, zero); }), MAP_DIVISION_BY_ZERO);
    // 3·5 = 15 = 2·7 + 1.
    EXPECT_EQ(BigInteger::ModInverse(BigInteger(3), BigInteger(7)), BigInteger(5));
}

TEST(DigHolderDeathTest, DamagedGuardStopsTheProcess)
{
    // Overwriting the guard and then letting the holder go out of scope must end the process. Any
    // death message is accepted.
    EXPECT_DEATH(
        {
            dig* x = map_xalloc(3);
            x[3] = 0;  // the guard word after the number
            DigHolder holder(x);
        },
        "");
}

TEST(BigIntegerModN, ReductionAndComparison)
{
    const BigInteger n(1000003);
    // Constructing from a BigInteger reduces it: 3·1000003 gives 0, and 1000008 gives 5.
    EXPECT_TRUE(BigIntegerModN(BigInteger(3 * 1000003), n) == 0);
    EXPECT_TRUE(BigIntegerModN(BigInteger(1000003 + 5), n) == 5);
    EXPECT_TRUE(BigIntegerModN(BigInteger(42), n) == 42);
    EXPECT_TRUE(BigIntegerModN(BigInteger(0), n) == 0);
    // Values from bytes stay unreduced.
    const BigIntegerModN raw(bytesOf({0x0F, 0x42, 0x48}), n);  // 1000008
    // 1000008 = 0x0F4248, which is above n but kept as is, because construction from bytes does
    // not reduce.
    EXPECT_TRUE(raw == 1000008);
    EXPECT_TRUE(BigIntegerModN(bytesOf({0x05}), bytesOf({0x07})) == 5);
    // Equality ignores the moduli.
    EXPECT_TRUE(BigIntegerModN(BigInteger(5), n) == BigIntegerModN(BigInteger(5), BigInteger(7)));

    const BigIntegerModN x(BigInteger(3), BigInteger(7));
    // 3·5 = 15 ≡ 1 mod 7.
    EXPECT_TRUE(x.inverse() == 5);
    // Any value to the power 0 is 1 mod 7.
    EXPECT_TRUE((x ^ BigIntegerModN(BigInteger(0), BigInteger(7))) == 1);
    // Modulo 1 every value is 0, so even 0^0 gives 0.
    EXPECT_TRUE((BigIntegerModN(BigInteger(0), BigInteger(1)) ^ BigIntegerModN(BigInteger(0), BigInteger(1))) == 0);
    // 3 - 5 = -2 ≡ 5 mod 7, 3 + 5 = 8 ≡ 1, and 3·5 = 15 ≡ 1.
    EXPECT_TRUE((x - BigIntegerModN(BigInteger(5), BigInteger(7))) == 5);
    EXPECT_TRUE((x + BigIntegerModN(BigInteger(5), BigInteger(7))) == 1);
    EXPECT_TRUE((x * BigIntegerModN(BigInteger(5), BigInteger(7))) == 1);
    EXPECT_EQ(x.ToComplement2Bytes(), bytesOf({0x03}));
}

} // namespace
