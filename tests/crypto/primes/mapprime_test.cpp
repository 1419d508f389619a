#include "crypto/primes/mapprime.h"

#include "DigBn.h"

#include <gtest/gtest.h>

using digtest::Bn;
using digtest::Number;

namespace {

struct RabinCase {
    const char* name;
    uint64_t n;
    int expected;
};

// Composites chosen to fool weak tests: Carmichael numbers pass Fermat's test to every coprime base, strong
// pseudoprimes pass Miller-Rabin to base 2 (and to bases 2 and 3).
const RabinCase kRabinCases[] = {
    {"one", 1, MAP_NOT_PRIME},
    {"two", 2, MAP_PROBABLE_PRIME},
    {"even", 1 << 20, MAP_NOT_PRIME},
    {"three", 3, MAP_PROBABLE_PRIME},
    {"five", 5, MAP_PROBABLE_PRIME},
    {"largestTablePrime", 7993, MAP_PROBABLE_PRIME},
    {"mersenne31", 2147483647ULL, MAP_PROBABLE_PRIME},
    {"mersenne61", 2305843009213693951ULL, MAP_PROBABLE_PRIME},
    {"twoWordPrime", 18446744073709551557ULL, MAP_PROBABLE_PRIME},
    {"carmichael561", 561, MAP_NOT_PRIME},
    {"carmichael1105", 1105, MAP_NOT_PRIME},
    {"carmichael1729", 1729, MAP_NOT_PRIME},
    {"carmichael41041", 41041, MAP_NOT_PRIME},
    {"carmichael825265", 825265, MAP_NOT_PRIME},
    {"strongPseudoprimeBase2_2047", 2047, MAP_NOT_PRIME},
    {"strongPseudoprimeBase2_3277", 3277, MAP_NOT_PRIME},
    {"strongPseudoprimeBase2_4033", 4033, MAP_NOT_PRIME},
    {"strongPseudoprimeBases2And3_1373653", 1373653, MAP_NOT_PRIME},
    {"strongPseudoprimeBases2And3_25326001", 25326001, MAP_NOT_PRIME},
    {"strongPseudoprimeBases2And3_3215031751", 3215031751ULL, MAP_NOT_PRIME},
    {"squareOfPrime", 7993ULL * 7993ULL, MAP_NOT_PRIME},
};

TEST(MapRabin, RandomBasesTellPrimesFromPseudoprimes)
{
    for (const RabinCase& c : kRabinCases) {
        SCOPED_TRACE(c.name);
        Number n = digtest::fromWord(c.n);
        // 21 rounds: a composite passes a random round with probability at most 1/4.
        EXPECT_EQ(map_rabin(n, 20, nullptr), c.expected);
    }
}

TEST(MapRabin, GivenBasesAreExactlyTheRoundsRun)
{
    const int two[] = {2};
    const int twoAndThree[] = {2, 3};
    const int twoThreeFive[] = {2, 3, 5};
    // 341 = 11 · 31 passes Fermat to base 2, but the squaring chain reaches 1 without passing n - 1.
    EXPECT_EQ(map_rabin(digtest::fromWord(341), 1, two), MAP_NOT_PRIME);
    EXPECT_EQ(map_rabin(digtest::fromWord(2047), 1, two), MAP_PROBABLE_PRIME);
    EXPECT_EQ(map_rabin(digtest::fromWord(1373653), 2, twoAndThree), MAP_PROBABLE_PRIME);
    EXPECT_EQ(map_rabin(digtest::fromWord(1373653), 3, twoThreeFive), MAP_NOT_PRIME);
    // No round due: the answer is "probable prime" without a test.
    EXPECT_EQ(map_rabin(digtest::fromWord(15), 0, two), MAP_PROBABLE_PRIME);
    EXPECT_EQ(map_rabin(digtest::fromWord(15), -1, nullptr), MAP_PROBABLE_PRIME);
    EXPECT_EQ(map_rabin(digtest::fromWord(15), 0, nullptr), MAP_NOT_PRIME);
}

TEST(MapRabin, LeavesItsInputUnchanged)
{
    Number n = digtest::fromHex("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
                                "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF");
    const std::string before = digtest::hex(n);
    const uint32_t length = n.get()[0];
    map_rabin(n, 5, nullptr);
    EXPECT_EQ(digtest::hex(n), before);
    EXPECT_EQ(n.get()[0], length);
}

struct NextPrimeCase {
    uint64_t start;
    uint64_t step;
    uint32_t a;
    uint64_t expected;
};

TEST(MapNextPrime, SmallProgressions)
{
    const NextPrimeCase cases[] = {
        {15, 2, 1, 17},
        {7, 2, 7, 7},     // 7 mod 7 = 0 is allowed
        {11, 2, 5, 13},   // 11 mod 5 = 1 is refused
        {3, 2, 1, 3},
        {7993, 2, 1, 7993},
        {7995, 2, 1, 8009},
        {1000003 * 3ULL, 2, 1, 3000017},
    };
    for (const NextPrimeCase& c : cases) {
        SCOPED_TRACE(c.start);
        Number p = digtest::fromWord(c.start);
        Number q = digtest::fromWord(c.step);
        ASSERT_EQ(map_nextprime(p, q, c.a), MAP_OK);
        EXPECT_EQ(digtest::hex(p), digtest::hex(digtest::fromWord(c.expected)));
    }
}

// A progression whose every member shares a small prime factor has no prime: refused, not searched forever.
TEST(MapNextPrime, RefusesProgressionsWithoutPrimes)
{
    // Every member a multiple of 3.
    Number p = digtest::fromWord(15 * 1000003ULL);
    Number thirty = digtest::fromWord(30);
    EXPECT_EQ(map_nextprime(p, thirty, 1), MAP_INVALID_PARAMETER);
    // p mod 4 = 1 with a step that keeps it there, while a = 4 refuses residue 1.
    Number r = digtest::fromHex("10000000000000000000000000000000000000000000000000000000000000001");
    Number four = digtest::fromWord(4);
    EXPECT_EQ(map_nextprime(r, four, 4), MAP_INVALID_PARAMETER);
    // p - 1 = 2^256 + 14 is a multiple of 3, and so is every p - 1 + 30k: gcd with e = 3 never becomes 1.
    Number s = digtest::fromHex("1000000000000000000000000000000000000000000000000000000000000000F");
    Number e = digtest::fromWord(3);
    EXPECT_EQ(map_nextprime_E(s, thirty, e), MAP_INVALID_PARAMETER);
}

TEST(MapNextPrime, EFormSkipsCandidatesSharingAFactorWithE)
{
    // 7 is skipped because gcd(6, 3) = 3; 9 fails the test; 11 passes.
    Number p = digtest::fromWord(7);
    Number q = digtest::fromWord(2);
    Number e = digtest::fromWord(3);
    ASSERT_EQ(map_nextprime_E(p, q, e), MAP_OK);
    EXPECT_EQ(digtest::hex(p), "0B");
}

// A random odd start: the search must land on the first prime at or after it (no prime skipped by the sieve).
TEST(MapNextPrime, RandomSearchesFindTheNextPrime)
{
    digtest::RandomInputs random;
    for (int bits : {64, 200, 512}) {
        SCOPED_TRACE(bits);
        Bn start = random.bits(bits, true);
        Number p = digtest::fromBn(start.get());
        Number two = digtest::fromWord(2);
        ASSERT_EQ(map_nextprime(p, two, 1), MAP_OK);
        ASSERT_TRUE(digtest::isPrime(p));
        Bn found = digtest::toBn(p);
        Bn candidate(BN_dup(start.get()));
        for (; BN_cmp(candidate.get(), found.get()) < 0; BN_add_word(candidate.get(), 2))
            ASSERT_NE(BN_check_prime(candidate.get(), nullptr, nullptr), 1) << "skipped a prime";
    }
}

TEST(MapNextPrime, EFormGivesPrimesWithPMinusOneCoprimeToE)
{
    digtest::RandomInputs random;
    Bn start = random.bits(512, true);
    Number p = digtest::fromBn(start.get());
    Number q = digtest::fromWord(2);
    Number e = digtest::fromWord(3);
    ASSERT_EQ(map_nextprime_E(p, q, e), MAP_OK);
    ASSERT_TRUE(digtest::isPrime(p));
    Bn found = digtest::toBn(p);
    EXPECT_EQ(BN_mod_word(found.get(), 3), 2u);   // p - 1 not divisible by 3
}

TEST(MapBuildPrime, GivesAPrimeOfTheForm2rkPlus1)
{
    digtest::RandomInputs random;
    Number x = digtest::fromBn(random.bits(400, false).get(), 30);
    Number r = digtest::fromWord(1000003);
    Number out(40);
    ASSERT_EQ(map_build_prime(x, out, r, 160), MAP_OK);
    ASSERT_TRUE(digtest::isPrime(out));
    Bn p = digtest::toBn(out);
    EXPECT_NEAR(BN_num_bits(p.get()), 160, 1);
    BN_sub_word(p.get(), 1);
    EXPECT_EQ(BN_mod_word(p.get(), 2 * 1000003), 0u);
    // x keeps its low bits below a marker bit.
    EXPECT_LT(map_topb(x), 400);

    EXPECT_EQ(map_build_prime(x, out, r, 0), MAP_INVALID_PARAMETER);
    Number tiny = digtest::fromWord(5);
    EXPECT_EQ(map_build_prime(tiny, out, r, 160), MAP_INVALID_PARAMETER);
}

TEST(MapStrongPrime, HasTheSizeAndResidueAsked)
{
    digtest::RandomInputs random;
    for (int d : {1, 0}) {
        SCOPED_TRACE(d);
        Number x = digtest::fromBn(random.bits(256, false).get(), 30);
        Number e = digtest::fromWord(65537);
        ASSERT_EQ(map_str_prime_E(x, 256, 8, 3, e, d), MAP_OK);
        ASSERT_TRUE(digtest::isPrime(x));
        Bn p = digtest::toBn(x);
        EXPECT_EQ(BN_num_bits(p.get()), 256);
        EXPECT_EQ(BN_mod_word(p.get(), 8), 3u);
        BN_sub_word(p.get(), 1);
        EXPECT_NE(BN_mod_word(p.get(), 65537), 0u);
    }
}

TEST(MapTestDivide, FirstTablePrimeDividing)
{
    EXPECT_EQ(map_testdivide(digtest::fromWord(7993ULL * 7993ULL)), 7993u);
    EXPECT_EQ(map_testdivide(digtest::fromWord(15)), 3u);
    EXPECT_EQ(map_testdivide(digtest::fromWord(8009ULL * 8011ULL)), 0u);
}

struct Progress {
    int counters[3] = {7, 0, 0};
    int calls = 0;
    int cancelAfter = -1;   // calls before the callback sets the cancel flag; -1 never
    map_progress record{};

