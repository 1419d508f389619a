// Wrapping and unwrapping: secret keys under the block modes (OpenSSL as the oracle of what is wrapped), RSA
// (OpenSSL opens what PKCS#1 wrapped), private keys as PKCS#8 information under the padded modes, the round
// trips, and the refusals; a session's running encryption survives a wrap.
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstring>

#include "KeyMaking.h"
#include "pkcs11/framework/P11Obj.h"
#include "tests/crypto/cipher_support/CavpFile.h"
#include "tests/crypto/cipher_support/OpenSslCipher.h"

namespace {

using ciphertest::fromHex;
using ciphertest::opensslCipher;
using testp11::Bytes;
using testp11::Template;
using testp11::operator+;

// Each test builds its keys with the fixture's creation helpers on the fixture's session. The
// helpers below only fix the templates and the two-call shape of a wrap. Results are compared with
// OpenSSL's output or with the original key's own attributes.
class WrapTest : public testp11::KeyMakingFixture {
protected:
    // Names only class and key type on top of secretTemplate(). Unwraps use it so the key's value
    // and length come from the decrypted bytes, except where CKA_VALUE_LEN is added to cut or
    // check that length.
    static Template secret(CK_KEY_TYPE type)
    {
        return secretTemplate().ulong(CKA_CLASS, CKO_SECRET_KEY).ulong(CKA_KEY_TYPE, type);
    }
    // Every key made here may wrap, unwrap and encrypt, so one object can serve as wrapping key,
    // wrapped key or encryption key. Passing false for extractable makes a key that wrapping must
    // refuse, as in the RSA test.
    P11Obj* secretKey(CK_KEY_TYPE type, const Bytes& value, bool extractable = true)
    {
        return create(secret(type)
                          .bytes(CKA_VALUE, value)
                          .flag(CKA_EXTRACTABLE, extractable)
                          .flag(CKA_WRAP, true)
                          .flag(CKA_UNWRAP, true)
                          .flag(CKA_ENCRYPT, true));
    }

    // Uses the usual two-call size convention: the first call passes a null buffer to learn the
    // length, and the second fills out.
    CK_RV wrap(P11Obj* wrapping, CK_MECHANISM mechanism, P11Obj* key, Bytes* out)
    {
        CK_ULONG length = 0;
        // If the size query is refused, out is left as it was, so a caller expecting a refusal
        // must not read it afterwards.
        CK_RV rv = P11Obj_wrapKey(wrapping, session, &mechanism, key, nullptr, &length);
        if (rv != CKR_OK)
            return rv;
        out->resize(length);
        rv = P11Obj_wrapKey(wrapping, session, &mechanism, key, out->data(), &length);
        // Shrinks out to the length the second call reports, which may be smaller than the queried
        // one.
        out->resize(length);
        return rv;
    }

    // wrapped and templ are taken by value, so temporaries such as a freshly encrypted buffer live
    // through the call; made may stay null when only the return code matters.
    CK_RV unwrap(P11Obj* unwrapping, CK_MECHANISM mechanism, Bytes wrapped, Template templ, P11Obj** made = nullptr)
    {
        // Held in a local that the lambda captures by reference, so the pointer it passes stays
        // valid for the call.
        auto attributes = templ.attributes();
        return makeObject(
            [&](P11Obj* obj) {
                return P11Obj_createAndUnwrapKey(unwrapping, &mechanism, attributes.data(), attributes.size(),
                                                 session, wrapped.data(), wrapped.size(), obj);
            },
            made);
    }

