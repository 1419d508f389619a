// Key, key-pair and domain-parameter generation: the procedures against published vectors (FIPS 186-2
// parameter generation from its seeds, the G function against OpenSSL's SHA-1 compression, RFC 6070 PBKDF2),
// then C_GenerateKey and C_GenerateKeyPair through the framework's flows with OpenSSL checking what comes out.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/sha.h>

#include <cstring>
#include <memory>
#include <string>

#include "AttributeTemplate.h"
#include "KeyMaking.h"
#include "pkcs11/framework/P11RsaRaw.h"
#include "pkcs11/framework/P11DomainParameters.h"
#include "pkcs11/framework/P11Dsa.h"
#include "pkcs11/framework/P11Pbkdf2.h"
#include "tests/crypto/cipher_support/CavpFile.h"

namespace {

using ciphertest::fromHex;
using ciphertest::readCavpFile;
using ciphertest::toHex;
using testp11::Bytes;
using testp11::Template;

// ---- procedures ------------------------------------------------------------------------------------------------

TEST(DsaParameterProcedure, PublishedSeedsGiveTheirPrimesCounterAndBase)
{
    // Only records with a Seed whose H field is zeros up to a single nonzero last digit are used.
    // An all-zero H gives npos, not size()-1, so it is skipped as well.
    int checked = 0;
    for (const auto& record : readCavpFile("asymmetric/DSA/FIPS_186-2/PQGGen.txt")) {
        if (!record.has("Seed") || record.values.at("H").find_first_not_of('0') != record.values.at("H").size() - 1)
            continue;
        // Three matching records are enough, and later records are not searched.
        if (checked == 3)
            break;
        const Bytes seed = fromHex(record.values.at("Seed"));
        Bytes p(128), q(20), g(128);
        // Each length goes in as the room in its buffer and comes back as the number of bytes
        // written. Only that many bytes are compared with the file's hex.
        CK_ULONG pLength = p.size(), qLength = q.size(), gLength = g.size();
        // The counter starts at -1, so a counter that is never written cannot match the file's c.
        int counter = -1;
        ASSERT_EQ(gen_dsa_domain_parameters_from_seed(1024, seed.data(), p.data(), &pLength, q.data(), &qLength,
                                                      g.data(), &gLength, &counter),
                  0);
        EXPECT_EQ(toHex(p.data(), pLength), record.values.at("P"));
        EXPECT_EQ(toHex(q.data(), qLength), record.values.at("Q"));
        // h = 2 gives the base, as the first h tried.
        EXPECT_EQ(toHex(g.data(), gLength), record.values.at("G"));
        // The file's c is decimal text, so the counter is compared as a string.
        EXPECT_EQ(std::to_string(counter), record.values.at("c"));
        ++checked;
    }
    // A missing file, or fewer than three matching records, fails here.
    EXPECT_EQ(checked, 3);
}

TEST(DsaParameterProcedure, RefusesSizesAndShortBuffers)
{
    // Each case is expected to return 1. L of 448 and 1088 lie outside the accepted sizes, 600 is
    // not a multiple of 64, and the last two cases give a p or q buffer one byte short of 128 or
    // 20.
    const Bytes seed(20, 0x5A);
    Bytes p(128), q(20), g(128);
    struct Case {
        int L;
        CK_ULONG pRoom, qRoom;
    };
    for (const Case c : {Case{448, 128, 20}, Case{1088, 136, 20}, Case{600, 128, 20}, Case{1024, 127, 20},
                         Case{1024, 128, 19}}) {
        CK_ULONG pLength = c.pRoom, qLength = c.qRoom, gLength = 128;
        // The g room stays 128 in every case, and a null counter pointer is passed.
        EXPECT_EQ(gen_dsa_domain_parameters_from_seed(c.L, seed.data(), p.data(), &pLength, q.data(), &qLength,
                                                      g.data(), &gLength, nullptr),
                  1)
            << c.L << " " << c.pRoom << " " << c.qRoom;
    }
}

TEST(GFunction, IsOneShaCompressionFromT)
{
    // With SHA-1's own initial value as t, G is OpenSSL's SHA1_Transform of the zero-padded block.
    const Bytes input = fromHex("bd029bbe7f51960bcf9edb2b61f06f0feb5a38b6");
    SHA_CTX ctx;
    SHA1_Init(&ctx);
    // The 160-bit input fills the first 20 bytes of the 64-byte block and the rest is zero, with
    // no SHA padding or length field.
    CK_BYTE block[64] = {};
    std::memcpy(block, input.data(), input.size());
    SHA1_Transform(&ctx, block);
    // h0..h4 are written most significant byte first, which is the order G's output is expected to
    // have.
    const uint32_t words[5] = {ctx.h0, ctx.h1, ctx.h2, ctx.h3, ctx.h4};
    Bytes expected;
    for (uint32_t w : words)
        for (int shift = 24; shift >= 0; shift -= 8)
            expected.push_back(static_cast<CK_BYTE>(w >> shift));
    CK_BYTE out[20];
    // The 160 here is the input length in bits.
    G(kFips186T, input.data(), 160, out);
    EXPECT_EQ(toHex(out, 20), toHex(expected));

    // FIPS 186-2 appendix 5: x = G(t, XKEY) mod q.
    BN_CTX* bn = BN_CTX_new();
    // out is read as a big-endian number, reduced modulo q, and compared case-insensitively
    // because BN_bn2hex chooses the letter case.
    BIGNUM *x = BN_bin2bn(out, 20, nullptr), *q = nullptr, *r = BN_new();
    BN_hex2bn(&q, "c773218c737ec8ee993b4f2ded30f48edace915f");
    BN_mod(r, x, q, bn);
    char* hex = BN_bn2hex(r);
    EXPECT_STRCASEEQ(hex, "2070B3223DBA372FDE1C0FFC7B2E3B498B260614");
    OPENSSL_free(hex);
    BN_free(x);
    BN_free(q);
    BN_free(r);
    BN_CTX_free(bn);
}

TEST(Pbkdf2, Rfc6070Vectors)
{
    int checked = 0;
    for (const auto& record : readCavpFile("KDF/rfc-6070-PBKDF2-SHA1.txt")) {
        // ITERATIONS is parsed as decimal. The cap leaves five vectors, as counted at the end.
        const CK_ULONG iterations = std::stoul(record.values.at("ITERATIONS"));
        if (iterations > 100000)
            continue; // the 16777216-iteration vector belongs in a benchmark
        std::string password = record.values.at("PASSWORD"), salt = record.values.at("SALT");
        // The file writes an embedded NUL as the two characters backslash and zero. Each is
        // replaced in place by a real NUL byte, which std::string keeps, so size() counts it.
        for (std::string* text : {&password, &salt})
            for (std::size_t at; (at = text->find("\\0")) != std::string::npos;)
                text->replace(at, 2, std::string(1, '\0'));
        const Bytes expected = fromHex(record.values.at("DERIVED_KEY"));
        Bytes out(expected.size());
        ASSERT_EQ(PBKDF2_HMACSHA1(reinterpret_cast<const CK_BYTE*>(password.data()), password.size(),
                                  reinterpret_cast<const CK_BYTE*>(salt.data()), salt.size(), iterations, out.size(),
                                  out.data()),
                  0);
        EXPECT_EQ(toHex(out), toHex(expected)) << password << " " << iterations;
        ++checked;
    }
    EXPECT_EQ(checked, 5);
    // An iteration count of 0 acts as 1.
    Bytes zero(20), one(20);
    const CK_BYTE pw[] = {'p'};
    // Both calls use "p" as both password and salt and differ only in the iteration count.
    PBKDF2_HMACSHA1(pw, 1, pw, 1, 0, 20, zero.data());
    PBKDF2_HMACSHA1(pw, 1, pw, 1, 1, 20, one.data());
    EXPECT_EQ(zero, one);
}

// ---- OpenSSL views of generated keys -----------------------------------------------------------------------------

using Pkey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// name is an OSSL_PKEY_PARAM_* key.
struct Param {
    const char* name;
    Bytes value; // big-endian
};

// Each value is converted to a BIGNUM, the BIGNUMs are pushed into an OSSL_PARAM array, and the
// array is imported as a key of the named type and selection. The BIGNUMs are kept in numbers and
// freed only after OSSL_PARAM_BLD_to_param, because the builder refers to them until then. A
// failed import leaves key null, so the returned Pkey is empty.
Pkey fromData(const char* type, const std::vector<Param>& params, int selection)
{
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    std::vector<BIGNUM*> numbers;
    for (const Param& p : params) {
        numbers.push_back(BN_bin2bn(p.value.data(), static_cast<int>(p.value.size()), nullptr));
        OSSL_PARAM_BLD_push_BN(bld, p.name, numbers.back());
    }
    OSSL_PARAM* built = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_fromdata_init(ctx);
    EVP_PKEY_fromdata(ctx, &key, selection, built);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(built);
    OSSL_PARAM_BLD_free(bld);
    for (BIGNUM* n : numbers)
        BN_free(n);
    return Pkey(key, EVP_PKEY_free);
}

// Runs one of OpenSSL's EVP_PKEY_*check functions on a fresh context for key and returns its
// result, where 1 means the check passed.
int check(const Pkey& key, int (*checker)(EVP_PKEY_CTX*))
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr);
    const int ok = checker(ctx);
    EVP_PKEY_CTX_free(ctx);
    return ok;
}

