// Modular exponentiation and the Montgomery steps against OpenSSL.
#include "NumberOracle.h"

#include "crypto/numbers/montgomery64.h"

#include <gtest/gtest.h>

using namespace numtest;

namespace {

class Exponent : public ::testing::Test {
protected:
    std::mt19937 rng{4242};
    BnCtx ctx{BN_CTX_new()};

    void expectPower(const dig* b, const dig* e, dig* n, const char* what)
    {
        const std::vector<uint32_t> modulusBefore(n, n + n[0] + 2);  // with the spare word
        Num out(n[0] + 6);
        ASSERT_EQ(map_exp(b, e, n, out), MAP_OK) << what;
        Bn bb = toBn(b), be = toBn(e), bn = toBn(n), expected(BN_new());
        ASSERT_EQ(BN_mod_exp(expected.get(), bb.get(), be.get(), bn.get(), ctx.get()), 1);
        EXPECT_EQ(hex(out), hex(expected.get())) << what << ": " << hex(b) << " ^ " << hex(e) << " mod " << hex(n);
        EXPECT_EQ(std::vector<uint32_t>(n, n + n[0] + 2), modulusBefore) << "the modulus must come back unchanged";
    }
};

TEST_F(Exponent, SmallCases)
{
    Num four(6, {4}), thirteen(6, {13}), odd(6, {497}), even(6, {496}), out(8), zero(5), one(6, {1});
    ASSERT_EQ(map_exp(four, thirteen, odd, out), MAP_OK);
    EXPECT_EQ(out.digits(), (std::vector<uint32_t>{1, 445}));
    ASSERT_EQ(map_exp(four, thirteen, even, out), MAP_OK);
    EXPECT_EQ(out.digits(), (std::vector<uint32_t>{1, 64}));

    // e = 0 gives 1 whatever b and n; b = 0 gives 0; n = 0 is a division by zero.
    ASSERT_EQ(map_exp(four, zero, one, out), MAP_OK);
    EXPECT_EQ(out.digits(), (std::vector<uint32_t>{1, 1}));
    ASSERT_EQ(map_exp(zero, zero, odd, out), MAP_OK);
    EXPECT_EQ(out.digits(), (std::vector<uint32_t>{1, 1}));
    ASSERT_EQ(map_exp(zero, thirteen, odd, out), MAP_OK);
    EXPECT_EQ(out[0], 0u);
    out[0] = 1;
    out[1] = 9;
    EXPECT_EQ(map_exp(four, thirteen, zero, out), MAP_DIVISION_BY_ZERO);
    EXPECT_EQ(out.digits(), (std::vector<uint32_t>{1, 9}));
    ASSERT_EQ(map_exp(four, thirteen, one, out), MAP_OK);
    EXPECT_EQ(out[0], 0u);
}

TEST_F(Exponent, WindowsOddAndEvenModuliMatchOpenSsl)
{
    // Exponent bit lengths on both sides of every window threshold.
    for (uint32_t bits : {1u, 2u, 5u, 20u, 21u, 100u, 101u, 256u, 257u, 700u, 701u, 1024u}) {
        for (int round = 0; round < 4; ++round) {
            const bool extreme = round % 2 == 1;
            const uint32_t ln = 1 + rng() % 40;
            Num n(ln + 5, randomDigits(rng, ln, extreme));
            n[1] = round < 2 ? (n[1] | 1) : (n[1] & ~1u);
            if (n[0] == 1 && n[1] < 2)
                n[1] = 3;
            Num e(bits / 32 + 5);
            ASSERT_EQ(map_randx(e, bits), MAP_OK);
            Num b(60, randomDigits(rng, 1 + rng() % 50, extreme));  // often at or above n
            expectPower(b, e, n, "window");
        }
    }
}

TEST_F(Exponent, PublicExponentsAndBasesAtOrAboveTheModulus)
{
    Num three(6, {3}), f4(6, {65537});
    for (int round = 0; round < 40; ++round) {
        const uint32_t ln = 1 + rng() % 66;
        Num n(ln + 5, randomDigits(rng, ln, round % 2 == 0));
        if (round % 4 != 0)
            n[1] |= 1;
        if (n[0] == 1 && n[1] < 2)
            n[1] = 5;
        Num b(ln + 10, randomDigits(rng, ln + rng() % 3, false));
        expectPower(b, three, n, "e = 3");
        expectPower(b, f4, n, "e = 65537");
        expectPower(n, f4, n, "b = n");
        Num nPlusOne(ln + 6);
        map_add_int(n, 1, nPlusOne);
        expectPower(nPlusOne, three, n, "b = n + 1");
    }
}

TEST_F(Exponent, ModuliWhoseTopBitsAreSet)
{
    // Bit lengths that are multiples of 32 or one less, and RSA sizes.
    for (uint32_t bits : {31u, 32u, 63u, 64u, 1023u, 1024u, 1536u, 2047u, 2048u, 3072u, 4096u}) {
        Num n(bits / 32 + 5), e(bits / 32 + 5), b(bits / 32 + 5);
        ASSERT_EQ(map_randx(n, bits), MAP_OK);
        n[1] |= 1;
        ASSERT_EQ(map_randx(e, bits), MAP_OK);
        ASSERT_EQ(map_randx(b, bits), MAP_OK);
        expectPower(b, e, n, "top bits");
    }
}

TEST_F(Exponent, ExplicitWindowsAgree)
{
    Num n(70), e(70), b(70);
    map_randx(n, 1024);
    n[1] |= 1;
    map_randx(e, 300);
    map_randx(b, 1000);
    Num reference(70);
    ASSERT_EQ(map_exp(b, e, n, reference), MAP_OK);
    for (int k : {0, 1, 2, 3, 6, 9}) {
        Num out(70);
        ASSERT_EQ(map_mexp(b, e, n, out, k), MAP_OK);
        EXPECT_EQ(out.digits(), reference.digits()) << k;
    }
    // A short exponent with a wide window starts from one.
    Num shortE(6, {5}), out(70), expected(70);
    ASSERT_EQ(map_mexp(b, shortE, n, out, 6), MAP_OK);
    ASSERT_EQ(map_exp(b, shortE, n, expected), MAP_OK);
    EXPECT_EQ(out.digits(), expected.digits());
}

// x y R^-1 mod n, with R = 2^(32 s), from OpenSSL.
Bn montgomeryProduct(const dig* x, const dig* y, const dig* n, BN_CTX* ctx)
{
    Bn bx = toBn(x), by = toBn(y), bn = toBn(n), r(BN_new()), rInverse(BN_new()), result(BN_new());
    BN_set_bit(r.get(), static_cast<int>(32 * n[0]));
    BN_mod_inverse(rInverse.get(), r.get(), bn.get(), ctx);
    BN_mod_mul(result.get(), bx.get(), by.get(), bn.get(), ctx);
    BN_mod_mul(result.get(), result.get(), rInverse.get(), bn.get(), ctx);
    return result;
}

TEST_F(Exponent, MontgomeryStepsMatchOpenSsl)
{
    for (int round = 0; round < 100; ++round) {
        const uint32_t s = 1 + rng() % 40;
        // n < R / 4: the top digit below 2^30.
        Num n(s + 5, randomDigits(rng, s, round % 2 == 0));
        n[1] |= 1;
        n[s] = (n[s] >> 2) | 1;
        uint32_t inverse = n[1];
        for (int i = 0; i < 5; ++i)
            inverse *= 2 - n[1] * inverse;
        const uint32_t nprime = 0u - inverse;

        // Operands below 2n as s-digit numbers with leading zeros.
        Num x(s + 5, randomDigits(rng, s, false)), y(s + 5, randomDigits(rng, s, false));
        x[s] = n[s];
        y[s] = n[s] - 1;
        Num xs(s + 5), ys(s + 5);
        map_copy(x, xs);
        map_copy(y, ys);
        ASSERT_EQ(MONTV(nprime, x, n, y), MAP_OK);
        ASSERT_EQ(x[0], s);
        Bn twoN = toBn(n), got = toBn(x), expected = montgomeryProduct(xs, ys, n, ctx.get());
        BN_lshift1(twoN.get(), twoN.get());
        EXPECT_LT(BN_cmp(got.get(), twoN.get()), 0);
        Bn bn = toBn(n);
        BN_mod(got.get(), got.get(), bn.get(), ctx.get());
        EXPECT_EQ(hex(got.get()), hex(expected.get()));

        ASSERT_EQ(MONTS(nprime, ys, n), MAP_OK);
        got = toBn(ys);
        EXPECT_LT(BN_cmp(got.get(), twoN.get()), 0);
        BN_mod(got.get(), got.get(), bn.get(), ctx.get());
        expected = montgomeryProduct(y, y, n, ctx.get());
        EXPECT_EQ(hex(got.get()), hex(expected.get()));
    }
}

// The exponentiation for secret exponents on the processor's paths and on the portable ones, over moduli from
// 512 to 4096 bits: the sizes with unrolled kernels and wide table reads (8, 16, 24, 32, 48 and 64 limbs) and
// odd limb counts beside them, moduli with the top bit set or not, exponents as long as the modulus or shorter.
TEST_F(Exponent, FixedWindowExponentiationMatchesOpenSslOnEveryPath)
{
    struct PortableAgain {
        ~PortableAgain() { montgomery64_force_portable(false); }
    } restore;
    for (bool portable : {false, true}) {
        montgomery64_force_portable(portable);
        for (uint32_t bits : {512u, 544u, 1024u, 1056u, 1100u, 1536u, 2048u, 2080u, 3072u, 4064u, 4096u}) {
            for (int round = 0; round < 3; ++round) {
                const uint32_t digits = (bits + 31) / 32;
                Num n(digits + 5, randomDigits(rng, digits, round == 2));
                n[1] |= 1;
                n[digits] |= 1;
                if (bits % 32 != 0)
                    n[digits] &= (1u << (bits % 32)) - 1;
                if (round == 0)
                    n[digits] |= bits % 32 != 0 ? 1u << (bits % 32 - 1) : 0x80000000u;
                const uint32_t length = static_cast<uint32_t>(map_topb(n)) + 1;
                Num e(digits + 5);
                ASSERT_EQ(map_randx(e, round == 1 ? length / 2 : length), MAP_OK);
                Num b(2 * digits + 5, randomDigits(rng, round == 1 ? 2 * digits : digits, round == 2));
                Num out(digits + 6);
                ASSERT_EQ(map_mexp_consttime(b, e, length, n, out), MAP_OK) << bits;
                Bn bb = toBn(b), be = toBn(e), bn = toBn(n), expected(BN_new());
                ASSERT_EQ(BN_mod_exp(expected.get(), bb.get(), be.get(), bn.get(), ctx.get()), 1);
                EXPECT_EQ(hex(out), hex(expected.get())) << bits << " bits, portable " << portable << ", round " << round;
            }
        }
    }
}

} // namespace
