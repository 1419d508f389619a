// Key derivation: the SSL 3.0 key expansion and the X9.42 key-derivation functions against RFC 2631's examples
// and OpenSSL's hashes, then C_DeriveKey through the framework: two-party agreement for PKCS#3 and X9.42
// Diffie-Hellman, the hybrid form and MQV, XOR with data, the SSL 3.0 master secret and key block, and the
// refusals.
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/sha.h>

#include <cstring>

#include "KeyMaking.h"
#include "pkcs11/framework/P11KeyDerivationFunctions.h"
#include "support/ReleasedBlock.h"
#include "tests/crypto/cipher_support/CavpFile.h"

namespace {

using ciphertest::fromHex;
using ciphertest::toHex;
using testp11::Bytes;
using testp11::Template;
using testp11::operator+;

Bytes sha1(const Bytes& in)
{
    // SHA-1 of the input, 20 bytes.
    Bytes out(20);
    SHA1(in.data(), in.size(), out.data());
    return out;
}

Bytes md5(const Bytes& in)
{
    // MD5 of the input, 16 bytes, computed through EVP_Digest.
    Bytes out(16);
    EVP_Digest(in.data(), in.size(), out.data(), nullptr, EVP_md5(), nullptr);
    return out;
}

// SSL 3.0 key expansion written out with OpenSSL's hashes.
Bytes sslExpansion(const Bytes& secret, const Bytes& r1, const Bytes& r2, std::size_t length)
{
    Bytes out;
    // Round j hashes a label of j+1 copies of 'A'+j ("A", "BB", "CCC" and so on) and appends 16
    // bytes, MD5(secret, SHA1(label, secret, r1, r2)).
    for (int j = 0; out.size() < length; ++j)
        out = out + md5(secret + sha1(Bytes(j + 1, static_cast<CK_BYTE>('A' + j)) + secret + r1 + r2));
    // The rounds overshoot to a multiple of 16, so the result is cut back. For example, 104 bytes
    // takes 7 rounds (112 bytes) cut to 104.
    out.resize(length);
    return out;
}

TEST(SslPrf, MatchesTheExpansionAndStopsAt416Bytes)
{
    const Bytes secret(48, 0x42), r1 = fromHex("0102030405"), r2(32, 0x99);
    Bytes out(416);
    // 416 bytes is 26 rounds of 16, with labels A through Z. A 417th byte would need a 27th round,
    // and that call fails with CKR_FUNCTION_FAILED.
    ASSERT_EQ(SSL_PRF(secret.data(), secret.size(), r1.data(), r1.size(), r2.data(), r2.size(), out.data(), 416),
              CKR_OK);
    EXPECT_EQ(out, sslExpansion(secret, r1, r2, 416));
    Bytes more(417);
    EXPECT_EQ(SSL_PRF(secret.data(), secret.size(), r1.data(), r1.size(), r2.data(), r2.size(), more.data(), 417),
              CKR_FUNCTION_FAILED);
}

// A 20-byte shared value with bytes 00 to 13, used as ZZ in the X9.42 cases.
const Bytes kZz = fromHex("000102030405060708090a0b0c0d0e0f10111213");

TEST(X942Kdf, Rfc2631Examples)
{
    struct Example {
        const char* otherInfo;
        const char* kek;
    };
    const Example examples[] = {
        {"301d3013060b2a864886f70d01091003060404000000" "01a2060404000000c0",
         "a09661392376f7044d9052a397883246b67f5f1ef63eb5fb"},
        {"30613013060b2a864886f70d0109100307040400000001a0420440"
         "0123456789abcdeffedcba9876543201" "0123456789abcdeffedcba9876543201"
         "0123456789abcdeffedcba9876543201" "0123456789abcdeffedcba9876543201"
         "a206040400000080",
         "48950c46e0530075403cce72889604e0"},
    };
    for (const Example& e : examples) {
        const Bytes info = fromHex(e.otherInfo), kek = fromHex(e.kek);
        // The output is sized from the expected KEK, 24 bytes in the first example and 16 in the
        // second.
        Bytes out(kek.size());
        ASSERT_EQ(X942_KDF(CKD_SHA1_KDF_ASN1, kZz.data(), kZz.size(), info.data(), info.size(), out.data(), out.size()),
                  CKR_OK);
        EXPECT_EQ(toHex(out), toHex(kek));
    }
}

TEST(X942Kdf, ConcatenationNullAndRefusals)
{
    const Bytes info = fromHex("a1b2c3");
    Bytes out(24);
    ASSERT_EQ(X942_KDF(CKD_SHA1_KDF_CONCATENATE, kZz.data(), kZz.size(), info.data(), info.size(), out.data(), 24),
              CKR_OK);
    // The concatenating function hashes ZZ, a 4-byte big-endian counter starting at 1, and the
    // other info. 24 bytes are one full 20-byte hash plus 4 bytes of the second.
    const Bytes h1 = sha1(kZz + fromHex("00000001") + info), h2 = sha1(kZz + fromHex("00000002") + info);
    EXPECT_EQ(out, h1 + Bytes(h2.begin(), h2.begin() + 4));

    // With CKD_NULL the output is ZZ itself. 16 of its 20 bytes are allowed, but asking for 24
    // gives CKR_TEMPLATE_INCONSISTENT.
    ASSERT_EQ(X942_KDF(CKD_NULL, kZz.data(), kZz.size(), nullptr, 0, out.data(), 16), CKR_OK);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 16), Bytes(kZz.begin(), kZz.begin() + 16));
    EXPECT_EQ(X942_KDF(CKD_NULL, kZz.data(), kZz.size(), nullptr, 0, out.data(), 24), CKR_TEMPLATE_INCONSISTENT);

    // An OtherInfo the ASN.1 function accepts; each refusal below either changes it or uses a
    // function that takes no OtherInfo.
    const Bytes good = fromHex("301d3013060b2a864886f70d0109100306040400000001a2060404000000c0");
    const struct {
        const char* what;
        CK_ULONG kdf;
        Bytes info;
    } refusals[] = {
        {"plain SHA-1 function", CKD_SHA1_KDF, good},
        {"unknown function", 9, good},
        {"byte after OtherInfo", CKD_SHA1_KDF_ASN1, good + Bytes{0}},
        {"outer length short", CKD_SHA1_KDF_ASN1, fromHex("301c3013060b2a864886f70d0109100306040400000001a2060404000000")},
        {"counter of 3 bytes", CKD_SHA1_KDF_ASN1, fromHex("30123011060b2a864886f70d010910030604030000001")},
        {"counter not an OCTET STRING", CKD_SHA1_KDF_ASN1, fromHex("30153013060b2a864886f70d0109100306020400000001")},
        {"no algorithm sequence", CKD_SHA1_KDF_ASN1, fromHex("3006040400000001")},
        {"empty", CKD_SHA1_KDF_ASN1, {}},
    };
    // The empty case is passed as a null pointer with length 0. Every case asks for 20 bytes and
    // must get CKR_MECHANISM_PARAM_INVALID.
    for (const auto& r : refusals)
        EXPECT_EQ(X942_KDF(r.kdf, kZz.data(), kZz.size(), r.info.empty() ? nullptr : r.info.data(), r.info.size(),
                           out.data(), 20),
                  CKR_MECHANISM_PARAM_INVALID)
            << r.what;
}