// BN_check_prime returns 1 for a probable prime. Both 0 and the error value -1 count as not prime.
bool isPrime(const Bytes& value)
{
    BIGNUM* n = BN_bin2bn(value.data(), static_cast<int>(value.size()), nullptr);
    BN_CTX* bn = BN_CTX_new();
    const bool prime = BN_check_prime(n, bn, nullptr) == 1;
    BN_CTX_free(bn);
    BN_free(n);
    return prime;
}

// ---- through the flows -----------------------------------------------------------------------------------------

using GenerationTest = testp11::KeyMakingFixture;

TEST_F(GenerationTest, SecretKeysHaveTheirLengthsParityAndMarks)
{
    P11Obj* key = nullptr;
    ASSERT_EQ(generate({CKM_DES3_KEY_GEN, nullptr, 0}, secretTemplate(), &key), CKR_OK);
    const Bytes des3 = value(key, CKA_VALUE);
    // Triple DES takes 24 bytes, which are three 8-byte DES keys.
    ASSERT_EQ(des3.size(), 24u);
    for (int part = 0; part < 3; ++part) {
        Bytes copy(des3.begin() + 8 * part, des3.begin() + 8 * part + 8);
        // forceAndCheckDesKey works on a copy. The comparison that follows requires the bytes to
        // be unchanged, so every byte must already have come out of generation with odd parity.
        EXPECT_EQ(forceAndCheckDesKey(copy.data()), 1);
        EXPECT_EQ(copy, Bytes(des3.begin() + 8 * part, des3.begin() + 8 * part + 8)) << "parity already odd";
    }
    EXPECT_EQ(ulong(key, CKA_CLASS), CKO_SECRET_KEY);
    EXPECT_EQ(ulong(key, CKA_KEY_TYPE), CKK_DES3);

    // CKA_VALUE_LEN 24 must yield 24 bytes, be echoed back as an attribute, and be marked
    // CKA_LOCAL.
    ASSERT_EQ(generate({CKM_AES_KEY_GEN, nullptr, 0}, secretTemplate().ulong(CKA_VALUE_LEN, 24), &key), CKR_OK);
    EXPECT_EQ(value(key, CKA_VALUE).size(), 24u);
    EXPECT_EQ(ulong(key, CKA_VALUE_LEN), 24u);
    EXPECT_TRUE(flag(key, CKA_LOCAL));
    EXPECT_EQ(ulong(key, CKA_KEY_TYPE), CKK_AES);

    struct Case {
        CK_MECHANISM_TYPE mechanism;
        CK_ULONG length;
        CK_KEY_TYPE type;
    };
    // RC2 is checked at 1 byte, RC4 at 256 and the generic secret at 33. A length of 0 means the
    // template leaves CKA_VALUE_LEN out.
    for (const Case c : {Case{CKM_RC2_KEY_GEN, 1, CKK_RC2}, Case{CKM_RC4_KEY_GEN, 256, CKK_RC4},
                         Case{CKM_GENERIC_SECRET_KEY_GEN, 33, CKK_GENERIC_SECRET}, Case{CKM_DES_KEY_GEN, 0, CKK_DES},
                         Case{CKM_DES2_KEY_GEN, 0, CKK_DES2}}) {
        Template t = secretTemplate();
        if (c.length != 0)
            t.ulong(CKA_VALUE_LEN, c.length);
        ASSERT_EQ(generate({c.mechanism, nullptr, 0}, t, &key), CKR_OK) << c.mechanism;
        // Without CKA_VALUE_LEN the mechanism's fixed size is expected: 8 bytes for DES and 16 for
        // two-key DES.
        EXPECT_EQ(value(key, CKA_VALUE).size(), c.length ? c.length : c.type == CKK_DES ? 8u : 16u);
        EXPECT_EQ(ulong(key, CKA_KEY_TYPE), c.type);
    }
    // Two keys in a row differ.
    P11Obj* other = nullptr;
    ASSERT_EQ(generate({CKM_AES_KEY_GEN, nullptr, 0}, secretTemplate().ulong(CKA_VALUE_LEN, 24), &other), CKR_OK);
    EXPECT_NE(value(key, CKA_VALUE), value(other, CKA_VALUE));
    // A generic secret far beyond any use is refused rather than drawn.
    EXPECT_EQ(generate({CKM_GENERIC_SECRET_KEY_GEN, nullptr, 0}, secretTemplate().ulong(CKA_VALUE_LEN, 1ul << 40)),
              CKR_ATTRIBUTE_VALUE_INVALID);
    // A parameter where none is taken.
    CK_BYTE extra = 0;
    // DES key generation takes no parameter, so a one-byte parameter is refused.
    EXPECT_EQ(generate({CKM_DES_KEY_GEN, &extra, 1}, secretTemplate()), CKR_MECHANISM_PARAM_INVALID);
}