    // An RSA pair made on the token whose keys wrap, unwrap and may leave it.
    void rsaPair(P11Obj** publicKey, P11Obj** privateKey)
    {
        // The public key may wrap and stays a session object, while the private key may unwrap and
        // may itself be wrapped, which the PKCS#8 test needs. {1, 0, 1} is the exponent 65537, and
        // 1024 bits give 128-byte RSA blocks.
        ASSERT_EQ(generatePair({CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0},
                               Template()
                                   .flag(CKA_TOKEN, false)
                                   .ulong(CKA_MODULUS_BITS, 1024)
                                   .bytes(CKA_PUBLIC_EXPONENT, {1, 0, 1})
                                   .flag(CKA_WRAP, true),
                               privateTemplate().flag(CKA_UNWRAP, true).flag(CKA_EXTRACTABLE, true), publicKey,
                               privateKey),
                  CKR_OK);
    }
};

TEST_F(WrapTest, SecretKeysUnderBlockModes)
{
    // A 24-byte three-key DES3 KEK; the same bytes are handed to OpenSSL as the DES-EDE3 key.
    const Bytes kek = fromHex("0123456789abcdeff1e0d3c2b5a49786fedcba9876543210");
    const Bytes aesKek = fromHex("000102030405060708090a0b0c0d0e0f");
    P11Obj* des3Kek = secretKey(CKK_DES3, kek);
    P11Obj* aes = secretKey(CKK_AES, aesKek);
    ASSERT_TRUE(des3Kek && aes);
    // iv8 fits the 8-byte DES block and iv16 the 16-byte AES block.
    Bytes iv8 = fromHex("1122334455667788"), iv16(16, 0x3C);

    // A 24-byte key under DES3-CBC: 24 bytes, as OpenSSL encrypts them.
    const Bytes des3Value = fromHex("5e5e5e5e5e5e5e5e1f1f1f1f0e0e0e0e2525252525252525");
    P11Obj* des3 = secretKey(CKK_DES3, des3Value);
    Bytes wrapped;
    // 24 bytes are three whole DES blocks, so plain CBC needs no padding.
    ASSERT_EQ(wrap(des3Kek, {CKM_DES3_CBC, iv8.data(), 8}, des3, &wrapped), CKR_OK);
    EXPECT_EQ(wrapped, opensslCipher("DES-EDE3-CBC", true, kek, iv8, des3Value));
    P11Obj* back = nullptr;
    // Only class and type are given, so the unwrapped key takes the whole 24-byte plaintext as its
    // value.
    ASSERT_EQ(unwrap(des3Kek, {CKM_DES3_CBC, iv8.data(), 8}, wrapped, secret(CKK_DES3), &back), CKR_OK);
    EXPECT_EQ(value(back, CKA_VALUE), des3Value);

    // A 5-byte secret under DES-ECB is zero-filled to one block; unwrapping keeps the first 5 bytes.
    P11Obj* des = secretKey(CKK_DES, fromHex("0123456789abcdef"));
    const Bytes five = fromHex("a1a2a3a4a5");
    P11Obj* small = secretKey(CKK_GENERIC_SECRET, five);
    ASSERT_EQ(wrap(des, {CKM_DES_ECB, nullptr, 0}, small, &wrapped), CKR_OK);
    // Five key bytes plus three zero bytes make one 8-byte block; OpenSSL gets an empty IV for
    // ECB.
    EXPECT_EQ(wrapped, opensslCipher("DES-ECB", true, fromHex("0123456789abcdef"), {}, five + Bytes(3, 0)));
    // CKA_VALUE_LEN 5 tells the unwrap how many of the 8 decrypted bytes are the key.
    ASSERT_EQ(unwrap(des, {CKM_DES_ECB, nullptr, 0}, wrapped, secret(CKK_GENERIC_SECRET).ulong(CKA_VALUE_LEN, 5),
                     &back),
              CKR_OK);
    EXPECT_EQ(value(back, CKA_VALUE), five);
    // Into a DES key: the first 8 bytes of the plaintext.
    ASSERT_EQ(unwrap(des3Kek, {CKM_DES3_CBC, iv8.data(), 8}, opensslCipher("DES-EDE3-CBC", true, kek, iv8, des3Value),
                     secret(CKK_DES), &back),
              CKR_OK);
    // The first 8 of the 24 plaintext bytes, here 5e5e5e5e5e5e5e5e.
    EXPECT_EQ(value(back, CKA_VALUE), Bytes(des3Value.begin(), des3Value.begin() + 8));

    // A 16-byte AES key under AES-CBC-PAD: 32 bytes, and back.
    const Bytes aesValue(16, 0x77);
    P11Obj* aesKey = secretKey(CKK_AES, aesValue);
    ASSERT_EQ(wrap(aes, {CKM_AES_CBC_PAD, iv16.data(), 16}, aesKey, &wrapped), CKR_OK);
    // CBC-PAD adds a full block when the input is already block-aligned: 16 + 16 = 32.
    EXPECT_EQ(wrapped.size(), 32u);
    ASSERT_EQ(unwrap(aes, {CKM_AES_CBC_PAD, iv16.data(), 16}, wrapped, secret(CKK_AES), &back), CKR_OK);
    EXPECT_EQ(value(back, CKA_VALUE), aesValue);
    // A padded plaintext of another length than the template's key: refused.
    EXPECT_EQ(unwrap(aes, {CKM_AES_CBC_PAD, iv16.data(), 16}, wrapped, secret(CKK_AES).ulong(CKA_VALUE_LEN, 24)),
              CKR_WRAPPED_KEY_LEN_RANGE);
}

TEST_F(WrapTest, PrivateKeysTravelAsPrivateKeyInformation)
{
    // The same 32 bytes of 0x21 open the wrapped text with AES-256-CBC in OpenSSL below.
    P11Obj* aes = secretKey(CKK_AES, Bytes(32, 0x21));
    Bytes iv(16, 0x01);
    P11Obj *publicKey = nullptr, *privateKey = nullptr;
    rsaPair(&publicKey, &privateKey);
    Bytes wrapped;
    ASSERT_EQ(wrap(aes, {CKM_AES_CBC_PAD, iv.data(), 16}, privateKey, &wrapped), CKR_OK);
    P11Obj* back = nullptr;
    // No key value is given; the class and type must agree with what the decrypted information
    // holds.
    ASSERT_EQ(unwrap(aes, {CKM_AES_CBC_PAD, iv.data(), 16}, wrapped,
                     privateTemplate().ulong(CKA_CLASS, CKO_PRIVATE_KEY).ulong(CKA_KEY_TYPE, CKK_RSA), &back),
              CKR_OK);
    // All eight RSA components must come back, so the CRT values are carried as well as modulus
    // and exponents.
    for (CK_ATTRIBUTE_TYPE type : {CKA_MODULUS, CKA_PUBLIC_EXPONENT, CKA_PRIVATE_EXPONENT, CKA_PRIME_1, CKA_PRIME_2,
                                   CKA_EXPONENT_1, CKA_EXPONENT_2, CKA_COEFFICIENT})
        EXPECT_EQ(value(back, type), value(privateKey, type)) << "attribute 0x" << std::hex << type;
    // OpenSSL reads the plaintext as PKCS#8.
    const Bytes info = opensslCipher("AES-256-CBC", false, Bytes(32, 0x21), iv, wrapped);
    const CK_BYTE* p = info.data();
    // The last decrypted byte is read as the pad count, and that many trailing bytes are left out.
    // For example, a final block of sixteen 0x10 bytes drops 16, so only the DER reaches
    // d2i_AutoPrivateKey.
    EVP_PKEY* parsed = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(info.size() - info.back()));
    EXPECT_NE(parsed, nullptr);
    EVP_PKEY_free(parsed);
    // Unpadded modes carry secret keys only.
    EXPECT_EQ(wrap(aes, {CKM_AES_CBC, iv.data(), 16}, privateKey, &wrapped), CKR_WRAPPING_KEY_TYPE_INCONSISTENT);
    // Bytes that are not private-key information.
    P11Obj* junk = secretKey(CKK_GENERIC_SECRET, Bytes(40, 0x30));
    // 40 bytes of 0x30 wrap like any secret key, padded to 48. Only the unwrap as a private key
    // finds they are not key information.
    ASSERT_EQ(wrap(aes, {CKM_AES_CBC_PAD, iv.data(), 16}, junk, &wrapped), CKR_OK);
    EXPECT_EQ(unwrap(aes, {CKM_AES_CBC_PAD, iv.data(), 16}, wrapped,
                     privateTemplate().ulong(CKA_CLASS, CKO_PRIVATE_KEY).ulong(CKA_KEY_TYPE, CKK_RSA)),
              CKR_WRAPPED_KEY_INVALID);