// ---- through the flows ---------------------------------------------------------------------------------------------

class DerivationTest : public testp11::KeyMakingFixture {
protected:
    // The private-key template with CKA_DERIVE set, so the generated private keys can serve as
    // base keys.
    static Template deriving() { return privateTemplate().flag(CKA_DERIVE, true); }
    // CKA_VALUE_LEN is set only when length is nonzero; a length of 0 leaves the key length to the
    // mechanism.
    static Template secret(CK_KEY_TYPE type, CK_ULONG length = 0)
    {
        Template t = secretTemplate().ulong(CKA_CLASS, CKO_SECRET_KEY).ulong(CKA_KEY_TYPE, type);
        if (length != 0)
            t.ulong(CKA_VALUE_LEN, length);
        return t;
    }

    struct Pair {
        P11Obj* publicKey = nullptr;
        P11Obj* privateKey = nullptr;
        // y reads the public value, which the other side passes as its peer value.
        Bytes y() const { return value(publicKey, CKA_VALUE); }
    };

    // PKCS#3 (no q) or X9.42 parameters made once per test, and key pairs on them.
    void makeParameters(bool x942)
    {
        P11Obj* params = nullptr;
        // The PKCS#3 case uses a 512-bit prime, while X9.42 uses 1024 bits with a 160-bit
        // subprime.
        Template t = Template().ulong(CKA_PRIME_BITS, x942 ? 1024 : 512);
        if (x942)
            t.ulong(CKA_SUBPRIME_BITS, 160);
        ASSERT_EQ(generate({x942 ? CKM_X9_42_DH_PARAMETER_GEN : CKM_DH_PKCS_PARAMETER_GEN, nullptr, 0}, t, &params),
                  CKR_OK);
        // p, g and, for X9.42, q are kept in the fixture, so every pair() of one test shares the
        // same domain.
        p = value(params, CKA_PRIME);
        g = value(params, CKA_BASE);
        if (x942)
            q = value(params, CKA_SUBPRIME);
        // The flag chooses the key-pair mechanism and whether q goes into the public template in
        // pair().
        this->x942 = x942;
    }
    Pair pair()
    {
        Pair made;
        // A session public template carrying the stored domain parameters.
        Template pub = Template().flag(CKA_TOKEN, false).bytes(CKA_PRIME, p).bytes(CKA_BASE, g);
        if (x942)
            pub.bytes(CKA_SUBPRIME, q);
        // EXPECT is used rather than ASSERT because the function returns a value. On failure the
        // handles stay null, and later derive calls fail on them.
        EXPECT_EQ(generatePair({x942 ? CKM_X9_42_DH_KEY_PAIR_GEN : CKM_DH_PKCS_KEY_PAIR_GEN, nullptr, 0}, pub,
                               deriving(), &made.publicKey, &made.privateKey),
                  CKR_OK);
        return made;
    }

