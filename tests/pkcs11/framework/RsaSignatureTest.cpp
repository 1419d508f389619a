// RSA signing and verification of session keys: OpenSSL as the oracle for every PKCS#1 v1.5, raw and PSS
// mechanism (signed here and verified there, and back), random splits of the hashed mechanisms' parts, the
// published PKCS#1 v2.1 PSS vectors, 9796-1 round trips with recovery, and the refusals.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "OpenSslRsa.h"
#include "RsaKeys.h"

namespace {

using testp11::Bytes;
using testp11::digestOf;
using testp11::OpenSslRsa;
using testp11::SeededRandom;

// Pairs a hashed PKCS#1 v1.5 mechanism with the digest name OpenSSL looks up, so both sides hash
// the same way.
struct HashedCase {
    CK_MECHANISM_TYPE mechanism;
    const char* digest; // OpenSSL's
};

const HashedCase kPkcs1Hashed[] = {
    {CKM_MD5_RSA_PKCS, "MD5"},       {CKM_SHA1_RSA_PKCS, "SHA1"},     {CKM_RIPEMD160_RSA_PKCS, "RIPEMD160"},
    {CKM_SHA224_RSA_PKCS, "SHA224"}, {CKM_SHA256_RSA_PKCS, "SHA256"}, {CKM_SHA384_RSA_PKCS, "SHA384"},
    {CKM_SHA512_RSA_PKCS, "SHA512"},
};

// One row gives the self-hashing PSS mechanism, the hash and MGF that go into
// CK_RSA_PKCS_PSS_PARAMS, and OpenSSL's name for the same digest.
struct PssHash {
    CK_MECHANISM_TYPE hashed; // the mechanism that hashes itself
    CK_MECHANISM_TYPE hash;
    CK_RSA_PKCS_MGF_TYPE mgf;
    const char* digest;
};

const PssHash kPssHashes[] = {
    {CKM_SHA1_RSA_PKCS_PSS, CKM_SHA_1, CKG_MGF1_SHA1, "SHA1"},
    {CKM_SHA224_RSA_PKCS_PSS, CKM_SHA224, CKG_MGF1_SHA224, "SHA224"},
    {CKM_SHA256_RSA_PKCS_PSS, CKM_SHA256, CKG_MGF1_SHA256, "SHA256"},
    {CKM_SHA384_RSA_PKCS_PSS, CKM_SHA384, CKG_MGF1_SHA384, "SHA384"},
    {CKM_SHA512_RSA_PKCS_PSS, CKM_SHA512, CKG_MGF1_SHA512, "SHA512"},
};

// OpenSSL's side: EVP signing over the data with the named digest (PKCS#1 v1.5 or PSS), or over the data as
// it is (no digest: PKCS#1 v1.5 of the data itself).
struct OpenSslSigner {
    // A reference, so the signer must not outlive the OpenSslRsa it was built from.
    const OpenSslRsa& key;

    // Builds an EVP context for signing or verifying; only PSS padding sets the MGF1 digest and
    // salt length, and the caller frees the context.
    EVP_PKEY_CTX* context(bool sign, const char* digest, int padding, int saltLength, const char* mgf) const
    {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key.get(), nullptr);
        EXPECT_EQ(sign ? EVP_PKEY_sign_init(ctx) : EVP_PKEY_verify_init(ctx), 1);
        EVP_PKEY_CTX_set_rsa_padding(ctx, padding);
        // Without a digest name no signature digest is set, so OpenSSL pads tbs as it is.
        if (digest != nullptr)
            EVP_PKEY_CTX_set_signature_md(ctx, EVP_get_digestbyname(digest));
        if (padding == RSA_PKCS1_PSS_PADDING) {
            EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_get_digestbyname(mgf));
            EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, saltLength);
        }
        return ctx;
    }
    // tbs is the digest when a digest is named, else the data itself.
    Bytes sign(const Bytes& tbs, const char* digest, int padding = RSA_PKCS1_PADDING, int saltLength = 0,
               const char* mgf = nullptr) const
    {
        EVP_PKEY_CTX* ctx = context(true, digest, padding, saltLength, mgf);
        // Starts at the key's size in bytes; EVP_PKEY_sign overwrites it with the length actually
        // written.
        size_t length = key.size();
        Bytes out(length);
        EXPECT_EQ(EVP_PKEY_sign(ctx, out.data(), &length, tbs.data(), tbs.size()), 1);
        EVP_PKEY_CTX_free(ctx);
        out.resize(length);
        return out;
    }
    bool verify(const Bytes& tbs, const Bytes& signature, const char* digest, int padding = RSA_PKCS1_PADDING,
                int saltLength = 0, const char* mgf = nullptr) const
    {
        EVP_PKEY_CTX* ctx = context(false, digest, padding, saltLength, mgf);
        const bool ok = EVP_PKEY_verify(ctx, signature.data(), signature.size(), tbs.data(), tbs.size()) == 1;
        EVP_PKEY_CTX_free(ctx);
        return ok;
    }
};

