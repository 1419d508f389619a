// Greatest common divisor, inverse, Jacobi and Legendre symbols and the square root against OpenSSL.
#include "NumberOracle.h"

#include <openssl/err.h>

#include <gtest/gtest.h>

using namespace numtest;

namespace {

// Fixture for the number-theory tests: a fixed-seed generator for repeatable operands and one
// shared OpenSSL context.
class NumberTheory : public ::testing::Test {
protected:
    std::mt19937 rng{99};
    BnCtx ctx{BN_CTX_new()};
};

TEST_F(NumberTheory, InverseCases)
{
    struct Case {
        uint32_t a, n;
        map_status status;
        uint32_t expected;
    };
    // 3 · 5 = 15 ≡ 1 mod 7, and 10 ≡ 3 mod 7 shares that inverse. gcd(6, 9) = 3, so 6 has no
    // inverse mod 9, and neither does 0. 1000002 ≡ −1 mod 1000003 is its own inverse. Modulo 1 the
    // inverse is 0.
    const Case cases[] = {
        {3, 7, MAP_OK, 5}, {10, 7, MAP_OK, 5}, {1, 1000003, MAP_OK, 1}, {6, 9, MAP_NO_INVERSE, 0},
        {0, 9, MAP_NO_INVERSE, 0}, {1000002, 1000003, MAP_OK, 1000002}, {5, 1, MAP_OK, 0},
    };
    for (const Case& c : cases) {
        // out starts at 77, so the checks show that a failed inverse clears the output to zero
        // rather than leaving it.
        Num a(6, c.a ? std::vector<uint32_t>{c.a} : std::vector<uint32_t>{}), n(6, {c.n}), out(8, {77});
        EXPECT_EQ(map_inv(a, n, out), c.status) << c.a << " mod " << c.n;
        EXPECT_EQ(hex(out), hex(Num(6, c.expected ? std::vector<uint32_t>{c.expected} : std::vector<uint32_t>{}))) << c.a;
    }
}

TEST_F(NumberTheory, InverseAndGcdMatchOpenSsl)
{
    for (int round = 0; round < 300; ++round) {
        const bool extreme = round % 2 == 0;
        const uint32_t ln = 1 + rng() % 66;
        Num n(ln + 5, randomDigits(rng, ln, extreme));
        // a has up to 70 digits, so it is often at or above n.
        Num a(75, randomDigits(rng, 1 + rng() % 70, extreme));  // also at or above n
        // Only every third round forces n odd, so even moduli are tested too.
        if (round % 3 == 0)
            n[1] |= 1;
        Bn ba = toBn(a), bn = toBn(n), expected(BN_new());

        Num gcd(75);
        ASSERT_EQ(map_gcd(a, n, gcd), MAP_OK);
        BN_gcd(expected.get(), ba.get(), bn.get(), ctx.get());
        EXPECT_EQ(hex(gcd), hex(expected.get()));
        const bool invertible = BN_is_one(expected.get());

        Num inverse(ln + 6);
        const map_status status = map_inv(a, n, inverse);
        // For n = 1 neither the status nor the value is checked here; InverseCases covers 5 mod 1.
        // With no inverse, the output must read zero.
        if (!invertible || BN_is_one(bn.get())) {
            if (!BN_is_one(bn.get())) {
                EXPECT_EQ(status, MAP_NO_INVERSE);
                EXPECT_EQ(inverse[0], 0u);
            }
            continue;
        }
        ASSERT_EQ(status, MAP_OK);
        ASSERT_NE(BN_mod_inverse(expected.get(), ba.get(), bn.get(), ctx.get()), nullptr);
        EXPECT_EQ(hex(inverse), hex(expected.get()));
    }
    // gcd with zero returns the other operand, here 5 · 2^32 + 12, whichever side the zero is on.
    Num zero(5), b(6, {12, 5});
    Num out(8);
    ASSERT_EQ(map_gcd(zero, b, out), MAP_OK);
    EXPECT_EQ(out.digits(), b.digits());
    ASSERT_EQ(map_gcd(b, zero, out), MAP_OK);
    EXPECT_EQ(out.digits(), b.digits());
}

// The constant-time product and the blinded inverse for secret numbers: odd moduli of 1 to 66 digits, operands
// below n, at or above it, and longer than it; 0 and 1; an operand without an inverse.
TEST_F(NumberTheory, SecretProductAndBlindedInverseMatchOpenSsl)
{
    for (int round = 0; round < 300; ++round) {
        const bool extreme = round % 2 == 0;
        const uint32_t ln = 1 + rng() % 66;
        Num n(ln + 5, randomDigits(rng, ln, extreme));
        n[1] |= 1;
        // Every fifth round starting at 0 has a = 0. The next round's a is longer than n. The rest
        // have 1 to ln + 1 digits.
        const uint32_t la = round % 5 == 0 ? 0 : round % 5 == 1 ? ln + 1 + rng() % 4 : 1 + rng() % (ln + 1);
        Num a(75, randomDigits(rng, la, extreme)), b(75, randomDigits(rng, 1 + rng() % (ln + 1), extreme));
        Num product(ln + 6), inverse(ln + 6), blind(ln + 6);
        Bn bn = toBn(n), ba = toBn(a), bb = toBn(b), expected(BN_new());
        ASSERT_EQ(map_mmul_consttime(a, b, n, product), MAP_OK);
        BN_mod_mul(expected.get(), ba.get(), bb.get(), bn.get(), ctx.get());
        EXPECT_EQ(hex(product), hex(expected.get())) << "round " << round;

        // A blinding factor coprime to n, below it.
        Bn bblind(BN_new()), gcd(BN_new());
        // BN_rand_range can return 0, and gcd(0, n) = n is not 1 for n > 1, so a 0 is redrawn
        // there. For n = 1 every gcd is 1 and the loop ends at once.
        do {
            BN_rand_range(bblind.get(), bn.get());
            BN_gcd(gcd.get(), bblind.get(), bn.get(), ctx.get());
        } while (!BN_is_one(gcd.get()) && !BN_is_one(bn.get()));
        fromBn(bblind.get(), blind);
        const bool invertible = BN_mod_inverse(expected.get(), ba.get(), bn.get(), ctx.get()) != nullptr;
        // A failed BN_mod_inverse leaves an entry on OpenSSL's error queue. Clearing it keeps it
        // out of later OpenSSL calls.
        ERR_clear_error();
        // A blinding factor of 0 only survives when n = 1, and that case is skipped.
        if (BN_is_one(bn.get()) || BN_is_zero(bblind.get()))
            continue;
        EXPECT_EQ(map_inv_blinded(a, blind, n, inverse), invertible ? MAP_OK : MAP_NO_INVERSE) << "round " << round;
        if (invertible) {
            EXPECT_EQ(hex(inverse), hex(expected.get())) << "round " << round;
        }
    }
    Num even(6, {10}), three(6, {3}), out(8);
    // The constant-time product refuses the even modulus 10.
    EXPECT_EQ(map_mmul_consttime(three, three, even, out), MAP_INVALID_PARAMETER);
}

TEST_F(NumberTheory, JacobiMatchesOpenSsl)
{
    for (int round = 0; round < 400; ++round) {
        const uint32_t ln = 1 + rng() % 20;
        Num n(ln + 5, randomDigits(rng, ln, round % 2 == 0));
        n[1] |= 1;
        // n = 1 is replaced by 3.
        if (n[0] == 1 && n[1] == 1)
            n[1] = 3;
        Num a(30, randomDigits(rng, 1 + rng() % 24, round % 2 == 0));
        if (round % 5 == 0)
            map_mul(Num(6, {4}), n, a);  // a multiple of n
        Bn ba = toBn(a), bn = toBn(n);
        // 7 is not a symbol value, so a result that was never written shows up.
        int result = 7;
        ASSERT_EQ(map_jacobi(a, n, &result), MAP_OK);
        EXPECT_EQ(result, BN_kronecker(ba.get(), bn.get(), ctx.get())) << hex(a) << " / " << hex(n);
    }
    int result = 7;
    Num even(6, {4}), alsoEven(6, {10}), one(6, {1}), seven(6, {7}), zero(5);
    // For n = 10, gcd(4, 10) = 2, so OpenSSL's Kronecker symbol is 0 and map_jacobi must give 0
    // too.
    ASSERT_EQ(map_jacobi(even, alsoEven, &result), MAP_OK);
    EXPECT_EQ(result, 0);
    // Every symbol over n = 1 is 1.
    ASSERT_EQ(map_jacobi(seven, one, &result), MAP_OK);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(map_jacobi(seven, zero, &result), MAP_DIVISION_BY_ZERO);
}

TEST_F(NumberTheory, LegendreSymbol)
{
    Num p(6, {23});
    // Running a from 0 to 45 covers two full periods mod 23, including 0 and 23 itself.
    for (uint32_t a = 0; a < 46; ++a) {
        Num x(6, a ? std::vector<uint32_t>{a} : std::vector<uint32_t>{});
        int legendre = 7, jacobi = 7;
        ASSERT_EQ(map_legendre(x, p, &legendre), MAP_OK);
        ASSERT_EQ(map_jacobi(x, p, &jacobi), MAP_OK);
        EXPECT_EQ(legendre, jacobi) << a;
    }
    // The prime must come back unchanged.
    EXPECT_EQ(p.digits(), (std::vector<uint32_t>{1, 23}));
}

TEST_F(NumberTheory, SquareRootMatchesOpenSsl)
{
    // Small and boundary values; {0, 1} is 2^32, whose root is 2^16.
    const std::vector<std::vector<uint32_t>> fixed = {{}, {1}, {2}, {3}, {4}, {0xFFFFFFFFu}, {0, 1}, {1, 0xFFFFFFFFu}};
    for (const auto& digits : fixed) {
        Num x(10, digits), root(10);
        ASSERT_EQ(map_sqrt(x, root), MAP_OK);
        Num square(20);
        map_square(root, square);
        // root² ≤ x < (root + 1)² holds only for root = floor(sqrt(x)).
        EXPECT_LE(map_compare(square, x), 0);
        Num next(10), nextSquare(20), one(5, {1});
        map_add(root, one, next);
        map_square(next, nextSquare);
        EXPECT_GT(map_compare(nextSquare, x), 0) << hex(x);
    }
    for (int round = 0; round < 100; ++round) {
        const uint32_t len = 1 + rng() % 64;
        Num x(len + 5, randomDigits(rng, len, round % 2 == 0)), root(len + 5);
        ASSERT_EQ(map_sqrt(x, root), MAP_OK);
        // floor(sqrt(x)) via the root of x * 2^(2k) shifted back is not available in OpenSSL; check the bounds.
        Bn r = toBn(root), bx = toBn(x), sq(BN_new()), sq1(BN_new());
        BN_sqr(sq.get(), r.get(), ctx.get());
        BN_add_word(r.get(), 1);
        BN_sqr(sq1.get(), r.get(), ctx.get());
        EXPECT_LE(BN_cmp(sq.get(), bx.get()), 0);
        EXPECT_GT(BN_cmp(sq1.get(), bx.get()), 0);
    }
}

} // namespace