    Bytes p, g, q;
    bool x942 = false;
};

TEST_F(DerivationTest, PkcsDiffieHellmanAgreesBothWaysAndWithOpenSsl)
{
    makeParameters(false);
    const Pair a = pair(), b = pair();
    Bytes ya = a.y(), yb = b.y();
    P11Obj *fromA = nullptr, *fromB = nullptr;
    // Each side derives with its own private key and passes the other's public value as the
    // mechanism parameter. 64 bytes is the byte length of the 512-bit p.
    ASSERT_EQ(derive(a.privateKey, {CKM_DH_PKCS_DERIVE, yb.data(), yb.size()}, secret(CKK_GENERIC_SECRET, 64), &fromA),
              CKR_OK);
    ASSERT_EQ(derive(b.privateKey, {CKM_DH_PKCS_DERIVE, ya.data(), ya.size()}, secret(CKK_GENERIC_SECRET, 64), &fromB),
              CKR_OK);
    const Bytes z = value(fromA, CKA_VALUE);
    EXPECT_EQ(z, value(fromB, CKA_VALUE));
    EXPECT_EQ(ulong(fromA, CKA_CLASS), CKO_SECRET_KEY);

    // z = yb^xa mod p in p's length, by OpenSSL; a shorter key takes its last bytes.
    BN_CTX* bn = BN_CTX_new();
    // Converts big-endian bytes into a new BIGNUM, which the caller frees.
    auto num = [](const Bytes& v) { return BN_bin2bn(v.data(), static_cast<int>(v.size()), nullptr); };
    const Bytes xa = value(a.privateKey, CKA_VALUE);
    BIGNUM *P = num(p), *Y = num(yb), *X = num(xa), *Z = BN_new();
    BN_mod_exp(Z, Y, X, P, bn);
    Bytes expected(p.size());
    // Padding to p's length gives the form the derived value must take.
    BN_bn2binpad(Z, expected.data(), static_cast<int>(expected.size()));
    EXPECT_EQ(z, expected);
    P11Obj* aes = nullptr;
    ASSERT_EQ(derive(a.privateKey, {CKM_DH_PKCS_DERIVE, yb.data(), yb.size()}, secret(CKK_AES, 16), &aes), CKR_OK);
    // A 16-byte AES key keeps the last 16 bytes of the shared value.
    EXPECT_EQ(value(aes, CKA_VALUE), Bytes(expected.end() - 16, expected.end()));

    // A peer value whose shared value has a leading zero byte keeps p's length.
    Bytes peer;
    // Random peer values are tried until the shared value's top byte is zero, which happens about
    // once in 256 tries. Candidates 0 and 1 are skipped.
    for (int tries = 0; tries < 20000 && peer.empty(); ++tries) {
        BIGNUM* candidate = BN_new();
        BN_rand_range(candidate, P);
        BN_mod_exp(Z, candidate, X, P, bn);
        if (BN_num_bytes(Z) < static_cast<int>(p.size()) && BN_cmp(candidate, BN_value_one()) > 0) {
            peer.resize(p.size());
            BN_bn2binpad(candidate, peer.data(), static_cast<int>(peer.size()));
            // expected is overwritten with this shared value, padded to p's length.
            BN_bn2binpad(Z, expected.data(), static_cast<int>(expected.size()));
        }
        BN_free(candidate);
    }
    ASSERT_FALSE(peer.empty());
    P11Obj* padded = nullptr;
    ASSERT_EQ(derive(a.privateKey, {CKM_DH_PKCS_DERIVE, peer.data(), peer.size()}, secret(CKK_GENERIC_SECRET, 64),
                     &padded),
              CKR_OK);
    EXPECT_EQ(value(padded, CKA_VALUE), expected);
    // The leading zero is kept rather than the value being shortened.
    EXPECT_EQ(value(padded, CKA_VALUE)[0], 0);

    // Peer values outside (1, p - 1).
    BIGNUM* pMinusOne = BN_dup(P);
    BN_sub_word(pMinusOne, 1);
    Bytes top(p.size());
    BN_bn2binpad(pMinusOne, top.data(), static_cast<int>(top.size()));
    // The peer values refused are 1, 0, p - 1, p, and p with a zero appended, which is p times 256
    // and longer than p.
    for (const Bytes& bad : {Bytes{1}, Bytes{0}, top, p, p + Bytes{0}})
        EXPECT_EQ(derive(a.privateKey, {CKM_DH_PKCS_DERIVE, const_cast<CK_BYTE*>(bad.data()), bad.size()},
                         secret(CKK_GENERIC_SECRET, 16)),
                  CKR_MECHANISM_PARAM_INVALID);
    for (BIGNUM* n : {P, Y, X, Z, pMinusOne})
        BN_free(n);
    BN_CTX_free(bn);

    // A base key that may not derive.
    P11Obj* unwilling = nullptr;
    P11Obj* unwillingPublic = nullptr;
    // This pair has the same domain, but its private key has CKA_DERIVE false.
    ASSERT_EQ(generatePair({CKM_DH_PKCS_KEY_PAIR_GEN, nullptr, 0},
                           Template().flag(CKA_TOKEN, false).bytes(CKA_PRIME, p).bytes(CKA_BASE, g),
                           privateTemplate().flag(CKA_DERIVE, false), &unwillingPublic, &unwilling),
              CKR_OK);
    EXPECT_EQ(derive(unwilling, {CKM_DH_PKCS_DERIVE, yb.data(), yb.size()}, secret(CKK_GENERIC_SECRET, 16)),
              CKR_KEY_FUNCTION_NOT_PERMITTED);
}