TEST_F(GenerationTest, SslPreMasterSecret)
{
    // The parameter is a two-byte CK_VERSION, and its major and minor numbers must lead the
    // secret.
    CK_VERSION version{3, 0};
    P11Obj* key = nullptr;
    ASSERT_EQ(generate({CKM_SSL3_PRE_MASTER_KEY_GEN, &version, sizeof version}, secretTemplate(), &key), CKR_OK);
    const Bytes secret = value(key, CKA_VALUE);
    // The secret is always 48 bytes, with bytes 0 and 1 holding 3 and 0.
    ASSERT_EQ(secret.size(), 48u);
    EXPECT_EQ(secret[0], 3);
    EXPECT_EQ(secret[1], 0);
    EXPECT_EQ(ulong(key, CKA_KEY_TYPE), CKK_GENERIC_SECRET);
    // A CKA_VALUE_LEN other than 48 conflicts with that fixed size.
    EXPECT_EQ(generate({CKM_SSL3_PRE_MASTER_KEY_GEN, &version, sizeof version},
                       secretTemplate().ulong(CKA_VALUE_LEN, 32)),
              CKR_TEMPLATE_INCONSISTENT);
    // Four bytes are not sizeof(CK_VERSION), so the parameter is refused even though its first two
    // bytes are valid.
    CK_BYTE four[4] = {3, 0, 0, 0};
    EXPECT_EQ(generate({CKM_SSL3_PRE_MASTER_KEY_GEN, four, 4}, secretTemplate()), CKR_MECHANISM_PARAM_INVALID);
}

