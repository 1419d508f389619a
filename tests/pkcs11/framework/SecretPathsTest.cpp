// Which arithmetic the software keys' secrets go through, seen by the probe on the crypto library's routines
// (ExponentProbe.h): DSA's k and the DSA and Diffie-Hellman private values only through the fixed-window
// exponentiation and never through the sliding-window one or the plain inverse, whose running time follows
// their bits; and the RSA private operation raising a blinded input, fresh for every operation, never the
// input itself. The results themselves are checked by the mechanism suites against OpenSSL.
#include <openssl/bn.h>

#include "ExponentProbe.h"
#include "KeyMaking.h"

namespace {

using probe::Routine;
using testp11::Bytes;
using testp11::Template;

struct BnOwner {
    BIGNUM* n;
    explicit BnOwner(const Bytes& bytes)
        : n(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr))
    {
    }
    BnOwner()
        : n(BN_new())
    {
    }
    ~BnOwner() { BN_clear_free(n); }
    BnOwner(const BnOwner&) = delete;
    BnOwner& operator=(const BnOwner&) = delete;
    Bytes bytes() const
    {
        Bytes out(static_cast<std::size_t>(BN_num_bytes(n)));
        BN_bn2bin(n, out.data());
        return out;
    }
};

class SecretPaths : public testp11::KeyMakingFixture {
protected:
    template <typename Operation>
    static std::vector<probe::Call> watched(Operation operation)
    {
        probe::start();
        operation();
        return probe::stop();
    }

    // The secret went through the fixed-window exponentiation as its exponent, and neither through the
    // variable-time exponentiation (as exponent) nor through the plain inverse.
    static void expectFixedWindowOnly(const std::vector<probe::Call>& calls, const Bytes& secret, const char* what)
    {
        const std::vector<uint32_t> digits = probe::digitsOf(secret);
        ASSERT_FALSE(digits.empty()) << what;
        bool fixedWindow = false;
        for (const probe::Call& call : calls) {
            if (call.routine == Routine::variableTimePower) {
                EXPECT_NE(call.exponent, digits) << what << " raised by the sliding-window exponentiation";
            }
            if (call.routine == Routine::inverse) {
                EXPECT_NE(call.operand, digits) << what << " inverted without blinding";
            }
            fixedWindow |= call.routine == Routine::fixedWindowPower && call.exponent == digits;
        }
        EXPECT_TRUE(fixedWindow) << what << " never raised by the fixed-window exponentiation";
    }

    CK_RV signWith(P11Obj* key, CK_MECHANISM_TYPE type, Bytes data, Bytes* signature)
    {
        CK_MECHANISM mechanism{type, nullptr, 0};
        CK_RV rv = P11Session_signInit(session, key, &mechanism);
        CK_ULONG length = 512;
        signature->assign(length, 0);
        if (rv == CKR_OK)
            rv = P11Session_sign(session, data.data(), data.size(), signature->data(), &length);
        signature->resize(length);
        return rv;
    }

    // Domain parameters made by the module.
    struct Domain {
        Bytes p, q, g;
    };
    Domain domain(CK_MECHANISM_TYPE mechanism, CK_ULONG primeBits, CK_ULONG subprimeBits = 0)
    {
        Template t = Template().ulong(CKA_PRIME_BITS, primeBits);
        if (subprimeBits != 0)
            t.ulong(CKA_SUBPRIME_BITS, subprimeBits);
        P11Obj* params = nullptr;
        EXPECT_EQ(generate({mechanism, nullptr, 0}, t, &params), CKR_OK);
        Domain d;
        if (params == nullptr)
            return d;
        d.p = value(params, CKA_PRIME);
        d.g = value(params, CKA_BASE);
        if (mechanism != CKM_DH_PKCS_PARAMETER_GEN)
            d.q = value(params, CKA_SUBPRIME);
        return d;
    }

    struct Pair {
        P11Obj* publicKey = nullptr;
        P11Obj* privateKey = nullptr;
    };
    // A key pair on the domain, its generation watched for the private value.
    Pair pair(CK_MECHANISM_TYPE mechanism, const Domain& d, Template privateTemplate, const char* what)
    {
        Template pub = Template().flag(CKA_TOKEN, false).bytes(CKA_PRIME, d.p).bytes(CKA_BASE, d.g);
        if (!d.q.empty())
            pub.bytes(CKA_SUBPRIME, d.q);
        Pair made;
        const auto calls = watched([&] {
            EXPECT_EQ(generatePair({mechanism, nullptr, 0}, pub, privateTemplate, &made.publicKey, &made.privateKey),
                      CKR_OK);
        });
        if (made.privateKey != nullptr)
            expectFixedWindowOnly(calls, value(made.privateKey, CKA_VALUE), what);
        return made;
    }
};

