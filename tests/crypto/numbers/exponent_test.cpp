// Modular exponentiation and the Montgomery steps against OpenSSL.
#include "NumberOracle.h"

#include "crypto/numbers/montgomery64.h"

#include <gtest/gtest.h>

using namespace numtest;

namespace {

// Fixture for the exponentiation tests. The generator has a fixed seed, so every run draws the
// same operands. One OpenSSL context is reused by every oracle call.
class Exponent : public ::testing::Test {
protected:
    std::mt19937 rng{4242};
    BnCtx ctx{BN_CTX_new()};

    // Runs map_exp into a fresh output, recomputes b^e mod n with BN_mod_exp and compares the two
    // in hex. It then checks that the modulus words are unchanged. An ASSERT failing here returns
    // only from this helper, so the calling loop goes on to its next case; `what` labels the
    // failure.
    void expectPower(const dig* b, const dig* e, dig* n, const char* what)
    {
        // Snapshot n[0] + 2 words: the length word, the n[0] digits and the word just past the top
        // digit. A change to that extra word is caught along with changes to the digits.
        const std::vector<uint32_t> modulusBefore(n, n + n[0] + 2);  // with the spare word
        // The result is below n, so n[0] digits and the length word hold it; the other words are
        // headroom.
        Num out(n[0] + 6);
        ASSERT_EQ(map_exp(b, e, n, out), MAP_OK) << what;
        Bn bb = toBn(b), be = toBn(e), bn = toBn(n), expected(BN_new());
        ASSERT_EQ(BN_mod_exp(expected.get(), bb.get(), be.get(), bn.get(), ctx.get()), 1);
        EXPECT_EQ(hex(out), hex(expected.get())) << what << ": " << hex(b) << " ^ " << hex(e) << " mod " << hex(n);
        EXPECT_EQ(std::vector<uint32_t>(n, n + n[0] + 2), modulusBefore) << "the modulus must come back unchanged";
    }
};

// Hand-checked values. digits() lists the length word and then the digits, so {1, 445} is the
// one-digit number 445 and a length word of 0 is zero.
TEST_F(Exponent, SmallCases)
{
    Num four(6, {4}), thirteen(6, {13}), odd(6, {497}), even(6, {496}), out(8), zero(5), one(6, {1});
    // Odd modulus: 4^13 = 2^26 = 67108864 = 135027 · 497 + 445.
    ASSERT_EQ(map_exp(four, thirteen, odd, out), MAP_OK);
    EXPECT_EQ(out.digits(), (std::vector<uint32_t>{1, 445}));
    // Even modulus 496 = 16 · 31: 2^26 is 0 mod 16 and 2 mod 31 (since 2^5 ≡ 1 mod 31), and 64 is
    // the residue below 496 that meets both.
    ASSERT_EQ(map_exp(four, thirteen, even, out), MAP_OK);
    EXPECT_EQ(out.digits(), (std::vector<uint32_t>{1, 64}));

    // e = 0 gives 1 whatever b and n; b = 0 gives 0; n = 0 is a division by zero.
    ASSERT_EQ(map_exp(four, zero, one, out), MAP_OK);
    // With e = 0 the result is 1 even for n = 1, where any positive exponent gives 0, as the last
    // check shows.
    EXPECT_EQ(out.digits(), (std::vector<uint32_t>{1, 1}));
    ASSERT_EQ(map_exp(zero, zero, odd, out), MAP_OK);
    // 0^0 is taken as 1.
    EXPECT_EQ(out.digits(), (std::vector<uint32_t>{1, 1}));
    ASSERT_EQ(map_exp(zero, thirteen, odd, out), MAP_OK);
    EXPECT_EQ(out[0], 0u);
    // Preload 9 so the next check shows that a refused call leaves the output as it was.
    out[0] = 1;
    out[1] = 9;
    EXPECT_EQ(map_exp(four, thirteen, zero, out), MAP_DIVISION_BY_ZERO);
    EXPECT_EQ(out.digits(), (std::vector<uint32_t>{1, 9}));
    // Once e > 0, every value is 0 mod 1.
    ASSERT_EQ(map_exp(four, thirteen, one, out), MAP_OK);
    EXPECT_EQ(out[0], 0u);
}

TEST_F(Exponent, WindowsOddAndEvenModuliMatchOpenSsl)
{
    // Exponent bit lengths on both sides of every window threshold.
    for (uint32_t bits : {1u, 2u, 5u, 20u, 21u, 100u, 101u, 256u, 257u, 700u, 701u, 1024u}) {
        // Rounds 0 and 1 force an odd modulus and rounds 2 and 3 an even one. Rounds 1 and 3 set
        // randomDigits' extreme flag, so each exponent length meets all four combinations.
        for (int round = 0; round < 4; ++round) {
            const bool extreme = round % 2 == 1;
            const uint32_t ln = 1 + rng() % 40;
            Num n(ln + 5, randomDigits(rng, ln, extreme));
            n[1] = round < 2 ? (n[1] | 1) : (n[1] & ~1u);
            // A one-digit modulus below 2 becomes 3, because 0 would be a division by zero. In an
            // even round this one modulus ends up odd.
            if (n[0] == 1 && n[1] < 2)
                n[1] = 3;
            // bits / 32 + 5 words hold the exponent: for example, 1024 bits are 32 digits plus the
            // length word and spare words.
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
        // Even rounds set the extreme flag. Rounds 0, 4, 8, … keep whatever parity was drawn, so
        // some moduli are even; the other rounds force n odd.
        Num n(ln + 5, randomDigits(rng, ln, round % 2 == 0));
        if (round % 4 != 0)
            n[1] |= 1;
        // A one-digit modulus below 2 becomes 5, so n ≥ 2 from here on.
        if (n[0] == 1 && n[1] < 2)
            n[1] = 5;
        // The base has ln to ln + 2 digits, so it often reaches or exceeds n.
        Num b(ln + 10, randomDigits(rng, ln + rng() % 3, false));
        expectPower(b, three, n, "e = 3");
        expectPower(b, f4, n, "e = 65537");
        // b = n is 0 mod n, so the result must be 0.
        expectPower(n, f4, n, "b = n");
        // n + 1 can carry into a new digit, hence ln + 6 words. Since n ≥ 2, (n + 1)^3 ≡ 1 mod n.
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
        // Only the low bit is forced, so every modulus in this test is odd.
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
    // map_exp picks its own window, and its result is the reference. Each explicit window size k,
    // including 0, must give the same digits.
    ASSERT_EQ(map_exp(b, e, n, reference), MAP_OK);
    for (int k : {0, 1, 2, 3, 6, 9}) {
        Num out(70);
        ASSERT_EQ(map_mexp(b, e, n, out, k), MAP_OK);
        EXPECT_EQ(out.digits(), reference.digits()) << k;
    }
    // A short exponent with a wide window starts from one.
    Num shortE(6, {5}), out(70), expected(70);
    // e = 5 has 3 bits, only half of the 6-bit window.
    ASSERT_EQ(map_mexp(b, shortE, n, out, 6), MAP_OK);
    ASSERT_EQ(map_exp(b, shortE, n, expected), MAP_OK);
    EXPECT_EQ(out.digits(), expected.digits());
}

// x y R^-1 mod n, with R = 2^(32 s), from OpenSSL.
Bn montgomeryProduct(const dig* x, const dig* y, const dig* n, BN_CTX* ctx)
{
    Bn bx = toBn(x), by = toBn(y), bn = toBn(n), r(BN_new()), rInverse(BN_new()), result(BN_new());
    // R = 2^(32 · n[0]), so s is n's digit count.
    BN_set_bit(r.get(), static_cast<int>(32 * n[0]));
    // R has an inverse mod n only when n is odd; every caller here passes an odd modulus.
    BN_mod_inverse(rInverse.get(), r.get(), bn.get(), ctx);
    BN_mod_mul(result.get(), bx.get(), by.get(), bn.get(), ctx);
    // Reduce x·y first, then multiply by R^-1, giving x y R^-1 mod n.
    BN_mod_mul(result.get(), result.get(), rInverse.get(), bn.get(), ctx);
    return result;
}

TEST_F(Exponent, MontgomeryStepsMatchOpenSsl)
{
    for (int round = 0; round < 100; ++round) {
        // Each round uses a modulus of 1 to 40 digits, with extreme digits in even rounds.
        const uint32_t s = 1 + rng() % 40;
        // n < R / 4: the top digit below 2^30.
        Num n(s + 5, randomDigits(rng, s, round % 2 == 0));
        n[1] |= 1;
        // Shifting the top digit right by 2 puts it below 2^30, so n < R / 4. OR-ing 1 keeps it
        // nonzero, so n has exactly s digits.
        n[s] = (n[s] >> 2) | 1;
        // Newton's iteration for n^-1 mod 2^32. An odd n is its own inverse mod 8, so the start is
        // right to 3 bits. Each step doubles that (3, 6, 12, 24, 48), and five steps cover 32
        // bits.
        uint32_t inverse = n[1];
        for (int i = 0; i < 5; ++i)
            inverse *= 2 - n[1] * inverse;
        // nprime = −n^-1 mod 2^32, the constant a Montgomery reduction step multiplies by.
        const uint32_t nprime = 0u - inverse;

        // Operands below 2n as s-digit numbers with leading zeros.
        Num x(s + 5, randomDigits(rng, s, false)), y(s + 5, randomDigits(rng, s, false));
        // x's top digit equals n's, so x < (n[s] + 1) · 2^(32(s−1)) ≤ 2n. y's top digit is one
        // less and may be 0.
        x[s] = n[s];
        y[s] = n[s] - 1;
        Num xs(s + 5), ys(s + 5);
        // MONTV writes the product over x and MONTS squares ys in place, so the originals are
        // copied for the oracle.
        map_copy(x, xs);
        map_copy(y, ys);
        ASSERT_EQ(MONTV(nprime, x, n, y), MAP_OK);
        // The product keeps the s-digit form, leading zeros included.
        ASSERT_EQ(x[0], s);
        Bn twoN = toBn(n), got = toBn(x), expected = montgomeryProduct(xs, ys, n, ctx.get());
        BN_lshift1(twoN.get(), twoN.get());
        // The result only has to be below 2n, so it is bounded first and then reduced mod n before
        // matching OpenSSL.
        EXPECT_LT(BN_cmp(got.get(), twoN.get()), 0);
        Bn bn = toBn(n);
        BN_mod(got.get(), got.get(), bn.get(), ctx.get());
        EXPECT_EQ(hex(got.get()), hex(expected.get()));

        ASSERT_EQ(MONTS(nprime, ys, n), MAP_OK);
        got = toBn(ys);
        EXPECT_LT(BN_cmp(got.get(), twoN.get()), 0);
        BN_mod(got.get(), got.get(), bn.get(), ctx.get());
        // The square is checked against the untouched y, which still holds what ys held before
        // MONTS.
        expected = montgomeryProduct(y, y, n, ctx.get());
        EXPECT_EQ(hex(got.get()), hex(expected.get()));
    }
}

// The exponentiation for secret exponents on the processor's paths and on the portable ones, over moduli from
// 512 to 4096 bits: the sizes with unrolled kernels and wide table reads (8, 16, 24, 32, 48 and 64 limbs) and
// odd limb counts beside them, moduli with the top bit set or not, exponents as long as the modulus or shorter.
TEST_F(Exponent, FixedWindowExponentiationMatchesOpenSslOnEveryPath)
{
    // Its destructor calls montgomery64_force_portable(false) on every exit, including a failed
    // ASSERT, so later tests are not left on the portable paths.
    struct PortableAgain {
        ~PortableAgain() { montgomery64_force_portable(false); }
    } restore;
    for (bool portable : {false, true}) {
        montgomery64_force_portable(portable);
        for (uint32_t bits : {512u, 544u, 1024u, 1056u, 1100u, 1536u, 2048u, 2080u, 3072u, 4064u, 4096u}) {
            for (int round = 0; round < 3; ++round) {
                // Round up to whole digits: 1100 bits become 35 digits, with 1100 % 32 = 12 bits
                // used in the top one.
                const uint32_t digits = (bits + 31) / 32;
                Num n(digits + 5, randomDigits(rng, digits, round == 2));
                n[1] |= 1;
                // OR-ing 1 keeps the top digit nonzero after the mask below. For 1100 bits the
                // mask 0xFFF keeps that bit.
                n[digits] |= 1;
                if (bits % 32 != 0)
                    n[digits] &= (1u << (bits % 32)) - 1;
                // Only round 0 sets the top bit, so there the modulus has exactly `bits` bits; in
                // the other rounds it may be shorter.
                if (round == 0)
                    n[digits] |= bits % 32 != 0 ? 1u << (bits % 32 - 1) : 0x80000000u;
                // The length passed to map_mexp_consttime is map_topb(n) + 1. Round 1 draws the
                // exponent with half that many bits.
                const uint32_t length = static_cast<uint32_t>(map_topb(n)) + 1;
                Num e(digits + 5);
                ASSERT_EQ(map_randx(e, round == 1 ? length / 2 : length), MAP_OK);
                // In round 1 the base has twice n's digit count, so it lies far above n.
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

namespace {

// The paired exponentiation for the halves of RSA-2048 (16-limb moduli: the 1024-bit kernel pair where the
// processor has AVX-512 IFMA) on the processor's paths and on the portable ones, against OpenSSL: moduli with
// the top bit set or clear and of all-ones limbs, bases 0, 1, n - 1, all ones and above n, exponents 0, 1, all
// ones and as long as the modulus; pairs of unequal lengths, and pairs that one 17-limb modulus sends to the
// one-after-the-other path.
TEST_F(Exponent, PairedExponentiationMatchesOpenSslOnEveryPath)
{
    struct PortableAgain {
        ~PortableAgain() { montgomery64_force_portable(false); }
    } restore;
    enum class Base { Zero, One, NMinusOne, AllOnes, Random, Wide };
    enum class Power { Zero, One, AllOnes, Full };
    struct Half {
        uint32_t bits;
        bool allOnesModulus;
        Base base;
        Power power;
    };
    struct Case {
        Half first, second;
    };
    const Case cases[] = {
        {{1024, false, Base::Random, Power::Full}, {1024, false, Base::Random, Power::Full}},
        {{1024, true, Base::NMinusOne, Power::AllOnes}, {1024, false, Base::AllOnes, Power::Full}},
        {{1024, false, Base::Zero, Power::Full}, {1024, false, Base::One, Power::Full}},
        {{1024, false, Base::Wide, Power::Zero}, {1024, true, Base::Random, Power::One}},
        {{1023, false, Base::Random, Power::Full}, {1024, false, Base::NMinusOne, Power::Full}},
        {{1024, false, Base::Random, Power::AllOnes}, {961, false, Base::Wide, Power::Full}},
        {{1000, true, Base::AllOnes, Power::Full}, {993, false, Base::Random, Power::AllOnes}},
        {{1024, false, Base::Random, Power::Full}, {1056, false, Base::Random, Power::Full}},
        {{960, false, Base::Random, Power::Full}, {1024, false, Base::Random, Power::Full}},
    };
    for (bool portable : {false, true}) {
        montgomery64_force_portable(portable);
        for (size_t c = 0; c < std::size(cases); ++c) {
            // keep owns every operand until the end of the case, so the raw pointers in args stay
            // valid through the paired call and the oracle checks.
            std::vector<std::unique_ptr<Num>> keep;
            const dig* args[2][3];
            uint32_t lengths[2];
            std::unique_ptr<Num> outs[2];
            for (int h = 0; h < 2; ++h) {
                const Half& half = h == 0 ? cases[c].first : cases[c].second;
                const uint32_t digits = (half.bits + 31) / 32;
                // Start from all-ones limbs and overwrite them with random digits unless the case
                // asks for an all-ones modulus.
                auto n = std::make_unique<Num>(digits + 5, std::vector<uint32_t>(digits, 0xffffffffu));
                if (!half.allOnesModulus)
                    for (uint32_t i = 1; i <= digits; ++i)
                        (*n)[i] = static_cast<uint32_t>(rng());
                (*n)[1] |= 1;
                if (half.bits % 32 != 0)
                    (*n)[digits] &= (1u << (half.bits % 32)) - 1;
                (*n)[digits] |= half.bits % 32 != 0 ? 1u << (half.bits % 32 - 1) : 0x80000000u;
                lengths[h] = half.bits;

                auto b = std::make_unique<Num>(2 * digits + 5);
                switch (half.base) {
                case Base::Zero: break;
                case Base::One: map_itodig(*b, 1); break;
                // Adding −1 to n gives n − 1.
                case Base::NMinusOne: map_add_int(*n, -1, *b); break;
                // 2^(bits−1) − 1 has every bit below n's top bit set, so it stays below n.
                case Base::AllOnes: map_pow2(*b, half.bits - 1); map_add_int(*b, -1, *b); break;
                case Base::Random: map_randx(*b, half.bits - 1); break;
                // A base twice the modulus's bit length, well above n.
                case Base::Wide: map_randx(*b, 2 * half.bits); break;
                }
                auto e = std::make_unique<Num>(digits + 5);
                switch (half.power) {
                case Power::Zero: break;
                case Power::One: map_itodig(*e, 1); break;
                // 2^bits − 1: an exponent as long as n with every bit set.
                case Power::AllOnes: map_pow2(*e, half.bits); map_add_int(*e, -1, *e); break;
                case Power::Full: map_randx(*e, half.bits); break;
                }
                args[h][0] = *b;
                args[h][1] = *e;
                args[h][2] = *n;
                outs[h] = std::make_unique<Num>(digits + 6);
                keep.push_back(std::move(n));
                keep.push_back(std::move(b));
                keep.push_back(std::move(e));
            }
            ASSERT_EQ(map_mexp2_consttime(args[0][0], args[0][1], lengths[0], args[0][2], *outs[0], args[1][0],
                                          args[1][1], lengths[1], args[1][2], *outs[1]),
                      MAP_OK)
                << c;
            for (int h = 0; h < 2; ++h) {
                Bn bb = toBn(args[h][0]), be = toBn(args[h][1]), bn = toBn(args[h][2]), expected(BN_new());
                ASSERT_EQ(BN_mod_exp(expected.get(), bb.get(), be.get(), bn.get(), ctx.get()), 1);
                EXPECT_EQ(hex(*outs[h]), hex(expected.get()))
                    << "case " << c << ", half " << h << ", portable " << portable;
            }
        }
    }
}

TEST_F(Exponent, PairedExponentiationRefusesWhatItCannotHide)
{
    // n is 32 all-ones words, 2^1024 − 1, which is odd. even has a low digit of 0xfffffffe and an
    // all-ones top word.
    Num three(8, {3}), n(40, std::vector<uint32_t>(32, 0xffffffffu)), even(40, std::vector<uint32_t>(32, 0xfffffffeu));
    even[32] = 0xffffffffu;
    Num out1(40), out2(40);
    // 3^3 = 27 = 0x1B, and the length 2 covers the two bits of 3.
    EXPECT_EQ(map_mexp2_consttime(three, three, 2, n, out1, three, three, 2, n, out2), MAP_OK);
    EXPECT_EQ(hex(out1), "1B");
    EXPECT_EQ(hex(out2), "1B");
    EXPECT_EQ(map_mexp2_consttime(three, three, 2, n, out1, three, three, 2, even, out2), MAP_INVALID_PARAMETER);
    EXPECT_EQ(map_mexp2_consttime(three, three, 0, n, out1, three, three, 2, n, out2), MAP_INVALID_PARAMETER);
    // An exponent longer than the length given (no valid key has one) is covered whole, not cut.
    Num wide(8, {3, 1});
    EXPECT_EQ(map_mexp2_consttime(three, three, 1, n, out1, three, wide, 2, n, out2), MAP_OK);
    EXPECT_EQ(hex(out1), "1B");
    Bn expected(BN_new()), base = toBn(three), power = toBn(wide), modulus = toBn(n);
    ASSERT_EQ(BN_mod_exp(expected.get(), base.get(), power.get(), modulus.get(), ctx.get()), 1);
    EXPECT_EQ(hex(out2), hex(expected.get()));
    EXPECT_EQ(map_mexp_consttime(three, wide, 2, n, out1), MAP_OK);
    EXPECT_EQ(hex(out1), hex(expected.get()));
}

} // namespace