TEST_F(GenerationTest, PasswordBasedKeys)
{
    // These arrays are static so that the capture-less lambdas below can refer to them.
    static CK_UTF8CHAR password[] = "password";
    static CK_BYTE salt[] = {'s', 'a', 'l', 't'};
    auto params = [](CK_ULONG iterations) {
        // A specified salt, HMAC-SHA1 as PRF, no PRF data, and a password length of 8, which
        // excludes the array's terminating NUL.
        return CK_PKCS5_PBKD2_PARAMS{CKZ_SALT_SPECIFIED, salt, sizeof salt, iterations, CKP_PKCS5_PBKD2_HMAC_SHA1,
                                     nullptr, 0, password, 8};
    };
    // Computes the reference output with the same password, salt and two iterations that the
    // mechanism receives.
    auto expected = [](CK_ULONG length) {
        Bytes out(length);
        PBKDF2_HMACSHA1(password, 8, salt, sizeof salt, 2, length, out.data());
        return out;
    };
    CK_PKCS5_PBKD2_PARAMS p = params(2);
    CK_MECHANISM mechanism{CKM_PKCS5_PBKD2, &p, sizeof p};
    P11Obj* key = nullptr;

    ASSERT_EQ(generate(mechanism, secretTemplate().ulong(CKA_CLASS, CKO_SECRET_KEY).ulong(CKA_KEY_TYPE, CKK_DES3),
                       &key),
              CKR_OK);
    // The DES3 key is the 24 derived bytes with the low bit of each byte flipped wherever
    // CalculateParity(b) is false.
    Bytes des = expected(24);
    for (CK_BYTE& b : des)
        if (!CalculateParity(b))
            b ^= 1;
    EXPECT_EQ(value(key, CKA_VALUE), des);

    // 32 bytes span two 20-byte SHA-1 blocks: all of the first block and 12 bytes of the second.
    ASSERT_EQ(generate(mechanism, secretTemplate().ulong(CKA_KEY_TYPE, CKK_AES).ulong(CKA_VALUE_LEN, 32), &key),
              CKR_OK);
    EXPECT_EQ(value(key, CKA_VALUE), expected(32));
    // 21 bytes: the second block cut to one byte.
    ASSERT_EQ(generate(mechanism,
                       secretTemplate().ulong(CKA_KEY_TYPE, CKK_GENERIC_SECRET).ulong(CKA_VALUE_LEN, 21), &key),
              CKR_OK);
    EXPECT_EQ(value(key, CKA_VALUE), expected(21));

    const Template aes = secretTemplate().ulong(CKA_KEY_TYPE, CKK_AES).ulong(CKA_VALUE_LEN, 16);
    CK_BYTE prfData[1] = {};
    CK_ULONG passwordLength = 8;
    // Each entry spoils one field of an otherwise valid parameter set, and extra supplies the
    // pointer that a spoiler stores.
    const struct {
        const char* what;
        void (*spoil)(CK_PKCS5_PBKD2_PARAMS&, void*);
        void* extra;
    } refusals[] = {
        {"PRF data", [](CK_PKCS5_PBKD2_PARAMS& q, void* d) { q.pPrfData = d, q.ulPrfDataLen = 1; }, prfData},
        {"salt source", [](CK_PKCS5_PBKD2_PARAMS& q, void*) { q.saltSource = 2; }, nullptr},
        {"PRF", [](CK_PKCS5_PBKD2_PARAMS& q, void*) { q.prf = 2; }, nullptr},
        // A client that follows the pointer form stores an address there: an implausible length.
        {"password length as a pointer",
         [](CK_PKCS5_PBKD2_PARAMS& q, void* d) { q.ulPasswordLen = reinterpret_cast<CK_ULONG>(d); },
         &passwordLength},
        {"salt without bytes", [](CK_PKCS5_PBKD2_PARAMS& q, void*) { q.pSaltSourceData = nullptr; }, nullptr},
    };
    for (const auto& refusal : refusals) {
        // A fresh params(2) for each entry means that only the spoiled field differs from the
        // accepted set.
        CK_PKCS5_PBKD2_PARAMS bad = params(2);
        refusal.spoil(bad, refusal.extra);
        EXPECT_EQ(generate({CKM_PKCS5_PBKD2, &bad, sizeof bad}, aes), CKR_MECHANISM_PARAM_INVALID) << refusal.what;
    }
    // A parameter length one byte short of the structure is refused even though the content is
    // valid.
    EXPECT_EQ(generate({CKM_PKCS5_PBKD2, &p, sizeof p - 1}, aes), CKR_MECHANISM_PARAM_INVALID);
}

