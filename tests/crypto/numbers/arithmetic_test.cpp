// Addition, subtraction, shifts, products and division against OpenSSL's BIGNUM.
#include "NumberOracle.h"

#include <gtest/gtest.h>

using namespace numtest;

namespace {

// Fixed seed, so a failing round repeats run after run; ctx serves OpenSSL's products, squares and
// divisions.
class Arithmetic : public ::testing::Test {
protected:
    std::mt19937 rng{20240611};
    BnCtx ctx{BN_CTX_new()};

    // Operand lengths in digits, from one digit to 2048-bit numbers and a little beyond.
    uint32_t randomLength() { return 1 + rng() % 70; }
};

// Rounds alternate extreme and plain digits. Operands of up to 70 digits give a sum of at most 71,
// which fits in 80 words.
TEST_F(Arithmetic, AddSubtractMatchOpenSsl)
{
    for (int round = 0; round < 300; ++round) {
        const bool extreme = round % 2 == 0;
        Num a(80, randomDigits(rng, randomLength(), extreme));
        Num b(80, randomDigits(rng, randomLength(), extreme));
        Bn ba = toBn(a), bb = toBn(b), expected(BN_new());

        Num sum(80);
        map_add(a, b, sum);
        BN_add(expected.get(), ba.get(), bb.get());
        EXPECT_EQ(hex(sum), hex(expected.get()));

        Num difference(80);
        const map_status status = map_sub(a, b, difference);
        BN_sub(expected.get(), ba.get(), bb.get());
        // map_sub stores the magnitude |a - b| and signals b > a through its status, so OpenSSL's
        // sign is compared with that status and then cleared before the texts are compared.
        EXPECT_EQ(status, BN_is_negative(expected.get()) ? MAP_SUBTRACTION_NEGATIVE : MAP_OK);
        BN_set_negative(expected.get(), 0);
        EXPECT_EQ(hex(difference), hex(expected.get()));
        // Normalised means a length of 0 or a non-zero top digit.
        EXPECT_EQ(difference[0] == 0 || difference[difference[0]] != 0, true) << "not normalised";

        // In place: the result may be an operand.
        map_add(a, b, a);
        // expected is recomputed because BN_sub overwrote it; ba and bb still hold the old
        // operands.
        BN_add(expected.get(), ba.get(), bb.get());
        EXPECT_EQ(hex(a), hex(expected.get()));
    }
}

TEST_F(Arithmetic, SmallValueCases)
{
    Num three(5, {3}), five(5, {5}), seven(5, {7}), four(5, {4}), two(5, {2}), out(8);
    // 3 - 5 stores the magnitude 2 with the negative status.
    EXPECT_EQ(map_sub(three, five, out), MAP_SUBTRACTION_NEGATIVE);
    EXPECT_EQ(out.digits(), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(map_add_int(three, -5, out), MAP_SUBTRACTION_NEGATIVE);
    EXPECT_EQ(out.digits(), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(map_add_int(three, 0, out), MAP_OK);
    EXPECT_EQ(out.digits(), three.digits());
    EXPECT_EQ(map_add_int(three, 7, out), MAP_OK);
    EXPECT_EQ(out.digits(), (std::vector<uint32_t>{1, 10}));
    Num big(5, {0, 1});  // 2^32
    // 2^32 + (-2^31) = 2^31, so the length drops from two digits to one.
    EXPECT_EQ(map_add_int(big, INT32_MIN, out), MAP_OK);
    EXPECT_EQ(out.digits(), (std::vector<uint32_t>{1, 0x80000000u}));

    // The modular forms reduce by seven: (2 - 5) mod 7 = 4, then (5 + 4) mod 7 = 2, while 2 + 4 =
    // 6 stays below 7.
    EXPECT_EQ(map_msub(two, five, out, seven), MAP_OK);
    EXPECT_EQ(out.digits(), (std::vector<uint32_t>{1, 4}));
    EXPECT_EQ(map_madd(five, four, out, seven), MAP_OK);
    EXPECT_EQ(out.digits(), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(map_madd(two, four, out, seven), MAP_OK);
    EXPECT_EQ(out.digits(), (std::vector<uint32_t>{1, 6}));
    // A sum that carries into a new digit.
    Num ones(6, {0xFFFFFFFFu, 0xFFFFFFFFu}), one(5, {1});
    // (2^64 - 1) + 1 = 2^64, which needs three digits: {0, 0, 1}.
    map_add(ones, one, out);
    EXPECT_EQ(out.digits(), (std::vector<uint32_t>{3, 0, 0, 1}));
}

TEST_F(Arithmetic, ShiftsMatchOpenSsl)
{
    for (int round = 0; round < 200; ++round) {
        const std::vector<uint32_t> digits = randomDigits(rng, randomLength(), round % 2 == 0);
        // k ranges up to 2399 bits, so the room is 80 + k / 32 + 2 words, leaving space for the
        // extra digits of the left shift.
        const uint32_t k = rng() % 2400;
        Num x(80 + k / 32 + 2, digits);
        Bn bx = toBn(x), expected(BN_new());
        map_sleft(x, k);
        BN_lshift(expected.get(), bx.get(), static_cast<int>(k));
        EXPECT_EQ(hex(x), hex(expected.get()));
        // y is a fresh copy because x was shifted in place. Shifting right past the top digit must
        // yield zero.
        Num y(80, digits);
        map_sright(y, k);
        BN_rshift(expected.get(), bx.get(), static_cast<int>(k));
        EXPECT_EQ(hex(y), hex(expected.get()));
    }
    // A zero shifted left stays zero, and two digits shifted right by 64 bits vanish.
    Num zero(6), x(6, {1, 2});
    map_sleft(zero, 40);
    EXPECT_EQ(zero[0], 0u);
    map_sright(x, 64);
    EXPECT_EQ(x[0], 0u);
}

TEST_F(Arithmetic, ProductsAndSquaresMatchOpenSsl)
{
    for (int round = 0; round < 300; ++round) {
        const bool extreme = round % 2 == 0;
        const std::vector<uint32_t> digits = randomDigits(rng, randomLength(), extreme);
        Num a(80, digits);
        Num b(80, randomDigits(rng, randomLength(), extreme));
        Bn ba = toBn(a), bb = toBn(b), expected(BN_new());

        // A product has at most a[0] + b[0] digits, plus a few spare words.
        Num product(a[0] + b[0] + 5);
        map_mul(a, b, product);
        BN_mul(expected.get(), ba.get(), bb.get(), ctx.get());
        EXPECT_EQ(hex(product), hex(expected.get()));

        Num square(2 * a[0] + 5);
        // map_square's return is checked against the length word it writes.
        EXPECT_EQ(map_square(a, square), square[0]);
        BN_sqr(expected.get(), ba.get(), ctx.get());
        EXPECT_EQ(hex(square), hex(expected.get()));

        // The full forms may write into an operand.
        Num c(300, digits);
        // 300 words hold up to 140 digits after the product and 280 after the square.
        ASSERT_EQ(map_fullmul(c, b, c), MAP_OK);
        BN_mul(expected.get(), ba.get(), bb.get(), ctx.get());
        EXPECT_EQ(hex(c), hex(expected.get()));
        ASSERT_EQ(map_fullsquare(c, c), MAP_OK);
        // The expected value is squared in place, matching the in-place map_fullsquare.
        BN_sqr(expected.get(), expected.get(), ctx.get());
        EXPECT_EQ(hex(c), hex(expected.get()));
    }
    Num zero(5), x(6, {7, 9}), out(10);
    map_mul(zero, x, out);
    EXPECT_EQ(out[0], 0u);
    map_square(zero, out);
    EXPECT_EQ(out[0], 0u);
}

TEST_F(Arithmetic, DivisionMatchesOpenSslAndRestoresTheDivisor)
{
    for (int round = 0; round < 2000; ++round) {
        // Three rounds in four use extreme digits. la is never below ln, so the dividend is at
        // least as long as the divisor.
        const bool extreme = round % 4 != 0;
        const uint32_t ln = 1 + rng() % 40;
        const uint32_t la = ln + rng() % 40;
        Num a(la + 5, randomDigits(rng, la, extreme));
        Num n(ln + 5, randomDigits(rng, ln, extreme));
        // The word just above the divisor's top digit lies within its 5 spare words.
        n[ln + 1] = 0xDEADBEEF;  // the spare word belongs to the caller: division must not need it here
        const std::vector<uint32_t> divisorBefore = n.digits();
        Bn ba = toBn(a), bn = toBn(n), eq(BN_new()), er(BN_new());
        BN_div(eq.get(), er.get(), ba.get(), bn.get(), ctx.get());

        Num q(la + 5);
        // map_div leaves the remainder in a, compared with er below, and writes the quotient into
        // q.
        ASSERT_EQ(map_div(a, n, q), MAP_OK);
        EXPECT_EQ(hex(q), hex(eq.get())) << "round " << round;
        EXPECT_EQ(hex(a), hex(er.get())) << "round " << round;
        EXPECT_EQ(n.digits(), divisorBefore) << "the divisor must come back bit for bit";
        EXPECT_EQ(n[ln + 1], 0xDEADBEEF);
    }
}

TEST_F(Arithmetic, DivisionVariants)
{
    Num a(12, {5, 6, 7}), zero(5), q(12), r(12);
    // Division by zero returns a status and leaves the dividend unchanged.
    EXPECT_EQ(map_div(a, zero, q), MAP_DIVISION_BY_ZERO);
    EXPECT_EQ(a.digits(), (std::vector<uint32_t>{3, 5, 6, 7}));

    // A shorter dividend is its own remainder.
    Num small(6, {9}), n(6, {1, 1});
    // q is seeded with a non-zero length to show that map_div sets a zero quotient explicitly.
    q[0] = 77;
    EXPECT_EQ(map_div(small, n, q), MAP_OK);
    EXPECT_EQ(q[0], 0u);
    EXPECT_EQ(small.digits(), (std::vector<uint32_t>{1, 9}));

    // map_fulldiv leaves its operands alone and fills only what is asked for.
    Num d(6, {0, 3});
    // With both outputs null only the status comes back, here MAP_OK for d = 3 * 2^32.
    EXPECT_EQ(map_fulldiv(a, d, nullptr, nullptr), MAP_OK);
    EXPECT_EQ(map_fulldiv(a, zero, q, r), MAP_DIVISION_BY_ZERO);
    ASSERT_EQ(map_fulldiv(a, d, q, nullptr), MAP_OK);
    Bn ba = toBn(a), bd = toBn(d), eq(BN_new()), er(BN_new());
    BN_div(eq.get(), er.get(), ba.get(), bd.get(), ctx.get());
    EXPECT_EQ(hex(q), hex(eq.get()));
    ASSERT_EQ(map_fulldiv(a, d, nullptr, r), MAP_OK);
    EXPECT_EQ(hex(r), hex(er.get()));
    EXPECT_EQ(a.digits(), (std::vector<uint32_t>{3, 5, 6, 7}));

    // map_mod with and without a quotient.
    Num a2(12, {5, 6, 7});
    // map_mod reduces a2 in place; its result must equal the remainder OpenSSL gave for a / d.
    ASSERT_EQ(map_mod(a2, d, nullptr), MAP_OK);
    EXPECT_EQ(hex(a2), hex(er.get()));
}

TEST_F(Arithmetic, ModularProductsMatchOpenSsl)
{
    for (int round = 0; round < 300; ++round) {
        const bool extreme = round % 2 == 0;
        // The modulus is up to 66 digits; the result is below n, so out needs only ln + 6 words.
        const uint32_t ln = 1 + rng() % 66;
        Num n(ln + 5, randomDigits(rng, ln, extreme));
        Num a(80, randomDigits(rng, randomLength(), extreme));
        Num b(80, randomDigits(rng, randomLength(), extreme));
        const std::vector<uint32_t> modulusBefore = n.digits();
        Bn ba = toBn(a), bb = toBn(b), bn = toBn(n), expected(BN_new());

        Num out(ln + 6);
        ASSERT_EQ(map_mmul(a, b, out, n), MAP_OK);
        BN_mod_mul(expected.get(), ba.get(), bb.get(), bn.get(), ctx.get());
        EXPECT_EQ(hex(out), hex(expected.get()));
        ASSERT_EQ(map_msqu(a, out, n), MAP_OK);
        BN_mod_sqr(expected.get(), ba.get(), bn.get(), ctx.get());
        EXPECT_EQ(hex(out), hex(expected.get()));
        // Both modular forms must leave the modulus bit for bit.
        EXPECT_EQ(n.digits(), modulusBefore);
    }
    // out is prefilled with 42 to show that a zero modulus leaves the output untouched.
    Num a(6, {3}), zero(5), out(6, {42});
    EXPECT_EQ(map_mmul(a, a, out, zero), MAP_DIVISION_BY_ZERO);
    EXPECT_EQ(map_msqu(a, out, zero), MAP_DIVISION_BY_ZERO);
    EXPECT_EQ(out.digits(), (std::vector<uint32_t>{1, 42}));
}

} // namespace