class RsaSignature : public testp11::RsaKeyFixture {
protected:
    // Verifies through verifyUpdate pieces of random length below 70, so that parts split at any
    // offset must give the same result as one call; empty data go straight to verifyFinal, whose
    // answer is returned.
    CK_RV verifyInParts(CK_MECHANISM* mechanism, P11Obj* key, Bytes data, Bytes signature, SeededRandom& random)
    {
        EXPECT_EQ(P11Session_verifyInit(session, key, mechanism), CKR_OK);
        for (std::size_t done = 0, piece = 0; done < data.size(); done += piece) {
            piece = std::min(data.size() - done, random.below(70));
            EXPECT_EQ(P11Session_verifyUpdate(session, data.data() + done, piece), CKR_OK);
        }
        return P11Session_verifyFinal(session, signature.data(), signature.size());
    }
};

TEST_F(RsaSignature, Pkcs1AndRawAgreeWithOpenSsl)
{
    SeededRandom random;
    const OpenSslRsa openSsl(2048);
    const OpenSslSigner signer{openSsl};
    const KeyPair pair = keyPair(testp11::partsOf(openSsl.get()));
    const std::size_t k = openSsl.size();

    CK_MECHANISM pkcs1{CKM_RSA_PKCS, nullptr, 0};
    // The length lies between 1 and k - 12, inside PKCS#1 v1.5's limit of k - 11 bytes (244 for k
    // = 256).
    const Bytes data = random.bytes(1 + random.below(k - 12));
    const Bytes signature = sign(&pkcs1, pair.privateKey, data);
    EXPECT_TRUE(signer.verify(data, signature, nullptr));
    // PKCS#1 v1.5 has no randomness, so both libraries must produce the same bytes.
    EXPECT_EQ(signature, signer.sign(data, nullptr)) << "PKCS#1 v1.5 signatures are deterministic";
    EXPECT_EQ(verify(&pkcs1, pair.publicKey, data, signer.sign(data, nullptr)), CKR_OK);

    CK_MECHANISM raw{CKM_RSA_X_509, nullptr, 0};
    Bytes value = random.bytes(k);
    // With the top bit cleared the value is below 2^2047, which a 2048-bit modulus exceeds.
    value[0] &= 0x7f;
    const Bytes rawSignature = sign(&raw, pair.privateKey, value);
    EXPECT_EQ(rawSignature, openSsl.rawPrivate(value));
    EXPECT_EQ(verify(&raw, pair.publicKey, value, rawSignature), CKR_OK);

    for (const HashedCase& c : kPkcs1Hashed) {
        SCOPED_TRACE(c.digest);
        CK_MECHANISM mechanism{c.mechanism, nullptr, 0};
        const Bytes message = random.bytes(random.below(300));
        const Bytes ours = sign(&mechanism, pair.privateKey, message);
        // OpenSSL is given the digest and the digest name, so it checks the full DigestInfo block
        // that was signed.
        EXPECT_TRUE(signer.verify(digestOf(c.digest, message), ours, c.digest));
        // Signing in parts of up to 70 bytes must reproduce the one-shot signature exactly.
        EXPECT_EQ(signInParts(&mechanism, pair.privateKey, message, random, 70), ours);
        const Bytes theirs = signer.sign(digestOf(c.digest, message), c.digest);
        EXPECT_EQ(verify(&mechanism, pair.publicKey, message, theirs), CKR_OK);
        EXPECT_EQ(verifyInParts(&mechanism, pair.publicKey, message, theirs, random), CKR_OK);
        Bytes other = message;
        // One appended zero byte changes the hash, so OpenSSL's signature must no longer verify.
        other.push_back(0);
        EXPECT_EQ(verify(&mechanism, pair.publicKey, other, theirs), CKR_SIGNATURE_INVALID);
    }
}