TEST_F(SecretPaths, DsaKeysAndEachSignaturesK)
{
    const Domain d = domain(CKM_DSA_PARAMETER_GEN, 512);
    ASSERT_FALSE(d.p.empty());
    const Pair keys = pair(CKM_DSA_KEY_PAIR_GEN, d, privateTemplate().flag(CKA_SIGN, true), "the DSA key's x");
    ASSERT_NE(keys.privateKey, nullptr);
    const Bytes x = value(keys.privateKey, CKA_VALUE);
    const Bytes hash(20, 0x5A);
    for (int round = 0; round < 3; ++round) {
        Bytes signature;
        const auto calls = watched([&] { EXPECT_EQ(signWith(keys.privateKey, CKM_DSA, hash, &signature), CKR_OK); });
        ASSERT_EQ(signature.size(), 40u);
        // k = s^-1 (H + x r) mod q.
        BnOwner q(d.q), X(x), H(hash), r(Bytes(signature.begin(), signature.begin() + 20)),
            s(Bytes(signature.begin() + 20, signature.end())), k;
        BN_CTX* ctx = BN_CTX_new();
        BN_mod_mul(k.n, X.n, r.n, q.n, ctx);
        BN_mod_add(k.n, k.n, H.n, q.n, ctx);
        BN_mod_inverse(s.n, s.n, q.n, ctx);
        BN_mod_mul(k.n, k.n, s.n, q.n, ctx);
        BN_CTX_free(ctx);
        expectFixedWindowOnly(calls, k.bytes(), "DSA's k");
        for (const probe::Call& call : calls) {
            if (call.routine == Routine::variableTimePower) {
                EXPECT_NE(call.exponent, probe::digitsOf(x)) << "x raised by the sliding-window exponentiation";
            }
        }
    }
}

TEST_F(SecretPaths, PkcsDiffieHellmanPrivateValues)
{
    const Domain d = domain(CKM_DH_PKCS_PARAMETER_GEN, 512);
    ASSERT_FALSE(d.p.empty());
    const Template deriving = privateTemplate().flag(CKA_DERIVE, true);
    const Pair a = pair(CKM_DH_PKCS_KEY_PAIR_GEN, d, deriving, "a PKCS#3 private value");
    const Pair b = pair(CKM_DH_PKCS_KEY_PAIR_GEN, d, Template(deriving).ulong(CKA_VALUE_BITS, 160),
                        "a PKCS#3 private value of CKA_VALUE_BITS bits");
    ASSERT_NE(a.privateKey, nullptr);
    ASSERT_NE(b.publicKey, nullptr);
    Bytes peer = value(b.publicKey, CKA_VALUE);
    const auto calls = watched([&] {
        EXPECT_EQ(derive(a.privateKey, {CKM_DH_PKCS_DERIVE, peer.data(), peer.size()},
                         secretTemplate().ulong(CKA_CLASS, CKO_SECRET_KEY).ulong(CKA_KEY_TYPE, CKK_GENERIC_SECRET)
                             .ulong(CKA_VALUE_LEN, 32)),
                  CKR_OK);
    });
    expectFixedWindowOnly(calls, value(a.privateKey, CKA_VALUE), "the PKCS#3 derivation's private value");
}