TEST_F(DerivationTest, X942AgreementHybridAndMqv)
{
    makeParameters(true);
    // All four pairs lie on the same X9.42 domain: static a and b plus one ephemeral pair for each
    // side.
    const Pair a = pair(), b = pair(), aEphemeral = pair(), bEphemeral = pair();
    Bytes ya = a.y(), yb = b.y(), ra = aEphemeral.y(), rb = bEphemeral.y();
    const Bytes info = fromHex("0badcafe");
    // The DH1 parameters point into peer and info, so both must stay alive until derive returns.
    auto dh1 = [&](Bytes& peer, CK_ULONG kdf) {
        return CK_X9_42_DH1_DERIVE_PARAMS{kdf, info.size(), const_cast<CK_BYTE*>(info.data()), peer.size(), peer.data()};
    };
    // Runs the same mechanism and template once from each side with that side's parameters and
    // checks that the values agree. It returns A's value, or an empty vector if either derivation
    // failed.
    auto both = [&](CK_MECHANISM_TYPE mechanism, auto paramsOfA, auto paramsOfB, const Template& t) {
        auto pa = paramsOfA();
        auto pb = paramsOfB();
        P11Obj *ka = nullptr, *kb = nullptr;
        EXPECT_EQ(derive(a.privateKey, {mechanism, &pa, sizeof pa}, t, &ka), CKR_OK);
        EXPECT_EQ(derive(b.privateKey, {mechanism, &pb, sizeof pb}, t, &kb), CKR_OK);
        if (ka == nullptr || kb == nullptr)
            return Bytes{};
        EXPECT_EQ(value(ka, CKA_VALUE), value(kb, CKA_VALUE));
        return value(ka, CKA_VALUE);
    };

    // Plain X9.42 with the concatenating function: a 24-byte key is H1 and the first 4 bytes of H2.
    const Bytes des3 = both(
        CKM_X9_42_DH_DERIVE, [&] { return dh1(yb, CKD_SHA1_KDF_CONCATENATE); },
        [&] { return dh1(ya, CKD_SHA1_KDF_CONCATENATE); }, secret(CKK_GENERIC_SECRET, 24));
    ASSERT_EQ(des3.size(), 24u);
    // With CKD_NULL, 128 bytes (the 1024-bit p) returns ZZ unchanged. This lets the concatenating
    // result above be recomputed with OpenSSL's SHA-1.
    const Bytes zz = both(
        CKM_X9_42_DH_DERIVE, [&] { return dh1(yb, CKD_NULL); }, [&] { return dh1(ya, CKD_NULL); },
        secret(CKK_GENERIC_SECRET, 128));
    const Bytes h1 = sha1(zz + fromHex("00000001") + info), h2 = sha1(zz + fromHex("00000002") + info);
    EXPECT_EQ(des3, h1 + Bytes(h2.begin(), h2.begin() + 4));

    // Hybrid: static and ephemeral agreements side by side.
    auto dh2 = [&](Bytes& peer, const Pair& own2, Bytes& peer2) {
        // The concatenating function with the shared info; the static peer value; private-data
        // length 0; this side's ephemeral private key by handle; and the peer's ephemeral public
        // value.
        return CK_X9_42_DH2_DERIVE_PARAMS{CKD_SHA1_KDF_CONCATENATE, info.size(), const_cast<CK_BYTE*>(info.data()),
                                          peer.size(), peer.data(), 0, own2.privateKey->handle, peer2.size(),
                                          peer2.data()};
    };
    const Bytes hybrid = both(
        CKM_X9_42_DH_HYBRID_DERIVE, [&] { return dh2(yb, aEphemeral, rb); }, [&] { return dh2(ya, bEphemeral, ra); },
        secret(CKK_AES, 32));
    EXPECT_EQ(hybrid.size(), 32u);
    // MQV: each side with its static key as base, its ephemeral key by handle, the other's two public values.
    const Bytes mqv = both(
        CKM_X9_42_MQV_DERIVE, [&] { return dh2(yb, aEphemeral, rb); }, [&] { return dh2(ya, bEphemeral, ra); },
        secret(CKK_AES, 32));
    EXPECT_EQ(mqv.size(), 32u);
    EXPECT_NE(mqv, hybrid);
    {
        // A's MQV value by OpenSSL: s = (r + Ra' x) mod q, Z = ((Yb^Rb' mod p) Rb mod p)^s mod p, R' = (R mod 2^h) + 2^h.
        BN_CTX* bn = BN_CTX_new();
        auto num = [](const Bytes& v) { return BN_bin2bn(v.data(), static_cast<int>(v.size()), nullptr); };
        BIGNUM *P = num(p), *Q = num(q), *G = num(g), *X = num(value(a.privateKey, CKA_VALUE)),
               *R = num(value(aEphemeral.privateKey, CKA_VALUE)), *Yb = num(yb), *Rb = num(rb), *T = BN_new(),
               *S = BN_new(), *Z = BN_new();
        // For the 160-bit q, h is 80.
        const int h = BN_num_bits(Q) / 2;
        // bar keeps the low h bits and then sets bit h, so the result always lies in [2^h,
        // 2^(h+1)).
        auto bar = [h](BIGNUM* out, const BIGNUM* in) {
            BN_copy(out, in);
            BN_mask_bits(out, h);
            BN_set_bit(out, h);
        };
        // T is A's ephemeral public value g^r mod p, recomputed from r.
        BN_mod_exp(T, G, R, P, bn);
        bar(S, T);
        BN_mod_mul(S, S, X, Q, bn);
        BN_mod_add(S, S, R, Q, bn);
        bar(T, Rb);
        BN_mod_exp(Z, Yb, T, P, bn);
        BN_mod_mul(Z, Z, Rb, P, bn);
        BN_mod_exp(Z, Z, S, P, bn);
        Bytes zMqv(p.size());
        BN_bn2binpad(Z, zMqv.data(), static_cast<int>(zMqv.size()));
        for (BIGNUM* n : {P, Q, G, X, R, Yb, Rb, T, S, Z})
            BN_clear_free(n);
        BN_CTX_free(bn);
        const Bytes m2 = sha1(zMqv + fromHex("00000002") + info);
        // A 32-byte key is the counter-1 hash (20 bytes) plus the first 12 bytes of the counter-2
        // hash.
        EXPECT_EQ(mqv, sha1(zMqv + fromHex("00000001") + info) + Bytes(m2.begin(), m2.begin() + 12));
    }

    // Refusals: the plain SHA-1 function, a parameter of another size, a peer value of 1, an unknown handle.
    Bytes one{1};
    // CKD_SHA1_KDF is refused for X9.42 agreement.
    auto plain = dh1(yb, CKD_SHA1_KDF);
    EXPECT_EQ(derive(a.privateKey, {CKM_X9_42_DH_DERIVE, &plain, sizeof plain}, secret(CKK_AES, 16)),
              CKR_MECHANISM_PARAM_INVALID);
    // A parameter length one byte short of the structure is refused.
    EXPECT_EQ(derive(a.privateKey, {CKM_X9_42_DH_DERIVE, &plain, sizeof plain - 1}, secret(CKK_AES, 16)),
              CKR_MECHANISM_PARAM_INVALID);
    auto low = dh1(one, CKD_NULL);
    EXPECT_EQ(derive(a.privateKey, {CKM_X9_42_DH_DERIVE, &low, sizeof low}, secret(CKK_AES, 16)),
              CKR_MECHANISM_PARAM_INVALID);
    // In MQV, an ephemeral peer value of 1 is refused just like a static one.
    auto lowEphemeral = dh2(yb, aEphemeral, one);
    EXPECT_EQ(derive(a.privateKey, {CKM_X9_42_MQV_DERIVE, &lowEphemeral, sizeof lowEphemeral}, secret(CKK_AES, 16)),
              CKR_MECHANISM_PARAM_INVALID);
    auto unknown = dh2(yb, aEphemeral, rb);
    unknown.hPrivateData = 0x7FFF0000;
    // Only a non-OK result is required here, with no particular error code.
    EXPECT_NE(derive(a.privateKey, {CKM_X9_42_DH_HYBRID_DERIVE, &unknown, sizeof unknown}, secret(CKK_AES, 16)),
              CKR_OK);
}