TEST_F(RsaSignature, PssAgreesWithOpenSsl)
{
    SeededRandom random;
    // 1025 bits: the encoded block is one byte shorter than the modulus.
    for (unsigned bits : {2048u, 1025u}) {
        SCOPED_TRACE(bits);
        const OpenSslRsa openSsl(bits);
        const OpenSslSigner signer{openSsl};
        const KeyPair pair = keyPair(testp11::partsOf(openSsl.get()));
        for (const PssHash& h : kPssHashes) {
            // The MGF is SHA-1 (row 0) or the same as the hash; for the SHA-1 row both passes are
            // the same case.
            for (const PssHash& mgf : {kPssHashes[0], h}) {
                SCOPED_TRACE(std::string(h.digest) + " with MGF1-" + mgf.digest);
                // The salt length is drawn from 0 to 19 bytes.
                const CK_ULONG saltLength = random.below(20);
                CK_RSA_PKCS_PSS_PARAMS params{h.hash, mgf.mgf, saltLength};
                const Bytes message = random.bytes(random.below(200));
                const Bytes hash = digestOf(h.digest, message);
                // The random draws above still happen for a skipped row, so the values that later
                // cases draw do not depend on the key size.
                if (bits == 1025 && h.hash == CKM_SHA512)
                    continue; // too long a hash for the key
                CK_MECHANISM hashed{h.hashed, &params, sizeof params};
                CK_MECHANISM plain{CKM_RSA_PKCS_PSS, &params, sizeof params};
                const int salt = static_cast<int>(saltLength);
                // PSS signatures are randomised and are not compared with one another; each one
                // from the hashed call, the plain call over the digest, and the call in parts must
                // verify in OpenSSL and in our plain verification.
                for (const Bytes& ours : {sign(&hashed, pair.privateKey, message), sign(&plain, pair.privateKey, hash),
                                          signInParts(&hashed, pair.privateKey, message, random, 70)}) {
                    EXPECT_TRUE(signer.verify(hash, ours, h.digest, RSA_PKCS1_PSS_PADDING, salt, mgf.digest));
                    EXPECT_EQ(verify(&plain, pair.publicKey, hash, ours), CKR_OK);
                }
                // OpenSSL's signature with the same salt and MGF must verify through the hashed,
                // in-parts and plain paths.
                const Bytes theirs = signer.sign(hash, h.digest, RSA_PKCS1_PSS_PADDING, salt, mgf.digest);
                EXPECT_EQ(verify(&hashed, pair.publicKey, message, theirs), CKR_OK);
                EXPECT_EQ(verifyInParts(&hashed, pair.publicKey, message, theirs, random), CKR_OK);
                EXPECT_EQ(verify(&plain, pair.publicKey, hash, theirs), CKR_OK);
                Bytes wrongHash = hash;
                // Flipping one bit of the digest must make the plain verification fail.
                wrongHash[0] ^= 1;
                EXPECT_EQ(verify(&plain, pair.publicKey, wrongHash, theirs), CKR_SIGNATURE_INVALID);
            }
        }
    }
}

// Ten keys of 1024 to 2048 bits with SHA-1, MGF1-SHA1 and 20-byte salts; signatures are random, so the
// published ones are verified and ours checked by our own verification.
TEST_F(RsaSignature, VerifiesThePublishedPssVectors)
{
    // Each key in the vector file carries its parts and six examples of message and signature.
    const auto keys = testp11::readPkcs1Vectors("pss-vect.txt");
    ASSERT_EQ(keys.size(), 10u);
    CK_RSA_PKCS_PSS_PARAMS params{CKM_SHA_1, CKG_MGF1_SHA1, 20};
    CK_MECHANISM hashed{CKM_SHA1_RSA_PKCS_PSS, &params, sizeof params};
    CK_MECHANISM plain{CKM_RSA_PKCS_PSS, &params, sizeof params};
    for (const auto& key : keys) {
        const KeyPair pair = keyPair(key.parts);
        ASSERT_EQ(key.examples.size(), 6u);
        for (const testp11::Pkcs1Example& example : key.examples) {
            SCOPED_TRACE(example.name);
            EXPECT_EQ(verify(&hashed, pair.publicKey, example.message, example.result), CKR_OK);
            // The same signature also verifies through plain PSS over the SHA-1 digest of the
            // message.
            EXPECT_EQ(verify(&plain, pair.publicKey, digestOf("SHA1", example.message), example.result), CKR_OK);
            Bytes damaged = example.result;
            // One flipped bit in the middle of the signature must be refused.
            damaged[damaged.size() / 2] ^= 0x10;
            EXPECT_EQ(verify(&hashed, pair.publicKey, example.message, damaged), CKR_SIGNATURE_INVALID);
        }
        // Our own signature cannot be compared with the published one, so it is only checked by
        // verifying it.
        EXPECT_EQ(verify(&hashed, pair.publicKey, key.examples[0].message,
                         sign(&hashed, pair.privateKey, key.examples[0].message)),
                  CKR_OK);
    }
}

