// What a software key is asked before an operation starts: encryption, decryption, wrapping, unwrapping and
// derivation ask the key's permission flag before the mechanism, its parameter and the key's type; signing and
// verifying ask the mechanism and the key first, and do so with recovery too, with the same flags; a derivation
// takes only a base key of its mechanism's class and type.
#include <functional>
#include <map>

#include "KeyMaking.h"

namespace {

using testp11::Bytes;
using testp11::Template;

class KeyPermission : public testp11::KeyMakingFixture {
protected:
    P11Obj* aesKey(bool allowed)
    {
        Template t = secretTemplate().ulong(CKA_CLASS, CKO_SECRET_KEY).ulong(CKA_KEY_TYPE, CKK_AES).bytes(CKA_VALUE, Bytes(16, 7));
        for (CK_ATTRIBUTE_TYPE flag : {CKA_ENCRYPT, CKA_DECRYPT, CKA_WRAP, CKA_UNWRAP, CKA_DERIVE, CKA_SIGN})
            t.flag(flag, allowed);
        return create(t);
    }
    CK_RV wrap(P11Obj* wrapping, CK_MECHANISM mechanism, P11Obj* key)
    {
        CK_ULONG length = 0;
        return P11Obj_wrapKey(wrapping, session, &mechanism, key, nullptr, &length);
    }
    CK_RV unwrap(P11Obj* unwrapping, CK_MECHANISM mechanism)
    {
        Bytes wrapped(16, 1);
        Template templ = generic().ulong(CKA_VALUE_LEN, 16);
        auto attributes = templ.attributes();
        return makeObject([&](P11Obj* obj) {
            return P11Obj_createAndUnwrapKey(unwrapping, &mechanism, attributes.data(), attributes.size(), session,
                                             wrapped.data(), wrapped.size(), obj);
        });
    }
    static Template generic() { return secretTemplate().ulong(CKA_CLASS, CKO_SECRET_KEY).ulong(CKA_KEY_TYPE, CKK_GENERIC_SECRET); }
};

TEST_F(KeyPermission, TheFlagComesFirstForCipheringTransportAndDerivation)
{
    P11Obj* refusing = aesKey(false);
    P11Obj* willing = aesKey(true);
    P11Obj* cargo = aesKey(true);
    ASSERT_NE(refusing, nullptr);
    Bytes shortIv(8, 0), data(16, 1);
    CK_KEY_DERIVATION_STRING_DATA xorData{data.data(), data.size()};
    struct Attempt {
        const char* what;
        CK_MECHANISM mechanism;
        CK_RV withFlag; // the answer to a key that may do the operation
    };
    const Attempt ciphers[] = {
        {"a DES mechanism on an AES key", {CKM_DES_ECB, nullptr, 0}, CKR_KEY_TYPE_INCONSISTENT},
        {"a parameter of the wrong length", {CKM_AES_CBC, shortIv.data(), shortIv.size()}, CKR_MECHANISM_PARAM_INVALID},
        {"an unknown mechanism", {0x80001234UL, nullptr, 0}, CKR_MECHANISM_INVALID},
    };
    for (const Attempt& a : ciphers) {
        SCOPED_TRACE(a.what);
        CK_MECHANISM mechanism = a.mechanism;
        EXPECT_EQ(P11Session_encryptInit(session, &mechanism, refusing), CKR_KEY_FUNCTION_NOT_PERMITTED);
        EXPECT_EQ(P11Session_decryptInit(session, &mechanism, refusing), CKR_KEY_FUNCTION_NOT_PERMITTED);
        EXPECT_EQ(wrap(refusing, a.mechanism, cargo), CKR_KEY_FUNCTION_NOT_PERMITTED);
        // The unwrap flow's template check, which runs before the key is asked, knows no unknown mechanism.
        if (a.withFlag != CKR_MECHANISM_INVALID) {
            EXPECT_EQ(unwrap(refusing, a.mechanism), CKR_KEY_FUNCTION_NOT_PERMITTED);
        }
        EXPECT_EQ(P11Session_encryptInit(session, &mechanism, willing), a.withFlag);
        EXPECT_EQ(P11Session_decryptInit(session, &mechanism, willing), a.withFlag);
    }
    const Attempt derivations[] = {
        {"a mechanism that does not derive", {CKM_AES_ECB, nullptr, 0}, CKR_MECHANISM_INVALID},
        {"a parameter of the wrong length", {CKM_XOR_BASE_AND_DATA, &xorData, sizeof xorData - 1}, CKR_MECHANISM_PARAM_INVALID},
        {"a mechanism for another key type", {CKM_DH_PKCS_DERIVE, data.data(), data.size()}, CKR_KEY_TYPE_INCONSISTENT},
    };
    for (const Attempt& a : derivations) {
        SCOPED_TRACE(a.what);
        EXPECT_EQ(derive(refusing, a.mechanism, generic()), CKR_KEY_FUNCTION_NOT_PERMITTED);
        EXPECT_EQ(derive(willing, a.mechanism, generic()), a.withFlag);
    }

    // Signing asks the mechanism and the key's type first, then CKA_SIGN.
    CK_MECHANISM desMac{CKM_DES_MAC, nullptr, 0}, aesMac{CKM_AES_MAC, nullptr, 0};
    EXPECT_EQ(P11Session_signInit(session, refusing, &desMac), CKR_KEY_TYPE_INCONSISTENT);
    EXPECT_EQ(P11Session_signInit(session, refusing, &aesMac), CKR_KEY_FUNCTION_NOT_PERMITTED);
}

// One row per operation: a key that lacks only the flag the operation asks is refused, and a key that lacks
// only another of the seven flags is not. Recovery asks the flags of signing and verifying.
TEST_F(KeyPermission, EachOperationAsksItsOwnFlagAndNoOther)
{
    const CK_ATTRIBUTE_TYPE flags[] = {CKA_ENCRYPT, CKA_DECRYPT, CKA_SIGN,  CKA_VERIFY,
                                       CKA_WRAP,    CKA_UNWRAP,  CKA_DERIVE};
    const CK_ATTRIBUTE_TYPE publicFlags[] = {CKA_ENCRYPT, CKA_VERIFY, CKA_WRAP, CKA_DERIVE};
    const CK_ATTRIBUTE_TYPE privateFlags[] = {CKA_DECRYPT, CKA_SIGN, CKA_UNWRAP, CKA_DERIVE};
    // An AES key and an RSA pair that lack one flag each, the others set.
    struct Keys {
        P11Obj* aes = nullptr;
        P11Obj* rsaPublic = nullptr;
        P11Obj* rsaPrivate = nullptr;
    };
    std::map<CK_ATTRIBUTE_TYPE, Keys> lacking;
    for (CK_ATTRIBUTE_TYPE off : flags) {
        Template aes = secretTemplate().ulong(CKA_CLASS, CKO_SECRET_KEY).ulong(CKA_KEY_TYPE, CKK_AES);
        aes.bytes(CKA_VALUE, Bytes(16, 7));
        Template publicTempl =
            Template().flag(CKA_TOKEN, false).ulong(CKA_MODULUS_BITS, 1024).bytes(CKA_PUBLIC_EXPONENT, {1, 0, 1});
        Template privateTempl = privateTemplate();
        for (CK_ATTRIBUTE_TYPE flag : flags)
            aes.flag(flag, flag != off);
        for (CK_ATTRIBUTE_TYPE flag : publicFlags)
            publicTempl.flag(flag, flag != off);
        for (CK_ATTRIBUTE_TYPE flag : privateFlags)
            privateTempl.flag(flag, flag != off);
        Keys& keys = lacking[off];
        keys.aes = create(aes);
        ASSERT_NE(keys.aes, nullptr);
        ASSERT_EQ(generatePair({CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0}, publicTempl, privateTempl, &keys.rsaPublic,
                               &keys.rsaPrivate),
                  CKR_OK);
    }
    P11Obj* cargo = aesKey(true);
    Bytes data(16, 1);
    CK_KEY_DERIVATION_STRING_DATA xorData{data.data(), data.size()};
    const CK_MECHANISM aesEcb{CKM_AES_ECB, nullptr, 0}, aesMac{CKM_AES_MAC, nullptr, 0},
        rawRsa{CKM_RSA_X_509, nullptr, 0}, xorMechanism{CKM_XOR_BASE_AND_DATA, &xorData, sizeof xorData};
    // Each Init on a session of its own, as the operation it starts stays active.
    struct Operation {
        const char* name;
        CK_ATTRIBUTE_TYPE flag;
        std::function<CK_RV(const Keys&)> attempt;
    };
    const Operation operations[] = {
        {"encryption", CKA_ENCRYPT,
         [&](const Keys& k) { CK_MECHANISM m = aesEcb; return P11Session_encryptInit(open(), &m, k.aes); }},
        {"decryption", CKA_DECRYPT,
         [&](const Keys& k) { CK_MECHANISM m = aesEcb; return P11Session_decryptInit(open(), &m, k.aes); }},
        {"signing", CKA_SIGN,
         [&](const Keys& k) { CK_MECHANISM m = aesMac; return P11Session_signInit(open(), k.aes, &m); }},
        {"verifying", CKA_VERIFY,
         [&](const Keys& k) { CK_MECHANISM m = aesMac; return P11Session_verifyInit(open(), k.aes, &m); }},
        {"wrapping", CKA_WRAP, [&](const Keys& k) { return wrap(k.aes, aesEcb, cargo); }},
        {"unwrapping", CKA_UNWRAP, [&](const Keys& k) { return unwrap(k.aes, aesEcb); }},
        {"derivation", CKA_DERIVE, [&](const Keys& k) { return derive(k.aes, xorMechanism, generic()); }},
        {"signing with recovery", CKA_SIGN,
         [&](const Keys& k) {
             CK_MECHANISM m = rawRsa;
             return P11Session_signRecoverInit(open(), k.rsaPrivate, &m);
         }},
        {"verifying with recovery", CKA_VERIFY,
         [&](const Keys& k) {
             CK_MECHANISM m = rawRsa;
             return P11Session_verifyRecoverInit(open(), k.rsaPublic, &m);
         }},
    };
    for (const Operation& operation : operations) {
        for (CK_ATTRIBUTE_TYPE off : flags) {
            SCOPED_TRACE(::testing::Message() << operation.name << ", the key lacks attribute 0x" << std::hex << off);
            const CK_RV expected = off == operation.flag ? CKR_KEY_FUNCTION_NOT_PERMITTED : CKR_OK;
            EXPECT_EQ(operation.attempt(lacking[off]), expected);
        }
    }
}

// Signing and verifying with recovery give what signing and verifying give with the same mechanisms: they ask
// CKA_SIGN and CKA_VERIFY, whatever CKA_SIGN_RECOVER and CKA_VERIFY_RECOVER say.
TEST_F(KeyPermission, RecoveryAsksTheSigningAndVerifyingFlags)
{
    for (bool sign : {true, false}) {
        SCOPED_TRACE(sign ? "may sign, not recover" : "may recover, not sign");
        P11Obj *publicKey = nullptr, *privateKey = nullptr;
        ASSERT_EQ(generatePair({CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0},
                               Template()
                                   .flag(CKA_TOKEN, false)
                                   .ulong(CKA_MODULUS_BITS, 1024)
                                   .bytes(CKA_PUBLIC_EXPONENT, {1, 0, 1})
                                   .flag(CKA_VERIFY, sign)
                                   .flag(CKA_VERIFY_RECOVER, !sign),
                               privateTemplate().flag(CKA_SIGN, sign).flag(CKA_SIGN_RECOVER, !sign), &publicKey,
                               &privateKey),
                  CKR_OK);
        CK_MECHANISM raw{CKM_RSA_X_509, nullptr, 0};
        if (!sign) {
            EXPECT_EQ(P11Session_signRecoverInit(session, privateKey, &raw), CKR_KEY_FUNCTION_NOT_PERMITTED);
            EXPECT_EQ(P11Session_verifyRecoverInit(session, publicKey, &raw), CKR_KEY_FUNCTION_NOT_PERMITTED);
            continue;
        }
        Bytes in(128, 0), out(128);
        in[127] = 5;
        CK_ULONG length = out.size();
        ASSERT_EQ(P11Session_signRecoverInit(session, privateKey, &raw), CKR_OK);
        EXPECT_EQ(P11Session_signRecover(session, in.data(), in.size(), out.data(), &length), CKR_OK);
        in[127] = 0;
        length = in.size();
        ASSERT_EQ(P11Session_verifyRecoverInit(session, publicKey, &raw), CKR_OK);
        EXPECT_EQ(P11Session_verifyRecover(session, out.data(), out.size(), in.data(), &length), CKR_OK);
        EXPECT_EQ(in[127], 5);
    }
}

// XOR and the SSL 3.0 derivations hand the base key's value, or bytes of it, on: a private key's value would be
// its private value. The agreements take a private key of their own type.
TEST_F(KeyPermission, DerivationTakesABaseKeyOfItsClassAndType)
{
    P11Obj* params = nullptr;
    ASSERT_EQ(generate({CKM_DH_PKCS_PARAMETER_GEN, nullptr, 0}, Template().ulong(CKA_PRIME_BITS, 512), &params), CKR_OK);
    const Bytes p = value(params, CKA_PRIME), g = value(params, CKA_BASE);
    P11Obj *publicKey = nullptr, *privateKey = nullptr;
    ASSERT_EQ(generatePair({CKM_DH_PKCS_KEY_PAIR_GEN, nullptr, 0},
                           Template().flag(CKA_TOKEN, false).bytes(CKA_PRIME, p).bytes(CKA_BASE, g).flag(CKA_DERIVE, true),
                           privateTemplate().flag(CKA_DERIVE, true), &publicKey, &privateKey),
              CKR_OK);
    Bytes x = value(privateKey, CKA_VALUE), y = value(publicKey, CKA_VALUE);
    Bytes zeros(x.size(), 0);
    CK_KEY_DERIVATION_STRING_DATA sameLength{zeros.data(), zeros.size()};
    Bytes random(32, 9);
    CK_VERSION version{};
    CK_SSL3_MASTER_KEY_DERIVE_PARAMS master{{random.data(), random.size(), random.data(), random.size()}, &version};
    const CK_MECHANISM xorMechanism{CKM_XOR_BASE_AND_DATA, &sameLength, sizeof sameLength},
        masterMechanism{CKM_SSL3_MASTER_KEY_DERIVE, &master, sizeof master},
        agreement{CKM_DH_PKCS_DERIVE, y.data(), y.size()};
    EXPECT_EQ(derive(privateKey, xorMechanism, generic()), CKR_KEY_TYPE_INCONSISTENT) << "XOR with a private key";
    EXPECT_EQ(derive(privateKey, masterMechanism, generic()), CKR_KEY_TYPE_INCONSISTENT) << "SSL 3.0 with a private key";
    EXPECT_EQ(derive(publicKey, agreement, generic().ulong(CKA_VALUE_LEN, 16)), CKR_KEY_TYPE_INCONSISTENT)
        << "an agreement with a public key";
    EXPECT_EQ(version.major, 0) << "no byte of the private value handed out";
    EXPECT_EQ(derive(privateKey, agreement, generic().ulong(CKA_VALUE_LEN, 16)), CKR_OK);

    // A secret key of any type XORs; SSL 3.0 takes a generic secret only.
    P11Obj* aes = aesKey(true);
    Bytes sixteen(16, 0xF0);
    CK_KEY_DERIVATION_STRING_DATA xorAes{sixteen.data(), sixteen.size()};
    EXPECT_EQ(derive(aes, {CKM_XOR_BASE_AND_DATA, &xorAes, sizeof xorAes}, generic()), CKR_OK);
    EXPECT_EQ(derive(aes, masterMechanism, generic()), CKR_KEY_TYPE_INCONSISTENT);
}

} // namespace
