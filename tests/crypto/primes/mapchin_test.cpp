/*
 * Checks the library's RSA private-key routines against OpenSSL. Before each test the fixture
 * builds a private_modulus record from the p, q and d of one shared 1024-bit OpenSSL key;
 * afterwards it frees the record and checks that its pointers were nulled. The lean, symmetric and
 * constant-time CRT forms, and the constant-time power over the whole exponent, must each equal
 * BN_mod_exp of c^d mod n, and for nonzero c OpenSSL's raw private operation. A 2048-bit test
 * repeats the constant-time form on the processor and portable Montgomery paths, and a last test
 * reads one record from four threads at once.
 */
#include "crypto/primes/mapprime.h"

#include "crypto/numbers/montgomery64.h"

#include "DigBn.h"
#include "RsaOracle.h"

#include <gtest/gtest.h>

#include <thread>

using digtest::Bn;
using digtest::Number;

namespace {

class ChineseRemainder : public testing::Test {
protected:
    // The key is generated once for the suite. SetUp still rebuilds the record for every test.
    static void SetUpTestSuite() { key_ = new digtest::OpenSslRsaKey(1024); }
    static void TearDownTestSuite() { delete key_; }

    void SetUp() override
    {
        Bn p = key_->p();
        Bn q = key_->q();
        Bn d = key_->d();
        ASSERT_EQ(map_prepare_private_modulus(digtest::fromBn(p.get()), digtest::fromBn(q.get()),
                                              digtest::fromBn(d.get()), &record_),
                  MAP_OK);
    }
    void TearDown() override
    {
        EXPECT_EQ(map_free_private_modulus(&record_), MAP_OK);
        // Freeing sets the record's pointers to null.
        EXPECT_EQ(record_.n, nullptr);
        EXPECT_EQ(record_.qInverse, nullptr);
    }

