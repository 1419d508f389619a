// DSA signing and verification of session keys, against the FIPS 186-2 signature vectors and OpenSSL (signed
// here and verified there, and back); ECDSA's Init without signing; the vendor DIN check refusing signatures
// that do not open.
#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/dsa.h>
#include <openssl/evp.h>

#include <fstream>
#include <map>

#include "OpenSslRsa.h"
#include "RsaKeys.h"
#include "pkcs11/framework/mechanisms/P11RsaSteps.h"

namespace {

using testp11::Bytes;
using testp11::SeededRandom;

// Reads two hex characters per byte; the i + 1 < size test drops a trailing odd character, so
// "0a1" yields the single byte 0x0a. A non-hex pair makes std::stoi throw.
Bytes fromHex(const std::string& hex)
{
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<CK_BYTE>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// SHA-1 always yields 20 bytes, so the length out-parameter is left null.
Bytes sha1(const Bytes& data)
{
    Bytes out(20);
    EVP_Digest(data.data(), data.size(), out.data(), nullptr, EVP_sha1(), nullptr);
    return out;
}

// Zero-pads on the left up to width and never truncates, because min makes the pad zero for longer
// values. A 19-byte r at width 20 gets one leading zero.
Bytes padded(const Bytes& value, std::size_t width)
{
    Bytes out(width - std::min(width, value.size()), 0);
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

// The records of a FIPS 186-2 .rsp file, each with the domain parameters in force where it stands. A file
// that cannot be read fails the test: the vectors are a required oracle.
std::vector<std::map<std::string, std::string>> readDsaVectors(const std::string& name)
{
    const std::string path = "/usr/lib/python3/dist-packages/cryptography_vectors/asymmetric/DSA/FIPS_186-2/" + name;
    std::ifstream file(path);
    // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function that returns
    // a value. An unreadable file yields no records, and the callers' size checks then fail.
    EXPECT_TRUE(file.good()) << path << " is missing: python3-cryptography-vectors is a required oracle";
    std::vector<std::map<std::string, std::string>> records;
    std::map<std::string, std::string> domain, record;
    std::string line;
    // A record is kept only if it has a Msg. The next record starts as a copy of the current
    // domain parameters, so each kept record carries P, Q and G.
    auto close = [&] {
        if (record.count("Msg"))
            records.push_back(record);
        record = domain;
    };
    while (std::getline(file, line)) {
        // Strips a CR so that files with CRLF line endings parse the same way.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto equals = line.find(" = ");
        // A blank line ends a record; any other line without " = " is skipped.
        if (equals == std::string::npos) {
            if (line.empty())
                close();
            continue;
        }
        const std::string key = line.substr(0, equals), value = line.substr(equals + 3);
        // P, Q and G go into the domain, which carries them into later records, as well as into
        // the current record.
        if (key == "P" || key == "Q" || key == "G") {
            domain[key] = value;
            record[key] = value;
        } else {
            record[key] = value;
        }
    }
    // Keeps the last record when the file does not end with a blank line.
    close();
    return records;
}

class SoftwareDsa : public testp11::RsaKeyFixture {
protected:
    struct DsaKeys {
        P11Obj* privateKey = nullptr;
        P11Obj* publicKey = nullptr;
    };
    DsaKeys dsaKeys(const Bytes& p, const Bytes& q, const Bytes& g, const Bytes& x, const Bytes& y)
    {
        // Static, so the addresses stored in the attribute templates stay valid after the call.
        static CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY, publicClass = CKO_PUBLIC_KEY;
        static CK_KEY_TYPE dsa = CKK_DSA;
        static CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
        // The five parts are copied into values, and the attributes point into those copies rather
        // than into the arguments; at(5) is the copy of p because five entries were just pushed.
        for (const Bytes* part : {&p, &q, &g, &x, &y})
            values.push_back(*part);
        auto at = [&](std::size_t fromEnd) -> Bytes& { return values[values.size() - fromEnd]; };
        Bytes &P = at(5), &Q = at(4), &G = at(3), &X = at(2), &Y = at(1);
        DsaKeys keys;
        // An empty x creates only the public key, and privateKey stays null.
        if (!X.empty())
            keys.privateKey = createObject({
                {CKA_CLASS, &privateClass, sizeof privateClass}, {CKA_KEY_TYPE, &dsa, sizeof dsa},
                {CKA_TOKEN, &no, sizeof no}, {CKA_PRIVATE, &no, sizeof no}, {CKA_SIGN, &yes, sizeof yes},
                {CKA_PRIME, P.data(), P.size()}, {CKA_SUBPRIME, Q.data(), Q.size()}, {CKA_BASE, G.data(), G.size()},
                {CKA_VALUE, X.data(), X.size()},
            });
        keys.publicKey = createObject({
            {CKA_CLASS, &publicClass, sizeof publicClass}, {CKA_KEY_TYPE, &dsa, sizeof dsa},
            {CKA_TOKEN, &no, sizeof no}, {CKA_VERIFY, &yes, sizeof yes},
            {CKA_PRIME, P.data(), P.size()}, {CKA_SUBPRIME, Q.data(), Q.size()}, {CKA_BASE, G.data(), G.size()},
            {CKA_VALUE, Y.data(), Y.size()},
        });
        return keys;
    }
    // Returns the Init failure as it is; otherwise returns the single-part verify's result.
    CK_RV verify(CK_MECHANISM_TYPE type, P11Obj* key, Bytes data, Bytes signature)
    {
        CK_MECHANISM mechanism{type, nullptr, 0};
        const CK_RV rv = P11Session_verifyInit(session, key, &mechanism);
        return rv != CKR_OK ? rv
                            : P11Session_verify(session, data.data(), data.size(), signature.data(), signature.size());
    }
    // Asks for the size with a null buffer, then signs into a buffer of that size. Failures are
    // only recorded, so if the size query fails the length stays 0 and the returned signature is
    // empty.
    Bytes sign(CK_MECHANISM_TYPE type, P11Obj* key, Bytes data)
    {
        CK_MECHANISM mechanism{type, nullptr, 0};
        EXPECT_EQ(P11Session_signInit(session, key, &mechanism), CKR_OK);
        CK_ULONG length = 0;
        EXPECT_EQ(P11Session_sign(session, data.data(), data.size(), nullptr, &length), CKR_OK);
        Bytes out(length);
        EXPECT_EQ(P11Session_sign(session, data.data(), data.size(), out.data(), &length), CKR_OK);
        return out;
    }
};

// SigVer gives signatures that pass and ones changed in r, s, the message or the key; SigGen only good ones.
TEST_F(SoftwareDsa, AnswersThePublishedFips186_2Vectors)
{
    // Both counts must end above zero, which shows that valid and invalid vectors were both
    // exercised.
    int passes = 0, failures = 0;
    // SigGen records have no Result field, so every one of them counts as good.
    for (const std::string file : {"SigVer.rsp", "SigGen.txt"}) {
        const auto records = readDsaVectors(file);
        ASSERT_GE(records.size(), 10u) << file;
        for (const auto& r : records) {
            SCOPED_TRACE(file + " " + r.at("Msg").substr(0, 16));
            const DsaKeys keys = dsaKeys(fromHex(r.at("P")), fromHex(r.at("Q")), fromHex(r.at("G")),
                                         fromHex(r.at("X")), fromHex(r.at("Y")));
            const Bytes message = fromHex(r.at("Msg"));
            // r and s, each padded to 20 bytes and concatenated, form the 40-byte r||s layout that
            // the mechanisms take.
            Bytes signature = padded(fromHex(r.at("R")), 20);
            const Bytes s = padded(fromHex(r.at("S")), 20);
            signature.insert(signature.end(), s.begin(), s.end());
            // A missing Result, or one starting with 'P', means the signature should pass.
            const bool good = !r.count("Result") || r.at("Result")[0] == 'P';
            (good ? passes : failures)++;
            EXPECT_EQ(verify(CKM_DSA_SHA1, keys.publicKey, message, signature), good ? CKR_OK : CKR_SIGNATURE_INVALID);
            // CKM_DSA takes the 20-byte SHA-1 hash itself and must give the same verdict that
            // CKM_DSA_SHA1 gives over the message.
            EXPECT_EQ(verify(CKM_DSA, keys.publicKey, sha1(message), signature), good ? CKR_OK : CKR_SIGNATURE_INVALID);
            if (good) { // our own signature of the same message, with the vector's key
                EXPECT_EQ(verify(CKM_DSA_SHA1, keys.publicKey, message, sign(CKM_DSA_SHA1, keys.privateKey, message)),
                          CKR_OK);
            }
        }
    }
    EXPECT_GT(passes, 0);
    EXPECT_GT(failures, 0);
}

TEST_F(SoftwareDsa, AgreesWithOpenSslInBothDirections)
{
    EVP_PKEY_CTX* paramContext = EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr);
    EVP_PKEY* params = nullptr;
    ASSERT_EQ(EVP_PKEY_paramgen_init(paramContext), 1);
    // 1024-bit p and 160-bit q match the 20-byte hash, r and s sizes that the token's DSA uses.
    EVP_PKEY_CTX_set_dsa_paramgen_bits(paramContext, 1024);
    EVP_PKEY_CTX_set_dsa_paramgen_q_bits(paramContext, 160);
    ASSERT_EQ(EVP_PKEY_paramgen(paramContext, &params), 1);
    EVP_PKEY_CTX* keyContext = EVP_PKEY_CTX_new(params, nullptr);
    EVP_PKEY* key = nullptr;
    ASSERT_EQ(EVP_PKEY_keygen_init(keyContext), 1);
    ASSERT_EQ(EVP_PKEY_keygen(keyContext, &key), 1);
    const DsaKeys keys = dsaKeys(
        testp11::bignumParameter(key, OSSL_PKEY_PARAM_FFC_P), testp11::bignumParameter(key, OSSL_PKEY_PARAM_FFC_Q),
        testp11::bignumParameter(key, OSSL_PKEY_PARAM_FFC_G), testp11::bignumParameter(key, OSSL_PKEY_PARAM_PRIV_KEY),
        testp11::bignumParameter(key, OSSL_PKEY_PARAM_PUB_KEY));

    SeededRandom random;
    for (int round = 0; round < 4; ++round) {
        const Bytes message = random.bytes(random.below(100));
        const Bytes hash = sha1(message);
        // Ours, DER-encoded for OpenSSL.
        const Bytes ours = sign(CKM_DSA_SHA1, keys.privateKey, message);
        // r then s, 20 bytes each.
        ASSERT_EQ(ours.size(), 40u);
        DSA_SIG* sig = DSA_SIG_new();
        // Builds OpenSSL's DER form from the raw halves; DSA_SIG_set0 hands the two BIGNUMs to
        // sig, and they are freed with it.
        DSA_SIG_set0(sig, BN_bin2bn(ours.data(), 20, nullptr), BN_bin2bn(ours.data() + 20, 20, nullptr));
        unsigned char* der = nullptr;
        const int derLength = i2d_DSA_SIG(sig, &der);
        EVP_PKEY_CTX* verifier = EVP_PKEY_CTX_new(key, nullptr);
        EVP_PKEY_verify_init(verifier);
        // Here OpenSSL's DSA verify takes the SHA-1 hash, not the message.
        EXPECT_EQ(EVP_PKEY_verify(verifier, der, static_cast<size_t>(derLength), hash.data(), hash.size()), 1);
        EVP_PKEY_CTX_free(verifier);
        OPENSSL_free(der);
        DSA_SIG_free(sig);

        // OpenSSL's, taken apart into r and s.
        EVP_PKEY_CTX* signer = EVP_PKEY_CTX_new(key, nullptr);
        EVP_PKEY_sign_init(signer);
        // 128 bytes is room enough for the DER signature; EVP_PKEY_sign lowers theirsLength to the
        // length actually written.
        Bytes theirs(128);
        size_t theirsLength = theirs.size();
        ASSERT_EQ(EVP_PKEY_sign(signer, theirs.data(), &theirsLength, hash.data(), hash.size()), 1);
        EVP_PKEY_CTX_free(signer);
        const unsigned char* cursor = theirs.data();
        DSA_SIG* parsed = d2i_DSA_SIG(nullptr, &cursor, static_cast<long>(theirsLength));
        const BIGNUM *r = nullptr, *s = nullptr;
        DSA_SIG_get0(parsed, &r, &s);
        Bytes raw(40);
        // Padding keeps the fixed 20 + 20 layout even when r or s has leading zero bytes.
        BN_bn2binpad(r, raw.data(), 20);
        BN_bn2binpad(s, raw.data() + 20, 20);
        DSA_SIG_free(parsed);
        EXPECT_EQ(verify(CKM_DSA, keys.publicKey, hash, raw), CKR_OK);
        EXPECT_EQ(verify(CKM_DSA_SHA1, keys.publicKey, message, raw), CKR_OK);
    }
    EVP_PKEY_free(key);
    EVP_PKEY_free(params);
    EVP_PKEY_CTX_free(keyContext);
    EVP_PKEY_CTX_free(paramContext);

    // Lengths: DSA signs 20 bytes; a signature is 40.
    EXPECT_EQ(verify(CKM_DSA, keys.publicKey, Bytes(19, 1), Bytes(40, 1)), CKR_DATA_LEN_RANGE);
    EXPECT_EQ(verify(CKM_DSA_SHA1, keys.publicKey, Bytes(19, 1), Bytes(41, 1)), CKR_SIGNATURE_LEN_RANGE);
    CK_MECHANISM dsa{CKM_DSA, nullptr, 0};
    ASSERT_EQ(P11Session_signInit(session, keys.privateKey, &dsa), CKR_OK);
    Bytes shortInput(21, 1);
    CK_ULONG length = 0;
    // The 21-byte input is refused already at the size query.
    EXPECT_EQ(P11Session_sign(session, shortInput.data(), shortInput.size(), nullptr, &length), CKR_DATA_LEN_RANGE);
}

// The k that made a signature, from the private key: k = s^-1 (H + x r) mod q.
Bytes kOf(const Bytes& q, const Bytes& x, const Bytes& hash, const Bytes& signature)
{
    BN_CTX* ctx = BN_CTX_new();
    auto number = [](const CK_BYTE* bytes, std::size_t length) {
        return BN_bin2bn(bytes, static_cast<int>(length), nullptr);
    };
    BIGNUM *Q = number(q.data(), q.size()), *X = number(x.data(), x.size()), *H = number(hash.data(), hash.size()),
           *R = number(signature.data(), 20), *S = number(signature.data() + 20, 20), *K = BN_new();
    // Computes x·r, adds H, then multiplies by s⁻¹, all mod q. With q = 11, x = 2, r = 3, H = 1
    // and s = 4: x·r = 6, plus H gives 7, s⁻¹ = 3 since 4·3 = 12 ≡ 1, so k = 21 mod 11 = 10.
    BN_mod_mul(K, X, R, Q, ctx);
    BN_mod_add(K, K, H, Q, ctx);
    BN_mod_inverse(S, S, Q, ctx);
    BN_mod_mul(K, K, S, Q, ctx);
    // k comes out as big-endian bytes without leading zeros; that is consistent enough, since it
    // is only compared with other kOf results.
    Bytes k(static_cast<std::size_t>(BN_num_bytes(K)));
    BN_bn2bin(K, k.data());
    // BN_clear_free zeroes each number before freeing it, because x and k are secret.
    for (BIGNUM* n : {Q, X, H, R, S, K})
        BN_clear_free(n);
    BN_CTX_free(ctx);
    return k;
}

// Every signature draws its own k: two with one k give x away (the signatures would still verify).
TEST_F(SoftwareDsa, EachSignatureDrawsItsOwnK)
{
    const auto records = readDsaVectors("SigGen.txt");
    ASSERT_FALSE(records.empty());
    const auto& r = records.front();
    const Bytes q = fromHex(r.at("Q")), x = fromHex(r.at("X"));
    const DsaKeys keys = dsaKeys(fromHex(r.at("P")), q, fromHex(r.at("G")), x, fromHex(r.at("Y")));
    // The hashes of two one-byte messages; the first one is signed twice in the loop.
    const Bytes first = sha1(Bytes{1}), second = sha1(Bytes{2});
    std::vector<Bytes> ks;
    for (const Bytes* hash : {&first, &first, &second}) {
        const Bytes signature = sign(CKM_DSA, keys.privateKey, *hash);
        ASSERT_EQ(verify(CKM_DSA, keys.publicKey, *hash, signature), CKR_OK);
        ks.push_back(kOf(q, x, *hash, signature));
    }
    EXPECT_NE(ks[0], ks[1]) << "the same message signed twice";
    EXPECT_NE(ks[0], ks[2]);
    EXPECT_NE(ks[1], ks[2]);
}

// ECDSA has no software signer: its Init passes, the signature step answers that the mechanism is not there.
// The DIN mechanism verifies only; a signature that does not open is refused.
TEST_F(SoftwareDsa, EcdsaInitializesButDoesNotSignAndDinVerifiesOnly)
{
    // An EC private key set up directly (nothing is computed with it, so its values need not be real).
    P11Obj* ecKey = nullptr;
    ASSERT_EQ(P11Obj_SW_construct(&ecKey), CKR_OK);
    keys.push_back(ecKey);
    ASSERT_EQ(P11Obj_setUlongValue(ecKey, CKA_CLASS, CKO_PRIVATE_KEY), CKR_OK);
    ASSERT_EQ(P11Obj_setUlongValue(ecKey, CKA_KEY_TYPE, CKK_EC), CKR_OK);
    ASSERT_EQ(P11Obj_setBoolValue(ecKey, CKA_SIGN, CK_TRUE), CKR_OK);
    ASSERT_NE(ecKey, nullptr);
    Bytes data(20, 3), out(128);
    // For both ECDSA mechanisms, Init succeeds, the sign call answers CKR_MECHANISM_INVALID, and
    // no operation is left active.
    for (CK_MECHANISM_TYPE type : {CKM_ECDSA, CKM_ECDSA_SHA1}) {
        CK_MECHANISM mechanism{type, nullptr, 0};
        ASSERT_EQ(P11Session_signInit(session, ecKey, &mechanism), CKR_OK);
        CK_ULONG length = out.size();
        EXPECT_EQ(P11Session_sign(session, data.data(), data.size(), out.data(), &length), CKR_MECHANISM_INVALID);
        EXPECT_EQ(session->active.code, P11_OP_NONE);
    }

    const testp11::OpenSslRsa openSsl(1024);
    // An RSA pair built from the parts of an OpenSSL key, used for the DIN mechanism.
    const KeyPair pair = keyPair(testp11::partsOf(openSsl.get()));
    CK_MECHANISM din{CKM_TORVI_DIN_RIPEMD160_RSA, nullptr, 0};
    ASSERT_EQ(P11Session_signInit(session, pair.privateKey, &din), CKR_OK);
    CK_ULONG length = out.size();
    // Signing with DIN is refused at the sign step, even though its Init passed.
    EXPECT_EQ(P11Session_sign(session, data.data(), data.size(), out.data(), &length), CKR_MECHANISM_INVALID);
    Bytes notASignature(128, 0x42);
    // Each verify gets its own Init. 128 bytes passes the length check, so the bytes themselves
    // are judged invalid, while the 127-byte case is refused on length alone.
    ASSERT_EQ(P11Session_verifyInit(session, pair.publicKey, &din), CKR_OK);
    EXPECT_EQ(P11Session_verify(session, data.data(), data.size(), notASignature.data(), notASignature.size()),
              CKR_SIGNATURE_INVALID);
    ASSERT_EQ(P11Session_verifyInit(session, pair.publicKey, &din), CKR_OK);
    EXPECT_EQ(P11Session_verify(session, data.data(), data.size(), notASignature.data(), 127), CKR_SIGNATURE_LEN_RANGE);
}

} // namespace