    // DSA and Diffie-Hellman private keys come back whole.
    P11Obj* params = nullptr;
    // 512-bit domain parameters; the pair below takes prime, subprime and base from them.
    ASSERT_EQ(generate({CKM_DSA_PARAMETER_GEN, nullptr, 0}, Template().ulong(CKA_PRIME_BITS, 512), &params), CKR_OK);
    P11Obj *dsaPublic = nullptr, *dsaPrivate = nullptr;
    ASSERT_EQ(generatePair({CKM_DSA_KEY_PAIR_GEN, nullptr, 0},
                           Template()
                               .flag(CKA_TOKEN, false)
                               .bytes(CKA_PRIME, value(params, CKA_PRIME))
                               .bytes(CKA_SUBPRIME, value(params, CKA_SUBPRIME))
                               .bytes(CKA_BASE, value(params, CKA_BASE)),
                           privateTemplate().flag(CKA_EXTRACTABLE, true), &dsaPublic, &dsaPrivate),
              CKR_OK);
    ASSERT_EQ(wrap(aes, {CKM_AES_CBC_PAD, iv.data(), 16}, dsaPrivate, &wrapped), CKR_OK);
    ASSERT_EQ(unwrap(aes, {CKM_AES_CBC_PAD, iv.data(), 16}, wrapped,
                     privateTemplate().ulong(CKA_CLASS, CKO_PRIVATE_KEY).ulong(CKA_KEY_TYPE, CKK_DSA), &back),
              CKR_OK);
    // For a DSA private key CKA_VALUE is the private value, so the round trip must carry it with
    // the domain parameters.
    for (CK_ATTRIBUTE_TYPE type : {CKA_PRIME, CKA_SUBPRIME, CKA_BASE, CKA_VALUE})
        EXPECT_EQ(value(back, type), value(dsaPrivate, type));