TEST_F(GenerationTest, DsaParametersAreValidAndFresh)
{
    P11Obj *first = nullptr, *second = nullptr;
    // A session object (CKA_TOKEN false) with a 1024-bit prime.
    const Template templ = Template().flag(CKA_TOKEN, false).ulong(CKA_PRIME_BITS, 1024);
    ASSERT_EQ(generate({CKM_DSA_PARAMETER_GEN, nullptr, 0}, templ, &first), CKR_OK);
    ASSERT_EQ(generate({CKM_DSA_PARAMETER_GEN, nullptr, 0}, templ, &second), CKR_OK);
    const Bytes p = value(first, CKA_PRIME), q = value(first, CKA_SUBPRIME), g = value(first, CKA_BASE);
    EXPECT_EQ(p.size(), 128u);
    ASSERT_EQ(q.size(), 20u);
    // A top byte of at least 0x80 means q is exactly 160 bits long.
    EXPECT_GE(q[0], 0x80);
    EXPECT_EQ(ulong(first, CKA_CLASS), CKO_DOMAIN_PARAMETERS);
    EXPECT_EQ(ulong(first, CKA_KEY_TYPE), CKK_DSA);
    EXPECT_TRUE(flag(first, CKA_LOCAL));
    // OpenSSL's parameter check: p and q prime, q divides p - 1, g of order q.
    EXPECT_EQ(check(fromData("DSA", {{OSSL_PKEY_PARAM_FFC_P, p}, {OSSL_PKEY_PARAM_FFC_Q, q}, {OSSL_PKEY_PARAM_FFC_G, g}},
                             EVP_PKEY_KEY_PARAMETERS),
                    EVP_PKEY_param_check),
              1);
    // Two runs with the same template must not produce the same p.
    EXPECT_NE(value(second, CKA_PRIME), p);

    // 1088 bits is outside the accepted range here, as it is in the procedure test above.
    EXPECT_EQ(generate({CKM_DSA_PARAMETER_GEN, nullptr, 0}, Template().ulong(CKA_PRIME_BITS, 1088)),
              CKR_ATTRIBUTE_VALUE_INVALID);
}

TEST_F(GenerationTest, DiffieHellmanParameters)
{
    P11Obj* params = nullptr;
    ASSERT_EQ(generate({CKM_X9_42_DH_PARAMETER_GEN, nullptr, 0},
                       Template().ulong(CKA_PRIME_BITS, 1024).ulong(CKA_SUBPRIME_BITS, 160), &params),
              CKR_OK);
    const Bytes p = value(params, CKA_PRIME), q = value(params, CKA_SUBPRIME), g = value(params, CKA_BASE);
    EXPECT_EQ(p.size(), 128u);
    // A top byte of at least 0x80 means p is exactly 1024 bits long.
    EXPECT_GE(p[0], 0x80);
    EXPECT_EQ(q.size(), 20u);
    EXPECT_EQ(ulong(params, CKA_KEY_TYPE), CKK_X9_42_DH);
    EXPECT_EQ(check(fromData("DHX", {{OSSL_PKEY_PARAM_FFC_P, p}, {OSSL_PKEY_PARAM_FFC_Q, q}, {OSSL_PKEY_PARAM_FFC_G, g}},
                             EVP_PKEY_KEY_PARAMETERS),
                    EVP_PKEY_param_check),
              1);

    // PKCS#3 parameters carry no subprime, so only p is checked, for primality.
    ASSERT_EQ(generate({CKM_DH_PKCS_PARAMETER_GEN, nullptr, 0}, Template().ulong(CKA_PRIME_BITS, 512), &params),
              CKR_OK);
    const Bytes dhP = value(params, CKA_PRIME);
    EXPECT_EQ(dhP.size(), 64u);
    EXPECT_TRUE(isPrime(dhP));
    EXPECT_EQ(ulong(params, CKA_KEY_TYPE), CKK_DH);

    // The cases are prime sizes outside what each mechanism accepts, and a subprime as long as the
    // prime. All are expected to be refused as inconsistent templates.
    const struct {
        CK_MECHANISM_TYPE mechanism;
        Template templ;
        CK_RV expected;
    } refusals[] = {
        {CKM_X9_42_DH_PARAMETER_GEN, Template().ulong(CKA_PRIME_BITS, 1280).ulong(CKA_SUBPRIME_BITS, 160),
         CKR_TEMPLATE_INCONSISTENT},
        {CKM_X9_42_DH_PARAMETER_GEN, Template().ulong(CKA_PRIME_BITS, 1024).ulong(CKA_SUBPRIME_BITS, 1024),
         CKR_TEMPLATE_INCONSISTENT},
        {CKM_DH_PKCS_PARAMETER_GEN, Template().ulong(CKA_PRIME_BITS, 256), CKR_TEMPLATE_INCONSISTENT},
        {CKM_DH_PKCS_PARAMETER_GEN, Template().ulong(CKA_PRIME_BITS, 1u << 20), CKR_TEMPLATE_INCONSISTENT},
    };
    for (const auto& refusal : refusals)
        EXPECT_EQ(generate({refusal.mechanism, nullptr, 0}, refusal.templ), refusal.expected);
}