TEST_F(RsaSignature, Iso9796RoundTripsAndRecovers)
{
    const OpenSslRsa openSsl(1024);
    const KeyPair pair = keyPair(testp11::partsOf(openSsl.get()));
    CK_MECHANISM iso{CKM_RSA_9796, nullptr, 0};
    Bytes message{'s', 'i', 'g', 'n', ' ', 'm', 'e'};
    const Bytes signature = sign(&iso, pair.privateKey, message);
    // The signature is as wide as the 1024-bit key.
    ASSERT_EQ(signature.size(), 128u);
    EXPECT_EQ(verify(&iso, pair.publicKey, message, signature), CKR_OK);
    Bytes other = message;
    other[0] ^= 1;
    EXPECT_EQ(verify(&iso, pair.publicKey, other, signature), CKR_SIGNATURE_INVALID);

    ASSERT_EQ(P11Session_signRecoverInit(session, pair.privateKey, &iso), CKR_OK);
    Bytes recoverable(128);
    CK_ULONG length = recoverable.size();
    ASSERT_EQ(P11Session_signRecover(session, message.data(), message.size(), recoverable.data(), &length), CKR_OK);
    ASSERT_EQ(P11Session_verifyRecoverInit(session, pair.publicKey, &iso), CKR_OK);
    Bytes recovered(128);
    length = 0;
    EXPECT_EQ(P11Session_verifyRecover(session, recoverable.data(), 128, nullptr, &length), CKR_OK);
    // The size query answers 64 bytes, the most that a 1024-bit key recovers (as the 65-byte
    // refusal in RsaRaw shows), not the 7 of this message; the real length arrives with the
    // recovery and the buffer is trimmed to it.
    EXPECT_EQ(length, 64u);
    length = recovered.size();
    ASSERT_EQ(P11Session_verifyRecover(session, recoverable.data(), 128, recovered.data(), &length), CKR_OK);
    recovered.resize(length);
    EXPECT_EQ(recovered, message);
}

