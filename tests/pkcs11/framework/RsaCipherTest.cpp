// RSA encryption and decryption of session keys: OpenSSL as the oracle in both directions, the published
// PKCS#1 v2.1 OAEP vectors, the length rules, one answer for every bad block, and the private operation's
// check that keeps a faulty result in.
#include <gtest/gtest.h>

#include <openssl/bn.h>

#include "OpenSslRsa.h"
#include "RsaKeys.h"

namespace {

using testp11::Bytes;
using testp11::OpenSslRsa;
using testp11::SeededRandom;

// Encryption and decryption helpers over the fixture's session, plus the two mechanisms that take
// no parameter.
class RsaCipher : public testp11::RsaKeyFixture {
protected:
    // Uses the two-call convention: a size query with a null buffer, then the real call with the
    // reported length.
    CK_RV encrypt(CK_MECHANISM* mechanism, P11Obj* key, Bytes in, Bytes* out)
    {
        CK_RV rv = P11Session_encryptInit(session, mechanism, key);
        if (rv != CKR_OK)
            return rv;
        CK_ULONG length = 0;
        rv = P11Session_encrypt(session, in.data(), in.size(), nullptr, &length);
        if (rv != CKR_OK)
            return rv;
        // The spare byte keeps data() non-null even for a reported length of 0, so the second call
        // cannot be taken for another size query.
        out->assign(length + 1, 0);
        rv = P11Session_encrypt(session, in.data(), in.size(), out->data(), &length);
        out->resize(length);
        return rv;
    }
    // A single call suffices: the plain text is never longer than the cipher text. On failure the
    // output is emptied, so stale bytes cannot match an expectation.
    CK_RV decrypt(CK_MECHANISM* mechanism, P11Obj* key, Bytes in, Bytes* out)
    {
        CK_RV rv = P11Session_decryptInit(session, mechanism, key);
        if (rv != CKR_OK)
            return rv;
        out->assign(in.size() + 1, 0);
        CK_ULONG length = out->size();
        rv = P11Session_decrypt(session, in.data(), in.size(), out->data(), &length);
        out->resize(rv == CKR_OK ? length : 0);
        return rv;
    }

    // SHA-1 with MGF1-SHA1. An empty label is sent as source 0 with a null pointer. label is taken
    // by reference because the parameters keep a pointer into it, so it must outlive every use of
    // the mechanism.
    static CK_RSA_PKCS_OAEP_PARAMS oaepParams(Bytes& label)
    {
        return {CKM_SHA_1, CKG_MGF1_SHA1, label.empty() ? 0ul : CKZ_DATA_SPECIFIED,
                label.empty() ? nullptr : label.data(), label.size()};
    }