// The hybrid agreement computes its two shared values one after the other into one buffer: no block that the
// derivation gives back may still hold either. The key is the concatenating function over both, by OpenSSL.
TEST_F(DerivationTest, HybridSharedValuesLeaveNothingInReleasedMemory)
{
    makeParameters(true);
    const Pair a = pair(), aEphemeral = pair(), b = pair(), bEphemeral = pair();
    Bytes yb = b.y(), rb = bEphemeral.y();
    BN_CTX* bn = BN_CTX_new();
    // Computes peer^x mod p with OpenSSL and pads it to p's length, the form the derivation must
    // produce.
    auto shared = [&](const Bytes& peer, const Bytes& x) {
        BIGNUM *P = BN_bin2bn(p.data(), static_cast<int>(p.size()), nullptr),
               *Y = BN_bin2bn(peer.data(), static_cast<int>(peer.size()), nullptr),
               *X = BN_bin2bn(x.data(), static_cast<int>(x.size()), nullptr), *Z = BN_new();
        BN_mod_exp(Z, Y, X, P, bn);
        Bytes z(p.size());
        BN_bn2binpad(Z, z.data(), static_cast<int>(z.size()));
        for (BIGNUM* n : {P, Y, X, Z})
            BN_clear_free(n);
        return z;
    };
    // zz1 is the static agreement and zz2 the ephemeral one. Their concatenation in that order is
    // the input to the key function.
    const Bytes zz1 = shared(yb, value(a.privateKey, CKA_VALUE)), zz2 = shared(rb, value(aEphemeral.privateKey, CKA_VALUE));
    BN_CTX_free(bn);
    // The other info is empty (length 0, null), so the expected key below hashes only ZZ and the
    // counter.
    CK_X9_42_DH2_DERIVE_PARAMS params{CKD_SHA1_KDF_CONCATENATE, 0, nullptr, yb.size(), yb.data(), 0,
                                      aEphemeral.privateKey->handle, rb.size(), rb.data()};
    for (const Bytes* half : {&zz1, &zz2}) {
        // Each pass watches for one of the two shared values during one full derivation.
        releasedblock::watchFor(*half);
        P11Obj* key = nullptr;
        const CK_RV rv =
            derive(a.privateKey, {CKM_X9_42_DH_HYBRID_DERIVE, &params, sizeof params}, secret(CKK_AES, 32), &key);
        // The result is read straight after derive. The watch is then cleared with an empty
        // pattern before any ASSERT can leave the test early.
        const bool leftBehind = releasedblock::patternReleased();
        releasedblock::watchFor({});
        ASSERT_EQ(rv, CKR_OK);
        EXPECT_FALSE(leftBehind) << (half == &zz1 ? "the first" : "the second") << " shared value in a released block";
        const Bytes zz = zz1 + zz2;
        const Bytes h2 = sha1(zz + fromHex("00000002"));
        // A 32-byte key is the counter-1 hash plus 12 bytes of the counter-2 hash, over zz1
        // followed by zz2.
        EXPECT_EQ(value(key, CKA_VALUE), sha1(zz + fromHex("00000001")) + Bytes(h2.begin(), h2.begin() + 12));
    }
}