    ASSERT_EQ(generate({CKM_DH_PKCS_PARAMETER_GEN, nullptr, 0}, Template().ulong(CKA_PRIME_BITS, 512), &params),
              CKR_OK);
    P11Obj *dhPublic = nullptr, *dhPrivate = nullptr;
    ASSERT_EQ(generatePair({CKM_DH_PKCS_KEY_PAIR_GEN, nullptr, 0},
                           Template()
                               .flag(CKA_TOKEN, false)
                               .bytes(CKA_PRIME, value(params, CKA_PRIME))
                               .bytes(CKA_BASE, value(params, CKA_BASE)),
                           privateTemplate().flag(CKA_EXTRACTABLE, true).ulong(CKA_VALUE_BITS, 160), &dhPublic,
                           &dhPrivate),
              CKR_OK);
    ASSERT_EQ(wrap(aes, {CKM_AES_CBC_PAD, iv.data(), 16}, dhPrivate, &wrapped), CKR_OK);
    ASSERT_EQ(unwrap(aes, {CKM_AES_CBC_PAD, iv.data(), 16}, wrapped,
                     privateTemplate().ulong(CKA_CLASS, CKO_PRIVATE_KEY).ulong(CKA_KEY_TYPE, CKK_DH), &back),
              CKR_OK);
    for (CK_ATTRIBUTE_TYPE type : {CKA_PRIME, CKA_BASE, CKA_VALUE})
        EXPECT_EQ(value(back, type), value(dhPrivate, type));
    // CKA_VALUE_BITS 160 was given at generation and must survive the round trip.
    EXPECT_EQ(ulong(back, CKA_VALUE_BITS), 160u);
}