// The exponent is given as big-endian bytes, so {1, 0, 1} is 65537.
Template rsaPublic(CK_ULONG bits, Bytes exponent)
{
    return Template().flag(CKA_TOKEN, false).ulong(CKA_MODULUS_BITS, bits).bytes(CKA_PUBLIC_EXPONENT, exponent);
}

TEST_F(GenerationTest, RsaPairPassesOpenSslsCheck)
{
    P11Obj *pub = nullptr, *priv = nullptr;
    ASSERT_EQ(generatePair({CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0}, rsaPublic(1024, {1, 0, 1}),
                           privateTemplate(), &pub, &priv),
              CKR_OK);
    // A 1024-bit modulus is 128 bytes, and the public object must carry the same modulus.
    const Bytes n = value(priv, CKA_MODULUS);
    EXPECT_EQ(n.size(), 128u);
    EXPECT_EQ(value(pub, CKA_MODULUS), n);
    EXPECT_EQ(ulong(pub, CKA_CLASS), CKO_PUBLIC_KEY);
    EXPECT_EQ(ulong(priv, CKA_CLASS), CKO_PRIVATE_KEY);
    EXPECT_TRUE(flag(priv, CKA_LOCAL));
    EXPECT_TRUE(flag(pub, CKA_LOCAL));
    // All eight CRT components are imported, so EVP_PKEY_check can test the private key's full
    // consistency and not only its public part.
    const Pkey key = fromData("RSA",
                              {{OSSL_PKEY_PARAM_RSA_N, n},
                               {OSSL_PKEY_PARAM_RSA_E, value(priv, CKA_PUBLIC_EXPONENT)},
                               {OSSL_PKEY_PARAM_RSA_D, value(priv, CKA_PRIVATE_EXPONENT)},
                               {OSSL_PKEY_PARAM_RSA_FACTOR1, value(priv, CKA_PRIME_1)},
                               {OSSL_PKEY_PARAM_RSA_FACTOR2, value(priv, CKA_PRIME_2)},
                               {OSSL_PKEY_PARAM_RSA_EXPONENT1, value(priv, CKA_EXPONENT_1)},
                               {OSSL_PKEY_PARAM_RSA_EXPONENT2, value(priv, CKA_EXPONENT_2)},
                               {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, value(priv, CKA_COEFFICIENT)}},
                              EVP_PKEY_KEYPAIR);
    // The key is asserted before the check runs, because a failed import gives an empty Pkey.
    ASSERT_TRUE(key);
    EXPECT_EQ(check(key, EVP_PKEY_check), 1);
}