TEST_F(DerivationTest, XorWithData)
{
    P11Obj* base = create(secretTemplate()
                              .ulong(CKA_CLASS, CKO_SECRET_KEY)
                              .ulong(CKA_KEY_TYPE, CKK_GENERIC_SECRET)
                              .bytes(CKA_VALUE, fromHex("00ff00ff00ff00ff"))
                              .flag(CKA_DERIVE, true));
    ASSERT_NE(base, nullptr);
    Bytes data = fromHex("0f0f0f0f0f0f0f0f");
    CK_KEY_DERIVATION_STRING_DATA param{data.data(), data.size()};
    P11Obj* key = nullptr;
    // The template names no key type or length. The result is an 8-byte generic secret: 00ff… XOR
    // 0f0f… gives 0ff0….
    ASSERT_EQ(derive(base, {CKM_XOR_BASE_AND_DATA, &param, sizeof param}, secretTemplate(), &key), CKR_OK);
    EXPECT_EQ(toHex(value(key, CKA_VALUE)), "0ff00ff00ff00ff0");
    EXPECT_EQ(ulong(key, CKA_KEY_TYPE), CKK_GENERIC_SECRET);
    EXPECT_EQ(ulong(key, CKA_CLASS), CKO_SECRET_KEY);
    param.ulLen = 7;
    // Data of 7 bytes against the 8-byte base is refused with CKR_KEY_SIZE_RANGE.
    EXPECT_EQ(derive(base, {CKM_XOR_BASE_AND_DATA, &param, sizeof param}, secretTemplate()), CKR_KEY_SIZE_RANGE);
}