    CK_MECHANISM pkcs1{CKM_RSA_PKCS, nullptr, 0};
    CK_MECHANISM raw{CKM_RSA_X_509, nullptr, 0};
};

TEST_F(RsaCipher, AgreesWithOpenSslInBothDirections)
{
    SeededRandom random;
    for (unsigned bits : {1024u, 2048u}) {
        SCOPED_TRACE(bits);
        const OpenSslRsa openSsl(bits);
        const KeyPair pair = keyPair(testp11::partsOf(openSsl.get()));
        const std::size_t k = openSsl.size();
        for (int round = 0; round < 3; ++round) {
            // Message lengths stay below k − 42, the OAEP limit for SHA-1 (k − 2 · 20 − 2), so
            // each message also fits PKCS#1 v1.5.
            Bytes message = random.bytes(random.below(k - 42));
            Bytes out;
            ASSERT_EQ(encrypt(&pkcs1, pair.publicKey, message, &out), CKR_OK);
            EXPECT_EQ(openSsl.decryptPkcs1(out), message);
            ASSERT_EQ(decrypt(&pkcs1, pair.privateKey, openSsl.encryptPkcs1(message), &out), CKR_OK);
            EXPECT_EQ(out, message);

            // Each round runs OAEP with no label and with a random label of 1 to 30 bytes.
            for (Bytes label : {Bytes{}, random.bytes(1 + random.below(30))}) {
                CK_RSA_PKCS_OAEP_PARAMS params = oaepParams(label);
                CK_MECHANISM oaep{CKM_RSA_PKCS_OAEP, &params, sizeof params};
                ASSERT_EQ(encrypt(&oaep, pair.publicKey, message, &out), CKR_OK);
                EXPECT_EQ(openSsl.decryptOaep(out, label), message);
                ASSERT_EQ(decrypt(&oaep, pair.privateKey, openSsl.encryptOaep(message, label), &out), CKR_OK);
                EXPECT_EQ(out, message);
            }

            Bytes value = random.bytes(k);
            // A zero first byte keeps the raw value below the modulus, whose first byte is
            // non-zero. The same value then serves as input to the raw private operation.
            value[0] = 0;
            ASSERT_EQ(encrypt(&raw, pair.publicKey, value, &out), CKR_OK);
            EXPECT_EQ(out, openSsl.rawPublic(value));
            ASSERT_EQ(decrypt(&raw, pair.privateKey, value, &out), CKR_OK);
            EXPECT_EQ(out, openSsl.rawPrivate(value));
        }
    }
}

// Ten keys of 1024 to 2048 bits, among them moduli whose length is not a whole number of bytes. The first
// key decrypts once more without its Chinese-remainder values, through the private exponent alone.
TEST_F(RsaCipher, DecryptsThePublishedOaepVectors)
{
    const auto keys = testp11::readPkcs1Vectors("oaep-vect.txt");
    ASSERT_EQ(keys.size(), 10u);
    testp11::RsaParts plain = keys[0].parts;
    // Without p, q and the CRT values the copy can only decrypt through d; it becomes the eleventh
    // case, checked against the first key's examples.
    plain.p.clear(), plain.q.clear(), plain.dp.clear(), plain.dq.clear(), plain.qInverse.clear();
    std::vector<std::pair<testp11::RsaParts, const std::vector<testp11::Pkcs1Example>*>> cases;
    for (const auto& key : keys)
        cases.emplace_back(key.parts, &key.examples);
    cases.emplace_back(plain, &keys[0].examples);
    Bytes noLabel;
    CK_RSA_PKCS_OAEP_PARAMS params = oaepParams(noLabel);
    CK_MECHANISM oaep{CKM_RSA_PKCS_OAEP, &params, sizeof params};
    for (const auto& [parts, examples] : cases) {
        const KeyPair pair = keyPair(parts);
        ASSERT_EQ(examples->size(), 6u);
        for (const testp11::Pkcs1Example& example : *examples) {
            SCOPED_TRACE(example.name);
            Bytes out;
            ASSERT_EQ(decrypt(&oaep, pair.privateKey, example.result, &out), CKR_OK);
            EXPECT_EQ(out, example.message);
        }
    }
}

TEST_F(RsaCipher, LengthRules)
{
    const OpenSslRsa openSsl(1024);
    const testp11::RsaParts parts = testp11::partsOf(openSsl.get());
    const KeyPair pair = keyPair(parts);
    // k is the modulus length in bytes: 128 for these 1024-bit keys.
    const CK_ULONG k = parts.n.size();
    Bytes noLabel;
    CK_RSA_PKCS_OAEP_PARAMS params = oaepParams(noLabel);
    CK_MECHANISM oaep{CKM_RSA_PKCS_OAEP, &params, sizeof params};
    const Bytes aboveModulus = testp11::plusOne(parts.n);
    struct LengthCase {
        const char* name;
        CK_MECHANISM* mechanism;
        bool encrypt;
        Bytes in;
        CK_RV rv;
        // For decryption the reported size is the largest possible message, k − 11 or k − 42, not
        // the length a real decryption would give.
        CK_ULONG reported; // the size query's answer when rv is CKR_OK
    };
    // Encryption limits are k − 11 for PKCS#1 v1.5 and k − 42 for OAEP; raw input may have up to k
    // bytes but must be numerically below the modulus, so n and n + 1 give CKR_DATA_INVALID.
    // Decryption input must be exactly k bytes.
    const LengthCase cases[] = {
        {"PKCS#1 at most k - 11", &pkcs1, true, Bytes(k - 11, 1), CKR_OK, k},
        {"PKCS#1 k - 10", &pkcs1, true, Bytes(k - 10, 1), CKR_DATA_LEN_RANGE, 0},
        {"OAEP at most k - 42", &oaep, true, Bytes(k - 42, 1), CKR_OK, k},
        {"OAEP k - 41", &oaep, true, Bytes(k - 41, 1), CKR_DATA_LEN_RANGE, 0},
        {"raw k bytes", &raw, true, Bytes(k, 0), CKR_OK, k},
        {"raw k + 1 bytes", &raw, true, Bytes(k + 1, 0), CKR_DATA_LEN_RANGE, 0},
        {"raw equal to the modulus", &raw, true, parts.n, CKR_DATA_INVALID, 0},
        {"raw above the modulus", &raw, true, aboveModulus, CKR_DATA_INVALID, 0},
        {"PKCS#1 decryption of k bytes", &pkcs1, false, Bytes(k, 1), CKR_OK, k - 11},
        {"PKCS#1 decryption of k - 1 bytes", &pkcs1, false, Bytes(k - 1, 1), CKR_DATA_LEN_RANGE, 0},
        {"OAEP decryption of k bytes", &oaep, false, Bytes(k, 1), CKR_OK, k - 42},
        {"raw decryption of k bytes", &raw, false, Bytes(k, 1), CKR_OK, k},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes in = c.in;
        CK_ULONG length = 0;
        // Both functions share one signature, so one pointer serves encryption and decryption
        // cases.
        auto call = c.encrypt ? P11Session_encrypt : P11Session_decrypt;
        ASSERT_EQ(c.encrypt ? P11Session_encryptInit(session, c.mechanism, pair.publicKey)
                            : P11Session_decryptInit(session, c.mechanism, pair.privateKey),
                  CKR_OK);
        // A size query; for refused lengths this is the only call, and the refusal itself must end
        // the operation.
        EXPECT_EQ(call(session, in.data(), in.size(), nullptr, &length), c.rv);
        if (c.rv == CKR_OK) {
            EXPECT_EQ(length, c.reported);
            // The size query kept the operation; the call with a buffer ends it, whatever it answers (the
            // decryptions of these made-up cipher texts fail).
            Bytes out(4 * k);
            length = out.size();
            const CK_RV rv = call(session, in.data(), in.size(), out.data(), &length);
            EXPECT_TRUE(rv == CKR_OK || (!c.encrypt && rv == CKR_ENCRYPTED_DATA_INVALID)) << rv;
        }
        // Every case must end with no active operation, whether it stopped at the refused size
        // query or at the call with a buffer.
        EXPECT_EQ(session->active.code, P11_OP_NONE);
    }
}

// Refused at init: OAEP parameters other than SHA-1 with MGF1-SHA1, a label length without label
// data, a parameter block one byte short, and any parameter for PKCS#1 v1.5. Also refused:
// decrypting with the public key, and encrypting with the private one.
TEST_F(RsaCipher, InitAndStepRefusals)
{
    const OpenSslRsa openSsl(1024);
    const KeyPair pair = keyPair(testp11::partsOf(openSsl.get()));
    Bytes label;
    CK_RSA_PKCS_OAEP_PARAMS sha256 = oaepParams(label);
    sha256.hashAlg = CKM_SHA256;
    CK_RSA_PKCS_OAEP_PARAMS mgf256 = oaepParams(label);
    mgf256.mgf = CKG_MGF1_SHA256;
    CK_RSA_PKCS_OAEP_PARAMS labelWithoutData = oaepParams(label);
    // label is empty, so the source pointer stays null while the length claims four bytes.
    labelWithoutData.source = CKZ_DATA_SPECIFIED;
    labelWithoutData.ulSourceDataLen = 4;
    CK_MECHANISM bad[] = {
        {CKM_RSA_PKCS_OAEP, &sha256, sizeof sha256},
        {CKM_RSA_PKCS_OAEP, &mgf256, sizeof mgf256},
        {CKM_RSA_PKCS_OAEP, &labelWithoutData, sizeof labelWithoutData},
        {CKM_RSA_PKCS_OAEP, &sha256, sizeof sha256 - 1},
        {CKM_RSA_PKCS, &sha256, 4},
    };
    for (CK_MECHANISM& mechanism : bad)
        EXPECT_EQ(P11Session_encryptInit(session, &mechanism, pair.publicKey), CKR_MECHANISM_PARAM_INVALID);
    EXPECT_EQ(P11Session_decryptInit(session, &pkcs1, pair.publicKey), CKR_KEY_TYPE_INCONSISTENT);
    EXPECT_EQ(P11Session_encryptInit(session, &pkcs1, pair.privateKey), CKR_KEY_TYPE_INCONSISTENT);

    ASSERT_EQ(P11Session_encryptInit(session, &pkcs1, pair.publicKey), CKR_OK);
    Bytes data(8, 1), out(256);
    CK_ULONG length = out.size();
    // RSA encryption here is single-part only; the refused update must also end the operation
    // started above.
    EXPECT_EQ(P11Session_encryptUpdate(session, data.data(), data.size(), out.data(), &length),
              CKR_MECHANISM_INVALID);
    EXPECT_EQ(session->active.code, P11_OP_NONE);
}

// Every way a decrypted block can be wrong gives the one answer CKR_ENCRYPTED_DATA_INVALID, for PKCS#1 v1.5
// and OAEP alike, and so does a cipher text that is not below the modulus.
TEST_F(RsaCipher, EveryBadBlockGivesOneCode)
{
    const OpenSslRsa openSsl(1024);
    const testp11::RsaParts parts = testp11::partsOf(openSsl.get());
    const KeyPair pair = keyPair(parts);
    const std::size_t k = openSsl.size();
    // Builds a k-byte block of 0x5a with the given first byte, block type at index 1, and a zero
    // separator at the given index when it lies inside the block. Separator 9 leaves seven filler
    // bytes, one short of the eight required; separator 2 leaves none.
    auto pkcs1Block = [&](CK_BYTE first, CK_BYTE type, std::size_t separator) {
        Bytes block(k, 0x5a);
        block[0] = first;
        block[1] = type;
        if (separator < k)
            block[separator] = 0;
        return block;
    };
    Bytes label{'l', 'a', 'b', 'e', 'l'}, otherLabel{'o', 't', 'h', 'e', 'r'};
    const Bytes goodOaep = openSsl.encryptOaep(Bytes(10, 7), label);
    // The raw private operation recovers the encoded OAEP block; re-encrypting a changed copy with
    // rawPublic yields a cipher text that decrypts to exactly that change.
    Bytes oaepLeadingOne = openSsl.rawPrivate(goodOaep);
    oaepLeadingOne[0] = 1;
    Bytes oaepBadHash = openSsl.rawPrivate(goodOaep);
    oaepBadHash[k - 1] ^= 1; // the masked data block: the label hash or the 01 separator goes wrong

    struct BadBlock {
        const char* name;
        bool oaep;
        Bytes cipherText;
    };
    const BadBlock cases[] = {
        {"first byte not zero", false, openSsl.rawPublic(pkcs1Block(1, 2, 20))},
        {"block type 1", false, openSsl.rawPublic(pkcs1Block(0, 1, 20))},
        {"block type 0", false, openSsl.rawPublic(pkcs1Block(0, 0, 20))},
        {"no zero after the filler", false, openSsl.rawPublic(pkcs1Block(0, 2, k))},
        {"seven filler bytes", false, openSsl.rawPublic(pkcs1Block(0, 2, 9))},
        {"no filler", false, openSsl.rawPublic(pkcs1Block(0, 2, 2))},
        {"PKCS#1 cipher text equal to the modulus", false, parts.n},
        {"another label", true, openSsl.encryptOaep(Bytes(10, 7), otherLabel)},
        {"OAEP block with a leading 01", true, openSsl.rawPublic(oaepLeadingOne)},
        {"OAEP data block damaged", true, openSsl.rawPublic(oaepBadHash)},
        {"OAEP cipher text of PKCS#1", true, openSsl.encryptPkcs1(Bytes(10, 7))},
        {"OAEP cipher text of all ones", true, Bytes(k, 0xff)},
    };
    CK_RSA_PKCS_OAEP_PARAMS params = oaepParams(label);
    CK_MECHANISM oaep{CKM_RSA_PKCS_OAEP, &params, sizeof params};
    Bytes out;
    // The undamaged block decrypts, so each failure below comes from its own damage, not from the
    // key or the parameters.
    ASSERT_EQ(decrypt(&oaep, pair.privateKey, goodOaep, &out), CKR_OK) << "the undamaged block decrypts";
    for (const BadBlock& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.cipherText.size(), k);
        EXPECT_EQ(decrypt(c.oaep ? &oaep : &pkcs1, pair.privateKey, c.cipherText, &out), CKR_ENCRYPTED_DATA_INVALID);
        // A refused decryption must also end the operation, just as the size query cases do.
        EXPECT_EQ(session->active.code, P11_OP_NONE);
    }
}