TEST_F(WrapTest, RsaCarriesSecretKeys)
{
    P11Obj *publicKey = nullptr, *privateKey = nullptr;
    rsaPair(&publicKey, &privateKey);
    const Bytes aesValue = fromHex("00112233445566778899aabbccddeeff");
    P11Obj* aesKey = secretKey(CKK_AES, aesValue);
    Bytes wrapped;
    ASSERT_EQ(wrap(publicKey, {CKM_RSA_PKCS, nullptr, 0}, aesKey, &wrapped), CKR_OK);
    // A 1024-bit modulus gives 128-byte blocks, so PKCS#1 wrapping of the 16-byte key yields
    // exactly 128 bytes.
    EXPECT_EQ(wrapped.size(), 128u);
    P11Obj* back = nullptr;
    ASSERT_EQ(unwrap(privateKey, {CKM_RSA_PKCS, nullptr, 0}, wrapped, secret(CKK_AES), &back), CKR_OK);
    EXPECT_EQ(value(back, CKA_VALUE), aesValue);

    // SHA-1 for the hash, MGF1 with SHA-1, and no label (source data null, length 0); the same
    // parameters are given again to unwrap.
    CK_RSA_PKCS_OAEP_PARAMS oaep{CKM_SHA_1, CKG_MGF1_SHA1, CKZ_DATA_SPECIFIED, nullptr, 0};
    ASSERT_EQ(wrap(publicKey, {CKM_RSA_PKCS_OAEP, &oaep, sizeof oaep}, aesKey, &wrapped), CKR_OK);
    ASSERT_EQ(unwrap(privateKey, {CKM_RSA_PKCS_OAEP, &oaep, sizeof oaep}, wrapped, secret(CKK_AES), &back), CKR_OK);
    EXPECT_EQ(value(back, CKA_VALUE), aesValue);

    // Raw RSA: a 16-byte AES key keeps the block's last 16 bytes.
    ASSERT_EQ(wrap(publicKey, {CKM_RSA_X_509, nullptr, 0}, aesKey, &wrapped), CKR_OK);
    ASSERT_EQ(unwrap(privateKey, {CKM_RSA_X_509, nullptr, 0}, wrapped, secret(CKK_AES), &back), CKR_OK);
    EXPECT_EQ(value(back, CKA_VALUE), aesValue);

    // RSA with a secret wrapping key, and a secret key that cannot leave.
    P11Obj* aes = secretKey(CKK_AES, Bytes(16, 9));
    // An RSA mechanism with an AES wrapping key is refused as a key-type mismatch.
    EXPECT_EQ(wrap(aes, {CKM_RSA_PKCS, nullptr, 0}, aesKey, &wrapped), CKR_WRAPPING_KEY_TYPE_INCONSISTENT);
    P11Obj* kept = secretKey(CKK_AES, Bytes(16, 5), false);
    // kept was made with extractable false, so even a valid RSA public key may not wrap it.
    EXPECT_EQ(wrap(publicKey, {CKM_RSA_PKCS, nullptr, 0}, kept, &wrapped), CKR_KEY_UNEXTRACTABLE);
}

TEST_F(WrapTest, PermissionsAndARunningOperation)
{
    // Encrypt is allowed but wrap and unwrap are not; the second half of the test encrypts with
    // this same key.
    P11Obj* noWrap = create(secret(CKK_AES)
                                .bytes(CKA_VALUE, Bytes(16, 1))
                                .flag(CKA_WRAP, false)
                                .flag(CKA_UNWRAP, false)
                                .flag(CKA_ENCRYPT, true));
    P11Obj* key = secretKey(CKK_AES, Bytes(16, 2));
    Bytes wrapped;
    // Refused even though AES-ECB fits the AES key, because CKA_WRAP is false.
    EXPECT_EQ(wrap(noWrap, {CKM_AES_ECB, nullptr, 0}, key, &wrapped), CKR_KEY_FUNCTION_NOT_PERMITTED);
    // CKA_UNWRAP is false, so the refusal is expected whatever the sixteen zero bytes hold.
    EXPECT_EQ(unwrap(noWrap, {CKM_AES_ECB, nullptr, 0}, Bytes(16, 0), secret(CKK_AES)),
              CKR_KEY_FUNCTION_NOT_PERMITTED);

    // An encryption that the session has going goes on after a wrap in between.
    P11Obj* kek = secretKey(CKK_AES, Bytes(16, 3));
    Bytes iv(16, 4);
    CK_MECHANISM cbc{CKM_AES_CBC, iv.data(), 16};
    // The running encryption uses noWrap, whose sixteen 0x01 bytes are the OpenSSL key in the
    // final check.
    ASSERT_EQ(P11Session_encryptInit(session, &cbc, noWrap), CKR_OK);
    Bytes first(16, 0xAA), out(16);
    CK_ULONG length = 16;
    ASSERT_EQ(P11Session_encryptUpdate(session, first.data(), 16, out.data(), &length), CKR_OK);
    // A wrap on the same session with another key, between the two update calls.
    ASSERT_EQ(wrap(kek, {CKM_AES_ECB, nullptr, 0}, key, &wrapped), CKR_OK);
    Bytes second(16, 0xBB), out2(16);
    length = 16;
    ASSERT_EQ(P11Session_encryptUpdate(session, second.data(), 16, out2.data(), &length), CKR_OK);
    // The two update outputs must equal one CBC pass over both blocks, so the second block still
    // chained from the first block's ciphertext. There is no padding, since the operation is never
    // finished.
    EXPECT_EQ(out + out2, opensslCipher("AES-128-CBC", true, Bytes(16, 1), iv, first + second));
}

} // namespace