TEST_F(DerivationTest, Ssl3MasterSecretAndKeyBlock)
{
    // A 48-byte pre-master secret whose first two bytes are 03 00.
    const Bytes preMaster = fromHex("0300") + Bytes(46, 0x5C);
    P11Obj* base = create(secretTemplate()
                              .ulong(CKA_CLASS, CKO_SECRET_KEY)
                              .ulong(CKA_KEY_TYPE, CKK_GENERIC_SECRET)
                              .bytes(CKA_VALUE, preMaster)
                              .flag(CKA_DERIVE, true));
    ASSERT_NE(base, nullptr);
    Bytes client(32, 0xC1), server(32, 0x5E);
    // The version starts at 9.9, so the 3.0 checked below must have been written by the
    // derivation; it matches the pre-master's first two bytes.
    CK_VERSION version{9, 9};
    CK_SSL3_MASTER_KEY_DERIVE_PARAMS params{{client.data(), client.size(), server.data(), server.size()}, &version};
    P11Obj* master = nullptr;
    ASSERT_EQ(derive(base, {CKM_SSL3_MASTER_KEY_DERIVE, &params, sizeof params}, secretTemplate(), &master), CKR_OK);
    const Bytes masterSecret = value(master, CKA_VALUE);
    // The master secret is the 48-byte expansion over the pre-master with the client random before
    // the server random.
    EXPECT_EQ(masterSecret, sslExpansion(preMaster, client, server, 48));
    EXPECT_EQ(version.major, 3);
    EXPECT_EQ(version.minor, 0);
    EXPECT_EQ(ulong(master, CKA_VALUE_LEN), 48u);
    // A requested length of 32 conflicts with the master secret's fixed 48 bytes.
    EXPECT_EQ(derive(base, {CKM_SSL3_MASTER_KEY_DERIVE, &params, sizeof params},
                     secretTemplate().ulong(CKA_VALUE_LEN, 32)),
              CKR_TEMPLATE_INCONSISTENT);

    P11Obj* masterKey = create(secretTemplate()
                                   .ulong(CKA_CLASS, CKO_SECRET_KEY)
                                   .ulong(CKA_KEY_TYPE, CKK_GENERIC_SECRET)
                                   .bytes(CKA_VALUE, masterSecret)
                                   .flag(CKA_DERIVE, true));
    CK_BYTE ivClient[8] = {}, ivServer[8] = {};
    // The derivation fills in the four handles. The IVs are written into the two buffers passed
    // in.
    CK_SSL3_KEY_MAT_OUT out{0, 0, 0, 0, ivClient, ivServer};
    // The sizes are 160-bit MAC secrets, 192-bit keys and 64-bit IVs, with export off.
    CK_SSL3_KEY_MAT_PARAMS keyParams{160, 192, 64, CK_FALSE,
                                     {client.data(), client.size(), server.data(), server.size()}, &out};
    ASSERT_EQ(derive(masterKey, {CKM_SSL3_KEY_AND_MAC_DERIVE, &keyParams, sizeof keyParams},
                     Template().ulong(CKA_CLASS, CKO_SECRET_KEY).ulong(CKA_KEY_TYPE, CKK_DES3).flag(CKA_TOKEN, false)),
              CKR_OK);
    // The key block puts the server random before the client random, the reverse of the
    // master-secret order. Its 104 bytes are 2×20 + 2×24 + 2×8.
    const Bytes block = sslExpansion(masterSecret, server, client, 104);
    const struct {
        CK_OBJECT_HANDLE handle;
        std::size_t at, length;
        CK_ATTRIBUTE_TYPE use;
    } made[] = {{out.hClientMacSecret, 0, 20, CKA_SIGN},
                {out.hServerMacSecret, 20, 20, CKA_VERIFY},
                {out.hClientKey, 40, 24, CKA_ENCRYPT},
                {out.hServerKey, 64, 24, CKA_DECRYPT}};
    for (const auto& m : made) {
        P11Obj* key = object(m.handle);
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(value(key, CKA_VALUE), Bytes(block.begin() + m.at, block.begin() + m.at + m.length));
        EXPECT_TRUE(flag(key, m.use));
        // Each key carries its own use flag, and all four can derive.
        EXPECT_TRUE(flag(key, CKA_DERIVE));
    }
    // The key type is taken from the template, which names DES3.
    EXPECT_EQ(ulong(object(out.hClientKey), CKA_KEY_TYPE), CKK_DES3);
    EXPECT_EQ(Bytes(ivClient, ivClient + 8), Bytes(block.begin() + 88, block.begin() + 96));
    EXPECT_EQ(Bytes(ivServer, ivServer + 8), Bytes(block.begin() + 96, block.end()));

    // Export: keys and IVs from MD5 over the shares and randoms.
    keyParams.bIsExport = CK_TRUE;
    keyParams.ulKeySizeInBits = 40;
    ASSERT_EQ(derive(masterKey, {CKM_SSL3_KEY_AND_MAC_DERIVE, &keyParams, sizeof keyParams},
                     secretTemplate().ulong(CKA_CLASS, CKO_SECRET_KEY).ulong(CKA_KEY_TYPE, CKK_RC4).ulong(CKA_VALUE_LEN, 16)),
              CKR_OK);
    // With export on, 40-bit keys take 5 bytes each from the block, which is 2×20 + 2×5 + 2×8 = 66
    // bytes.
    const Bytes exportBlock = sslExpansion(masterSecret, server, client, 2 * 20 + 2 * 5 + 2 * 8);
    // The client's 5-byte share comes right after the two 20-byte MAC secrets.
    const Bytes clientWrite(exportBlock.begin() + 40, exportBlock.begin() + 45);
    // The final client key is MD5 over the share and both randoms, which gives the 16 bytes the
    // template's CKA_VALUE_LEN asks for.
    EXPECT_EQ(value(object(out.hClientKey), CKA_VALUE), md5(clientWrite + client + server));
    const Bytes clientIv = md5(client + server);
    // The client IV is the first 8 bytes of MD5 over the two randoms alone, with no key material.
    EXPECT_EQ(Bytes(ivClient, ivClient + 8), Bytes(clientIv.begin(), clientIv.begin() + 8));
}

} // namespace