TEST_F(SecretPaths, X942AgreementHybridAndMqvPrivateValues)
{
    const Domain d = domain(CKM_X9_42_DH_PARAMETER_GEN, 1024, 160);
    ASSERT_FALSE(d.q.empty());
    const Template deriving = privateTemplate().flag(CKA_DERIVE, true);
    const Pair a = pair(CKM_X9_42_DH_KEY_PAIR_GEN, d, deriving, "an X9.42 private value");
    const Pair aEphemeral = pair(CKM_X9_42_DH_KEY_PAIR_GEN, d, deriving, "an X9.42 private value");
    const Pair b = pair(CKM_X9_42_DH_KEY_PAIR_GEN, d, deriving, "an X9.42 private value");
    const Pair bEphemeral = pair(CKM_X9_42_DH_KEY_PAIR_GEN, d, deriving, "an X9.42 private value");
    ASSERT_NE(bEphemeral.publicKey, nullptr);
    const Bytes x = value(a.privateKey, CKA_VALUE), r = value(aEphemeral.privateKey, CKA_VALUE);
    Bytes yb = value(b.publicKey, CKA_VALUE), rb = value(bEphemeral.publicKey, CKA_VALUE);
    const Template key = secretTemplate().ulong(CKA_CLASS, CKO_SECRET_KEY).ulong(CKA_KEY_TYPE, CKK_AES).ulong(CKA_VALUE_LEN, 16);

    CK_X9_42_DH1_DERIVE_PARAMS one{CKD_SHA1_KDF_CONCATENATE, 0, nullptr, yb.size(), yb.data()};
    auto calls = watched([&] { EXPECT_EQ(derive(a.privateKey, {CKM_X9_42_DH_DERIVE, &one, sizeof one}, key), CKR_OK); });
    expectFixedWindowOnly(calls, x, "the X9.42 derivation's private value");

    CK_X9_42_DH2_DERIVE_PARAMS two{CKD_SHA1_KDF_CONCATENATE, 0, nullptr, yb.size(), yb.data(), 0,
                                   aEphemeral.privateKey->handle, rb.size(), rb.data()};
    calls = watched([&] { EXPECT_EQ(derive(a.privateKey, {CKM_X9_42_DH_HYBRID_DERIVE, &two, sizeof two}, key), CKR_OK); });
    expectFixedWindowOnly(calls, x, "the hybrid derivation's static private value");
    expectFixedWindowOnly(calls, r, "the hybrid derivation's second private value");

    calls = watched([&] { EXPECT_EQ(derive(a.privateKey, {CKM_X9_42_MQV_DERIVE, &two, sizeof two}, key), CKR_OK); });
    // MQV raises g to the ephemeral r and the agreed value to s = (r + Ra' x) mod q, Ra' = (Ra mod 2^h) + 2^h,
    // Ra = g^r mod p and h half q's bit length.
    BnOwner P(d.p), Q(d.q), G(d.g), X(x), R(r), ra, s;
    BN_CTX* ctx = BN_CTX_new();
    BN_mod_exp(ra.n, G.n, R.n, P.n, ctx);
    const int h = BN_num_bits(Q.n) / 2;
    BN_mask_bits(ra.n, h);
    BN_set_bit(ra.n, h);
    BN_mod_mul(s.n, ra.n, X.n, Q.n, ctx);
    BN_mod_add(s.n, s.n, R.n, Q.n, ctx);
    BN_CTX_free(ctx);
    expectFixedWindowOnly(calls, r, "MQV's ephemeral private value");
    expectFixedWindowOnly(calls, s.bytes(), "MQV's s");
}

// The RSA private operation raises r^e c for a fresh r: never c itself, and never the same value twice for the
// same input, so that what the exponentiation's time or memory might show of its input tells nothing of c.
TEST_F(SecretPaths, RsaPrivateOperationRaisesAFreshlyBlindedInput)
{
    P11Obj *publicKey = nullptr, *privateKey = nullptr;
    ASSERT_EQ(generatePair({CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0},
                           Template().flag(CKA_TOKEN, false).ulong(CKA_MODULUS_BITS, 1024).bytes(CKA_PUBLIC_EXPONENT, {1, 0, 1}),
                           privateTemplate().flag(CKA_SIGN, true), &publicKey, &privateKey),
              CKR_OK);
    Bytes input(128, 0x3C);
    input[0] = 0;
    std::vector<std::vector<uint32_t>> raised;
    for (int round = 0; round < 2; ++round) {
        Bytes signature;
        const auto calls = watched([&] { EXPECT_EQ(signWith(privateKey, CKM_RSA_X_509, input, &signature), CKR_OK); });
        for (const probe::Call& call : calls)
            if (call.routine == Routine::chinesePower || call.routine == Routine::fixedWindowPower)
                raised.push_back(call.operand);
        for (CK_ATTRIBUTE_TYPE part : {CKA_PRIVATE_EXPONENT, CKA_EXPONENT_1, CKA_EXPONENT_2}) {
            for (const probe::Call& call : calls) {
                if (call.routine == Routine::variableTimePower) {
                    EXPECT_NE(call.exponent, probe::digitsOf(value(privateKey, part)))
                        << "a private exponent raised by the sliding-window exponentiation";
                }
            }
        }
    }
    ASSERT_EQ(raised.size(), 2u) << "one private exponentiation for each operation";
    EXPECT_NE(raised[0], probe::digitsOf(input)) << "the input raised unblinded";
    EXPECT_NE(raised[1], probe::digitsOf(input)) << "the input raised unblinded";
    EXPECT_NE(raised[0], raised[1]) << "the same blinding for two operations";
}

} // namespace