    Progress()
    {
        record.callback = [](map_progress* r) {
            auto* self = reinterpret_cast<Progress*>(r->user);
            if (++self->calls == self->cancelAfter)
                r->cancel = 1;
        };
        record.user = reinterpret_cast<uintptr_t>(this);
        record.counters = counters;
    }
};

TEST(MapProgress, CountsCompositesAndStopsOnCancel)
{
    // From 15 with step 2: 15 fails the test, 17 passes: one composite reported.
    Progress plain;
    Number p = digtest::fromWord(15);
    Number two = digtest::fromWord(2);
    ASSERT_EQ(map_nextprime_progress(p, two, 1, &plain.record), MAP_OK);
    EXPECT_EQ(plain.calls, 1);
    EXPECT_EQ(plain.counters[0], 7);   // never touched
    EXPECT_EQ(plain.counters[1], 1);
    EXPECT_EQ(plain.counters[2], 1);

    // A set flag stops the plain search only after its first composite, and not at all when that is prime.
    Progress cancelled;
    cancelled.record.cancel = 1;
    Number prime = digtest::fromWord(17);
    EXPECT_EQ(map_nextprime_progress(prime, two, 1, &cancelled.record), MAP_OK);
    Number composite = digtest::fromWord(15);
    EXPECT_EQ(map_nextprime_progress(composite, two, 1, &cancelled.record), MAP_PROGRESS_CANCEL);
    EXPECT_EQ(digtest::hex(composite), "0F");

    // The E form reports before its first test.
    Progress eForm;
    eForm.record.cancel = 1;
    Number e = digtest::fromWord(3);
    Number start = digtest::fromWord(11);
    EXPECT_EQ(map_nextprime_E_progress(start, two, e, &eForm.record), MAP_PROGRESS_CANCEL);
    EXPECT_EQ(eForm.calls, 1);

    // A callback that cancels later ends a long search.
    Progress later;
    later.cancelAfter = 3;
    digtest::RandomInputs random;
    Bn big = random.bits(512, true);
    Number candidate = digtest::fromBn(big.get());
    const map_status status = map_nextprime_E_progress(candidate, two, e, &later.record);
    EXPECT_TRUE(status == MAP_PROGRESS_CANCEL || status == MAP_OK);
    EXPECT_LE(later.calls, 3);
}

} // namespace