    static digtest::OpenSslRsaKey* key_;
    private_modulus record_{};
};

digtest::OpenSslRsaKey* ChineseRemainder::key_ = nullptr;

TEST_F(ChineseRemainder, PreparesTheRecordFromThePrimes)
{
    Bn n = key_->n();
    EXPECT_EQ(digtest::hex(record_.n), digtest::hex(digtest::fromBn(n.get())));
    // pInverse · p ≡ 1 mod q shows that the record holds p^-1 mod q.
    Bn pInverse = digtest::toBn(record_.pInverse);
    Bn p = key_->p();
    Bn q = key_->q();
    Bn product(BN_new());
    BN_CTX* ctx = BN_CTX_new();
    BN_mod_mul(product.get(), pInverse.get(), p.get(), q.get(), ctx);
    EXPECT_TRUE(BN_is_one(product.get()));
    BN_CTX_free(ctx);
}

TEST_F(ChineseRemainder, BothFormsEqualPlainExponentiationAndOpenSsl)
{
    Bn n = key_->n();
    Bn d = key_->d();
    Bn nMinusOne(BN_dup(n.get()));
    BN_sub_word(nMinusOne.get(), 1);
    std::vector<Bn> inputs;
    // The fixed inputs 0, 1 and n − 1 come first, then six random ones below n.
    inputs.emplace_back(BN_new());   // 0
    inputs.emplace_back(BN_new());
    BN_one(inputs.back().get());
    inputs.emplace_back(BN_dup(nMinusOne.get()));
    digtest::RandomInputs random;
    for (int i = 0; i < 6; ++i)
        inputs.push_back(random.below(n.get()));
    BN_CTX* ctx = BN_CTX_new();
    for (const Bn& c : inputs) {
        Number input = digtest::fromBn(c.get());
        Number lean(record_.n[0] + 5);
        Number symmetric(record_.n[0] + 5);
        ASSERT_EQ(map_exp_chinese_lean(input, &record_, lean), MAP_OK);
        ASSERT_EQ(map_exp_chinese(input, &record_, symmetric), MAP_OK);
        Bn expected(BN_new());
        BN_mod_exp(expected.get(), c.get(), d.get(), n.get(), ctx);
        const std::string plain = digtest::hex(digtest::fromBn(expected.get()));
        EXPECT_EQ(digtest::hex(lean), plain);
        EXPECT_EQ(digtest::hex(symmetric), plain);
        // The forms for secret exponents: Garner with q^-1 mod p, and the whole exponent over n's length.
        Number consttime(record_.n[0] + 5);
        ASSERT_EQ(map_exp_chinese_consttime(input, &record_, consttime), MAP_OK);
        EXPECT_EQ(digtest::hex(consttime), plain);
        Number whole(record_.n[0] + 5);
        // The exponent length is n's bit count.
        ASSERT_EQ(map_mexp_consttime(input, digtest::fromBn(d.get()), static_cast<uint32_t>(BN_num_bits(n.get())),
                                     record_.n, whole),
                  MAP_OK);
        EXPECT_EQ(digtest::hex(whole), plain);
        // Zero is compared with BN_mod_exp only.
        if (!BN_is_zero(c.get())) {
            Bn raw = key_->privateRaw(c.get());
            EXPECT_EQ(digtest::hex(digtest::fromBn(raw.get())), plain);
        }
    }
    BN_CTX_free(ctx);
}

TEST_F(ChineseRemainder, FixedWindowExponentiationRefusesWhatItCannotRun)
{
    Number three(8);
    map_itodig(three, 3);
    Number out(record_.n[0] + 5);
    Number even(record_.n[0] + 5);
    // n is an odd product of primes, so n + 1 is even.
    map_add_int(record_.n, 1, even);
    // Exponent 3 has 2 bits; given the length 1, it is still used whole.
    EXPECT_EQ(map_mexp_consttime(three, three, 1, record_.n, out), MAP_OK) << "longer than said: covered whole";
    EXPECT_EQ(digtest::hex(out), "1B");
    EXPECT_EQ(map_mexp_consttime(three, three, 0, record_.n, out), MAP_INVALID_PARAMETER) << "no length";
    EXPECT_EQ(map_mexp_consttime(three, three, 8, even, out), MAP_INVALID_PARAMETER) << "even modulus";
    // After the two refusals, out still holds 27 from the first call.
    EXPECT_EQ(digtest::hex(out), "1B") << "3^3, untouched by the refusals";
}

// RSA-2048's private operation for secret exponents, whose 1024-bit halves run side by side on AVX-512 IFMA
// where the processor has it, on that path and on the portable one, against OpenSSL's own private operation
// and BN_mod_exp: inputs 0, 1, n - 1 and random ones, for a few keys.
TEST(ChineseRemainder2048, SecretExponentFormMatchesOpenSslOnEveryPath)
{
    struct PortableAgain {
        ~PortableAgain() { montgomery64_force_portable(false); }
    } restore;
    BN_CTX* ctx = BN_CTX_new();
    digtest::RandomInputs random;
    for (int k = 0; k < 3; ++k) {
        // A fresh 2048-bit key for each of the three rounds.
        const digtest::OpenSslRsaKey key(2048);
        Bn n = key.n(), d = key.d(), p = key.p(), q = key.q();
        private_modulus record{};
        ASSERT_EQ(map_prepare_private_modulus(digtest::fromBn(p.get()), digtest::fromBn(q.get()),
                                              digtest::fromBn(d.get()), &record),
                  MAP_OK);
        std::vector<Bn> inputs;
        inputs.emplace_back(BN_new());
        inputs.emplace_back(BN_new());
        BN_one(inputs.back().get());
        // n − 1 is built by duplicating n and subtracting 1.
        inputs.emplace_back(BN_dup(n.get()));
        BN_sub_word(inputs.back().get(), 1);
        for (int i = 0; i < 3; ++i)
            inputs.push_back(random.below(n.get()));
        for (bool portable : {false, true}) {
            montgomery64_force_portable(portable);
            for (const Bn& c : inputs) {
                Bn expected(BN_new());
                BN_mod_exp(expected.get(), c.get(), d.get(), n.get(), ctx);
                Number out(record.n[0] + 5);
                ASSERT_EQ(map_exp_chinese_consttime(digtest::fromBn(c.get()), &record, out), MAP_OK);
                EXPECT_EQ(digtest::hex(out), digtest::hex(digtest::fromBn(expected.get())))
                    << "key " << k << ", portable " << portable;
                if (!BN_is_zero(c.get())) {
                    Bn raw = key.privateRaw(c.get());
                    EXPECT_EQ(BN_cmp(raw.get(), expected.get()), 0);
                }
            }
        }
        // Each key's record is freed before the next key is made.
        EXPECT_EQ(map_free_private_modulus(&record), MAP_OK);
    }
    BN_CTX_free(ctx);
}

// One record serves several threads at once: its moduli are only read.
TEST_F(ChineseRemainder, SharedRecordAcrossThreads)
{
    Bn n = key_->n();
    digtest::RandomInputs random;
    Bn c = random.below(n.get());
    Number input = digtest::fromBn(c.get());
    Number expected(record_.n[0] + 5);
    ASSERT_EQ(map_exp_chinese_lean(input, &record_, expected), MAP_OK);
    const std::string want = digtest::hex(expected);
    std::vector<std::thread> threads;
    std::vector<std::string> got(4);
    for (size_t t = 0; t < got.size(); ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                Number out(record_.n[0] + 5);
                map_exp_chinese_lean(input, &record_, out);
                got[t] = digtest::hex(out);
                // Stop at the first mismatch so that got[t] keeps the wrong value for the check
                // below.
                if (got[t] != want)
                    return;
            }
        });
    // Join every thread before reading got.
    for (std::thread& t : threads)
        t.join();
    for (const std::string& g : got)
        EXPECT_EQ(g, want);
}

} // namespace
