/*
 * Checks RSA key generation against OpenSSL. generate() sets E and asks for both primes with step
 * 2 and residue 1, so both are odd, optionally reporting progress. expectSoundKey then rebuilds n,
 * φ and the CRT values with OpenSSL arithmetic and imports the key for OpenSSL's own check.
 * Further tests cover exact prime sizes, the strong-prime bound at 512 bits, how the exponent is
 * adjusted, refused parameters, and the progress counters and cancel flag.
 */
#include "RsaFixture.h"

#include <gtest/gtest.h>

#include <openssl/param_build.h>

using digtest::Bn;
using digtest::Number;

namespace {

struct GeneratedKey {
    Number n{80}, p{80}, q{80}, E{80}, D{80};
};

map_status generate(digtest::SeededGenerator& g, GeneratedKey& k, int bits, uint64_t e, int type,
                    map_progress* record = nullptr)
{
    // E is both input and output: the generator may change it, and the tests read the final value
    // from k.E.
    k.E = digtest::fromWord(e, 75);
    return rsa_generate_rsa_key_progress(&g.state, k.n, bits, k.p, 2, 1, k.q, 2, 1, k.E, type, k.D, record);
}

// n = pq with prime p and q of the right size, E·D = 1 mod (p-1)(q-1), and OpenSSL accepts the key.
void expectSoundKey(const GeneratedKey& k, int bits)
{
    Bn n = digtest::toBn(k.n);
    Bn p = digtest::toBn(k.p);
    Bn q = digtest::toBn(k.q);
    Bn e = digtest::toBn(k.E);
    Bn d = digtest::toBn(k.D);
    EXPECT_EQ(BN_num_bits(n.get()), bits);
    EXPECT_EQ(BN_check_prime(p.get(), nullptr, nullptr), 1);
    EXPECT_EQ(BN_check_prime(q.get(), nullptr, nullptr), 1);
    BN_CTX* ctx = BN_CTX_new();
    Bn product(BN_new());
    BN_mul(product.get(), p.get(), q.get(), ctx);
    EXPECT_EQ(BN_cmp(product.get(), n.get()), 0);
    Bn pm1(BN_dup(p.get()));
    Bn qm1(BN_dup(q.get()));
    BN_sub_word(pm1.get(), 1);
    BN_sub_word(qm1.get(), 1);
    Bn phi(BN_new());
    BN_mul(phi.get(), pm1.get(), qm1.get(), ctx);
    Bn ed(BN_new());
    // E·D mod φ must be exactly 1, so D is an inverse of E modulo (p-1)(q-1).
    BN_mod_mul(ed.get(), e.get(), d.get(), phi.get(), ctx);
    EXPECT_TRUE(BN_is_one(ed.get()));

    // The assembled key passes OpenSSL's own key check.
    Bn dp(BN_new()), dq(BN_new()), qinv(BN_new());
    // OpenSSL's keypair import also takes the CRT parts: d mod (p-1), d mod (q-1) and q^-1 mod p.
    BN_mod(dp.get(), d.get(), pm1.get(), ctx);
    BN_mod(dq.get(), d.get(), qm1.get(), ctx);
    BN_mod_inverse(qinv.get(), q.get(), p.get(), ctx);
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, n.get());
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, e.get());
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_D, d.get());
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_FACTOR1, p.get());
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_FACTOR2, q.get());
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_EXPONENT1, dp.get());
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_EXPONENT2, dq.get());
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, qinv.get());
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
    EVP_PKEY_CTX* fromData = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_fromdata_init(fromData);
    ASSERT_EQ(EVP_PKEY_fromdata(fromData, &key, EVP_PKEY_KEYPAIR, params), 1);
    EVP_PKEY_CTX* check = EVP_PKEY_CTX_new(key, nullptr);
    // EVP_PKEY_check tests the private key's internal consistency, not only the public parts.
    EXPECT_EQ(EVP_PKEY_check(check), 1);
    EVP_PKEY_CTX_free(check);
    EVP_PKEY_free(key);
    EVP_PKEY_CTX_free(fromData);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    BN_CTX_free(ctx);
}

TEST(RsaKeyGeneration, SquareRootIntervalKeysHaveExactSizes)
{
    digtest::SeededGenerator g;
    for (int bits : {1024, 1025, 2048}) {
        SCOPED_TRACE(bits);
        GeneratedKey k;
        ASSERT_EQ(generate(g, k, bits, 65537, 1), MAP_OK);
        expectSoundKey(k, bits);
        // Both primes have the same top bit. With 1024 bits that bit is 511, so the primes are 512
        // bits long. With 1025 bits it is (1025-1)/2 = 512, so the primes are 513 bits long, and n
        // must still come out at exactly 1025 bits.
        EXPECT_EQ(map_topb(k.p), map_topb(k.q));
        EXPECT_EQ(map_topb(k.p), (bits - 1) / 2);
    }
}