TEST_F(GenerationTest, RsaPairRefusals)
{
    P11Obj *pub = nullptr, *priv = nullptr;
    const struct {
        const char* what;
        CK_ULONG bits;
        Bytes exponent;
        CK_RV expected;
    } cases[] = {
        {"even exponent", 1024, {1, 0, 0}, CKR_ATTRIBUTE_VALUE_INVALID},
        {"exponent 1", 1024, {1}, CKR_ATTRIBUTE_VALUE_INVALID},
        {"modulus above the table", 8192, {1, 0, 1}, CKR_KEY_SIZE_RANGE},
        {"modulus below the table", 32, {3}, CKR_KEY_SIZE_RANGE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(generatePair({CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0}, rsaPublic(c.bits, c.exponent),
                               privateTemplate(), &pub, &priv),
                  c.expected)
            << c.what;
    // An EC key-pair request must be refused with CKR_MECHANISM_INVALID.
    EXPECT_EQ(generatePair({CKM_EC_KEY_PAIR_GEN, nullptr, 0},
                           Template().bytes(CKA_EC_PARAMS, fromHex("06082a8648ce3d030107")), Template(), &pub, &priv),
              CKR_MECHANISM_INVALID);
}

// A notification callback that answers CKR_CANCEL to every notification.
CK_RV cancelAll(CK_SESSION_HANDLE, CK_NOTIFICATION, CK_VOID_PTR) { return CKR_CANCEL; }

TEST_F(GenerationTest, CancelledRsaGenerationFails)
{
    P11Session* cancelling = nullptr;
    ASSERT_EQ(P11Token_openSession(token, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, cancelAll, &cancelling),
              CKR_OK);
    // The swap makes the cancelling session the one generatePair uses. The second swap restores
    // the fixture's own session.
    std::swap(session, cancelling);
    P11Obj *pub = nullptr, *priv = nullptr;
    // A cancelled generation must surface as CKR_GENERAL_ERROR, not as CKR_CANCEL.
    EXPECT_EQ(generatePair({CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0}, rsaPublic(1024, {1, 0, 1}),
                           privateTemplate(), &pub, &priv),
              CKR_GENERAL_ERROR);
    std::swap(session, cancelling);
}

TEST_F(GenerationTest, DsaPairSignsForOpenSsl)
{
    P11Obj* params = nullptr;
    ASSERT_EQ(generate({CKM_DSA_PARAMETER_GEN, nullptr, 0}, Template().ulong(CKA_PRIME_BITS, 512), &params), CKR_OK);
    const Bytes p = value(params, CKA_PRIME), q = value(params, CKA_SUBPRIME), g = value(params, CKA_BASE);
    P11Obj *pub = nullptr, *priv = nullptr;
    // The public template carries p, q and g, and the private object must receive copies of them.
    ASSERT_EQ(generatePair({CKM_DSA_KEY_PAIR_GEN, nullptr, 0},
                           Template().flag(CKA_TOKEN, false).bytes(CKA_PRIME, p).bytes(CKA_SUBPRIME, q).bytes(CKA_BASE, g),
                           privateTemplate(), &pub, &priv),
              CKR_OK);
    EXPECT_EQ(value(priv, CKA_PRIME), p);
    EXPECT_EQ(value(priv, CKA_BASE), g);
    const Bytes y = value(pub, CKA_VALUE);
    const Pkey key = fromData("DSA",
                              {{OSSL_PKEY_PARAM_FFC_P, p},
                               {OSSL_PKEY_PARAM_FFC_Q, q},
                               {OSSL_PKEY_PARAM_FFC_G, g},
                               {OSSL_PKEY_PARAM_PUB_KEY, y},
                               {OSSL_PKEY_PARAM_PRIV_KEY, value(priv, CKA_VALUE)}},
                              EVP_PKEY_KEYPAIR);
    ASSERT_TRUE(key);
    // The pairwise check requires the public value y to match the private value x under these
    // parameters.
    EXPECT_EQ(check(key, EVP_PKEY_pairwise_check), 1);

    // Our signature verifies under OpenSSL (DER SEQUENCE of r and s) and under DSA_Check.
    Bytes hash(20);
    SHA1(reinterpret_cast<const unsigned char*>("message"), 7, hash.data());
    Bytes signature(40);
    CK_ULONG length = 0;
    // DSA_Sign writes r followed by s, 20 bytes each, for 40 bytes in total.
    ASSERT_EQ(DSA_Sign(session, priv, hash.data(), 20, signature.data(), &length), CKR_OK);
    ASSERT_EQ(length, 40u);
    EXPECT_EQ(DSA_Check(session, pub, hash.data(), 20, signature.data(), 40), CKR_OK);
    // Builds SEQUENCE { INTEGER r, INTEGER s } from r||s. Leading zeros are stripped, keeping at
    // least one byte, and a 0x00 is prepended when the top bit is set so the integer stays
    // positive. For example, an r beginning 00 9A keeps 19 bytes, gains the pad, and becomes 02 14
    // 00 9A.
    Bytes der{0x30, 0};
    for (int half = 0; half < 2; ++half) {
        auto first = signature.begin() + 20 * half, last = first + 20;
        while (first != last - 1 && *first == 0)
            ++first;
        const bool pad = (*first & 0x80) != 0;
        der.push_back(0x02);
        der.push_back(static_cast<CK_BYTE>((last - first) + pad));
        if (pad)
            der.push_back(0x00);
        der.insert(der.end(), first, last);
    }
    // Even with both pads the content is at most 2*(2+21) = 46 bytes, so the short one-byte length
    // form is enough.
    der[1] = static_cast<CK_BYTE>(der.size() - 2);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr);
    EVP_PKEY_verify_init(ctx);
    EXPECT_EQ(EVP_PKEY_verify(ctx, der.data(), der.size(), hash.data(), hash.size()), 1);
    EVP_PKEY_CTX_free(ctx);

    Bytes changed = signature;
    // Flipping one bit of r must invalidate the signature.
    changed[5] ^= 1;
    EXPECT_EQ(DSA_Check(session, pub, hash.data(), 20, changed.data(), 40), CKR_SIGNATURE_INVALID);
    Bytes zeroR = signature;
    // An r of zero must be refused.
    std::fill(zeroR.begin(), zeroR.begin() + 20, 0);
    EXPECT_EQ(DSA_Check(session, pub, hash.data(), 20, zeroR.data(), 40), CKR_SIGNATURE_INVALID);
    // A 41-byte signature is rejected on its length alone, before any arithmetic.
    signature.push_back(0);
    EXPECT_EQ(DSA_Check(session, pub, hash.data(), 20, signature.data(), 41), CKR_SIGNATURE_LEN_RANGE);
}

TEST_F(GenerationTest, DiffieHellmanPairs)
{
    P11Obj* params = nullptr;
    ASSERT_EQ(generate({CKM_DH_PKCS_PARAMETER_GEN, nullptr, 0}, Template().ulong(CKA_PRIME_BITS, 512), &params),
              CKR_OK);
    const Bytes p = value(params, CKA_PRIME), g = value(params, CKA_BASE);
    P11Obj *pub = nullptr, *priv = nullptr, *pub2 = nullptr, *priv2 = nullptr;
    const Template dhPublic = Template().flag(CKA_TOKEN, false).bytes(CKA_PRIME, p).bytes(CKA_BASE, g);
    // CKA_VALUE_BITS 256 asks for a 32-byte private value, and a top byte of at least 0x80 means x
    // is exactly 256 bits.
    ASSERT_EQ(generatePair({CKM_DH_PKCS_KEY_PAIR_GEN, nullptr, 0}, dhPublic,
                           privateTemplate().ulong(CKA_VALUE_BITS, 256), &pub, &priv),
              CKR_OK);
    const Bytes x = value(priv, CKA_VALUE);
    ASSERT_EQ(x.size(), 32u);
    EXPECT_GE(x[0], 0x80);
    EXPECT_EQ(ulong(priv, CKA_VALUE_BITS), 256u);
    // The second pair is made without CKA_VALUE_BITS. Only its public value is compared with the
    // first pair's.
    ASSERT_EQ(generatePair({CKM_DH_PKCS_KEY_PAIR_GEN, nullptr, 0}, dhPublic, privateTemplate(),
                           &pub2, &priv2),
              CKR_OK);
    EXPECT_NE(value(pub, CKA_VALUE), value(pub2, CKA_VALUE));
    // y = g^x mod p, by OpenSSL.
    BN_CTX* bn = BN_CTX_new();
    auto num = [](const Bytes& b) { return BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr); };
    BIGNUM *P = num(p), *G = num(g), *X = num(x), *Y = BN_new();
    BN_mod_exp(Y, G, X, P, bn);
    // BN_bn2bin writes the minimal byte count, so the comparison also requires the public
    // CKA_VALUE to have no leading zero bytes.
    Bytes y(BN_num_bytes(Y));
    BN_bn2bin(Y, y.data());
    EXPECT_EQ(value(pub, CKA_VALUE), y);
    for (BIGNUM* n : {P, G, X, Y})
        BN_free(n);
    BN_CTX_free(bn);

    ASSERT_EQ(generate({CKM_X9_42_DH_PARAMETER_GEN, nullptr, 0},
                       Template().ulong(CKA_PRIME_BITS, 1024).ulong(CKA_SUBPRIME_BITS, 160), &params),
              CKR_OK);
    const Bytes xp = value(params, CKA_PRIME), xq = value(params, CKA_SUBPRIME), xg = value(params, CKA_BASE);
    ASSERT_EQ(generatePair({CKM_X9_42_DH_KEY_PAIR_GEN, nullptr, 0},
                           Template().flag(CKA_TOKEN, false).bytes(CKA_PRIME, xp).bytes(CKA_BASE, xg).bytes(CKA_SUBPRIME, xq),
                           privateTemplate(), &pub, &priv),
              CKR_OK);
    // The X9.42 private key must carry the subprime as well as p and g.
    EXPECT_EQ(value(priv, CKA_SUBPRIME), xq);
    const Pkey key = fromData("DHX",
                              {{OSSL_PKEY_PARAM_FFC_P, xp},
                               {OSSL_PKEY_PARAM_FFC_Q, xq},
                               {OSSL_PKEY_PARAM_FFC_G, xg},
                               {OSSL_PKEY_PARAM_PUB_KEY, value(pub, CKA_VALUE)},
                               {OSSL_PKEY_PARAM_PRIV_KEY, value(priv, CKA_VALUE)}},
                              EVP_PKEY_KEYPAIR);
    ASSERT_TRUE(key);
    // EVP_PKEY_check validates the parameters, the private value and the public value together.
    EXPECT_EQ(check(key, EVP_PKEY_check), 1);
}

} // namespace