// A wrong Chinese-remainder value (the create flow refuses one, so it is changed afterwards, as a fault in
// memory would) makes a wrong result; the check with the public exponent keeps it in. Without a public
// exponent there is neither blinding nor check, and the key is refused.
TEST_F(RsaCipher, APrivateOperationThatFailsItsCheckReleasesNothing)
{
    const OpenSslRsa openSsl(1024);
    const testp11::RsaParts parts = testp11::partsOf(openSsl.get());
    Bytes faultyExponent = parts.dp;
    // Flipping one bit of dP breaks the CRT half computed mod p, so a result built from it is
    // wrong.
    faultyExponent.back() ^= 2;
    const CK_BYTE zero = 0;
    struct Fault {
        CK_ATTRIBUTE_TYPE type;
        const CK_BYTE* value;
        CK_ULONG length;
        CK_RV rv;
    };
    const Fault faults[] = {
        {CKA_EXPONENT_1, faultyExponent.data(), faultyExponent.size(), CKR_GENERAL_ERROR},
        {CKA_PUBLIC_EXPONENT, &zero, 1, CKR_TEMPLATE_INCOMPLETE},
    };
    // The zero first byte keeps the input below the modulus, so only the injected fault can make
    // decryption fail.
    Bytes value(openSsl.size(), 0x33);
    value[0] = 0;
    for (const Fault& fault : faults) {
        // A fresh key pair each time, so the fault set for one case cannot carry over into the
        // next.
        const KeyPair pair = keyPair(parts);
        ASSERT_EQ(P11Obj_setValue(pair.privateKey, fault.type, fault.value, fault.length), CKR_OK);
        ASSERT_EQ(P11Session_decryptInit(session, &raw, pair.privateKey), CKR_OK);
        Bytes out(value.size(), 0xee);
        CK_ULONG length = out.size();
        EXPECT_EQ(P11Session_decrypt(session, value.data(), value.size(), out.data(), &length), fault.rv);
        // The buffer still holds only its 0xee filler: no byte of a wrong or refused result was
        // written.
        EXPECT_EQ(out, Bytes(value.size(), 0xee));
    }
}

} // namespace