TEST(RsaKeyGeneration, SmallKeysUseStrongPrimes)
{
    digtest::SeededGenerator g;
    GeneratedKey k;
    ASSERT_EQ(generate(g, k, 512, 65537, 1), MAP_OK);
    expectSoundKey(k, 512);
    // Each prime is at least 1.5 · 2^255.
    Bn bound(BN_new());
    // 3 shifted left by 254 is 3 · 2^254 = 1.5 · 2^255.
    BN_set_word(bound.get(), 3);
    BN_lshift(bound.get(), bound.get(), 254);
    EXPECT_GE(BN_cmp(digtest::toBn(k.p).get(), bound.get()), 0);
    EXPECT_GE(BN_cmp(digtest::toBn(k.q).get(), bound.get()), 0);

    // An even exponent is made odd at this size.
    GeneratedKey even;
    ASSERT_EQ(generate(g, even, 512, 65536, 1), MAP_OK);
    // 65536 comes back as 65537, read here as the hex bytes 01 00 01.
    EXPECT_EQ(digtest::hex(even.E), "010001");
    expectSoundKey(even, 512);
}

TEST(RsaKeyGeneration, TypeZeroRaisesTheExponentUntilInvertible)
{
    digtest::SeededGenerator g;
    GeneratedKey k;
    // Type 0 starts from e = 3 and may raise it. The result is only required to be odd, at least
    // 3, and invertible modulo φ.
    ASSERT_EQ(generate(g, k, 1024, 3, 0), MAP_OK);
    expectSoundKey(k, 1024);
    Bn e = digtest::toBn(k.E);
    EXPECT_TRUE(BN_is_odd(e.get()));
    EXPECT_GE(BN_get_word(e.get()), 3u);
}

TEST(RsaKeyGeneration, RefusesBadExponentsAndTypes)
{
    digtest::SeededGenerator g;
    struct Case {
        int bits;
        uint64_t e;
        int type;
    } cases[] = {{512, 0, 1}, {512, 1, 1}, {512, 2, 1}, {1024, 1, 1}, {1024, 0, 1}, {1024, 65536, 1}, {1024, 65537, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, e " << c.e << ", type " << c.type);
        GeneratedKey k;
        EXPECT_EQ(generate(g, k, c.bits, c.e, c.type), MAP_INVALID_PARAMETER);
    }
    // Steps that are no power of two of at least 2, and residues not below their step.
    for (uint32_t b : {0u, 1u, 3u}) {
        GeneratedKey k;
        k.E = digtest::fromWord(65537, 75);
        // The residue is 0 here, so only the step b is on trial.
        EXPECT_EQ(rsa_generate_rsa_key(&g.state, k.n, 1024, k.p, b, 0, k.q, 2, 1, k.E, 1, k.D), MAP_INVALID_PARAMETER)
            << b;
    }
    GeneratedKey k;
    k.E = digtest::fromWord(65537, 75);
    // Residue 2 is not below its step of 2.
    EXPECT_EQ(rsa_generate_rsa_key(&g.state, k.n, 512, k.p, 4, 1, k.q, 2, 2, k.E, 1, k.D), MAP_INVALID_PARAMETER);
    // Residue 2 with step 4 keeps every candidate even.
    EXPECT_EQ(rsa_generate_rsa_key(&g.state, k.n, 1024, k.p, 4, 2, k.q, 2, 1, k.E, 1, k.D), MAP_INVALID_PARAMETER);
}

TEST(RsaKeyGeneration, ProgressCountersAndCancel)
{
    digtest::SeededGenerator g;
    int counters[3] = {0, 0, 0};
    map_progress record{};
    record.counters = counters;
    GeneratedKey k;
    ASSERT_EQ(generate(g, k, 1024, 65537, 1, &record), MAP_OK);
    // Progress: 201 at the start, less 100 per prime, plus one per report; the count: one per report and one
    // for the completed key. So both end equal.
    EXPECT_GE(counters[1], 1);
    // Both counters end equal, as worked out in the comment above.
    EXPECT_EQ(counters[2], counters[1]);

    map_progress cancelled{};
    // With the flag already set, generation stops at both sizes, 1024 bits and the 512-bit
    // strong-prime path.
    cancelled.cancel = 1;
    GeneratedKey stopped;
    EXPECT_EQ(generate(g, stopped, 1024, 65537, 1, &cancelled), MAP_PROGRESS_CANCEL);
    EXPECT_EQ(generate(g, stopped, 512, 65537, 1, &cancelled), MAP_PROGRESS_CANCEL);
}

} // namespace