TEST_F(RsaSignature, LengthsAndRefusals)
{
    const OpenSslRsa openSsl(1024);
    const testp11::RsaParts parts = testp11::partsOf(openSsl.get());
    const KeyPair pair = keyPair(parts);
    const CK_ULONG k = 128;
    CK_MECHANISM pkcs1{CKM_RSA_PKCS, nullptr, 0};
    CK_MECHANISM raw{CKM_RSA_X_509, nullptr, 0};
    CK_MECHANISM sha256{CKM_SHA256_RSA_PKCS, nullptr, 0};
    const Bytes data(20, 0x42);

    // A size query, then the same data signed; the signature verifies.
    ASSERT_EQ(P11Session_signInit(session, pair.privateKey, &sha256), CKR_OK);
    CK_ULONG length = 0;
    Bytes input = data;
    // The size query gives k and keeps the operation open, so the same input can be signed next.
    ASSERT_EQ(P11Session_sign(session, input.data(), input.size(), nullptr, &length), CKR_OK);
    EXPECT_EQ(length, k);
    Bytes signature(k);
    ASSERT_EQ(P11Session_sign(session, input.data(), input.size(), signature.data(), &length), CKR_OK);
    EXPECT_EQ(verify(&sha256, pair.publicKey, data, signature), CKR_OK);

    // A PKCS#1 block whose filler has one FE does not verify; neither does a signature above the modulus.
    Bytes block(k, 0xff);
    // A 0x00 0x01 block of 0xFF filler with one 0xFE at offset 50, the zero separator at k - 21
    // and the data in the last 20 bytes.
    block[0] = 0, block[1] = 1, block[50] = 0xfe, block[k - 21] = 0;
    std::copy(data.begin(), data.end(), block.end() - 20);
    EXPECT_EQ(verify(&pkcs1, pair.publicKey, data, openSsl.rawPrivate(block)), CKR_SIGNATURE_INVALID);
    // n + 1 is at least the modulus, so it is refused as a signature value.
    const Bytes aboveModulus = testp11::plusOne(parts.n);
    EXPECT_EQ(verify(&pkcs1, pair.publicKey, data, aboveModulus), CKR_SIGNATURE_INVALID);

    // Raw verification compares the whole block: short data stand right-aligned behind zero bytes.
    Bytes padded(k, 0);
    std::copy(data.begin(), data.end(), padded.end() - 20);
    EXPECT_EQ(verify(&raw, pair.publicKey, data, openSsl.rawPrivate(padded)), CKR_OK);
    // One nonzero byte in the zero fill changes the block, so the comparison fails.
    padded[5] = 1;
    EXPECT_EQ(verify(&raw, pair.publicKey, data, openSsl.rawPrivate(padded)), CKR_SIGNATURE_INVALID);

    struct Refusal {
        const char* name;
        CK_MECHANISM* mechanism;
        Bytes data, signature;
        CK_RV rv;
    };
    // In the last case the data could be hashed, but the signature's k + 1 bytes are refused
    // first.
    const Refusal refusals[] = {
        {"PKCS#1 data of k - 10 bytes", &pkcs1, Bytes(k - 10, 1), Bytes(k, 1), CKR_DATA_LEN_RANGE},
        {"PKCS#1 signature of k - 1 bytes", &pkcs1, data, Bytes(k - 1, 1), CKR_SIGNATURE_LEN_RANGE},
        {"raw data longer than k", &raw, Bytes(k + 1, 0), Bytes(k, 1), CKR_DATA_LEN_RANGE},
        {"hashed: the signature's length first", &sha256, Bytes(1000, 1), Bytes(k + 1, 1), CKR_SIGNATURE_LEN_RANGE},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(verify(r.mechanism, pair.publicKey, r.data, r.signature), r.rv);
        // Each refusal ends the operation, leaving the session free for the next verifyInit.
        EXPECT_EQ(session->active.code, P11_OP_NONE);
    }
    Bytes tooLong(k - 10, 1);
    ASSERT_EQ(P11Session_signInit(session, pair.privateKey, &pkcs1), CKR_OK);
    length = 0;
    // The PKCS#1 length limit also applies to a size query with a null buffer.
    EXPECT_EQ(P11Session_sign(session, tooLong.data(), tooLong.size(), nullptr, &length), CKR_DATA_LEN_RANGE)
        << "also on a size query";

    // PKCS#1 v1.5 has no recovery form, and a public key cannot sign.
    EXPECT_EQ(P11Session_signRecoverInit(session, pair.privateKey, &pkcs1), CKR_MECHANISM_INVALID);
    EXPECT_EQ(P11Session_signInit(session, pair.publicKey, &pkcs1), CKR_KEY_TYPE_INCONSISTENT);
    CK_RSA_PKCS_PSS_PARAMS otherHash{CKM_SHA256, CKG_MGF1_SHA256, 20};
    CK_RSA_PKCS_PSS_PARAMS badMgf{CKM_SHA_1, 9, 20};
    // The three cases are a hash that differs from the hashed mechanism's own, an unknown MGF, and
    // a parameter one byte short.
    CK_MECHANISM pssBad[] = {
        {CKM_SHA1_RSA_PKCS_PSS, &otherHash, sizeof otherHash},
        {CKM_RSA_PKCS_PSS, &badMgf, sizeof badMgf},
        {CKM_RSA_PKCS_PSS, &otherHash, sizeof otherHash - 1},
    };
    for (CK_MECHANISM& mechanism : pssBad)
        EXPECT_EQ(P11Session_signInit(session, pair.privateKey, &mechanism), CKR_MECHANISM_PARAM_INVALID);

    // Without a running hash there are no parts.
    ASSERT_EQ(P11Session_signInit(session, pair.privateKey, &pkcs1), CKR_OK);
    // An update on a mechanism that has no running hash is refused and also ends the operation.
    EXPECT_EQ(P11Session_signUpdate(session, input.data(), input.size()), CKR_MECHANISM_INVALID);
    EXPECT_EQ(session->active.code, P11_OP_NONE);
}

} // namespace
