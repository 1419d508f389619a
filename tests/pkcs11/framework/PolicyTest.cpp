// The attribute and template policy: which templates each operation accepts, what completion gives each
// class, the RSA Chinese-remainder completion against OpenSSL, and how derived keys inherit.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AttributeTemplate.h"
#include "TokenFixture.h"
#include "pkcs11/framework/P11TemplatePolicy.h"

namespace {

using testp11::TokenFixture;
using Bytes = std::vector<CK_BYTE>;

using testp11::Template;

Bytes ulongBytes(CK_ULONG v) { return Template::asBytes(&v, sizeof v); }

Template secretKey(CK_KEY_TYPE keyType, Bytes value)
{
    // Class, key type and value are the least a secret key needs here; callers chain further
    // attributes onto the returned template, as the policy rows do to provoke one refusal each.
    return std::move(Template().ulong(CKA_CLASS, CKO_SECRET_KEY).ulong(CKA_KEY_TYPE, keyType).bytes(CKA_VALUE, std::move(value)));
}

// Every byte of odd parity: the DES key rule.
Bytes oddParityKey(std::size_t length)
{
    // Byte i starts as i << 1, so its low bit is free to set the parity: for i = 1, 0b10 already
    // has one set bit and stays 2; for i = 3, 0b110 has two and becomes 7. Lengths above 128 would
    // wrap i << 1 and repeat bytes.
    Bytes key(length);
    for (std::size_t i = 0; i < length; ++i)
        key[i] = static_cast<CK_BYTE>(Parity(static_cast<CK_BYTE>(i << 1)) ? i << 1 : (i << 1) | 1);
    return key;
}

// Every test here starts with one open session logged in as the user, so private objects can be
// made and read.
class PolicyTest : public TokenFixture {
protected:
    void SetUp() override
    {
        TokenFixture::SetUp();
        session = open();
        // Private keys are private objects by default: they need a logged-in session.
        CK_UTF8CHAR pin[] = "1234";
        // The length 4 counts the PIN's characters without the terminating NUL of the array.
        ASSERT_EQ(P11Session_login(session, CKU_USER, pin, 4), CKR_OK);
    }

    // The create flow as C_CreateObject runs it; the new object is destroyed on failure.
    CK_RV create(Template templ, P11Obj** made = nullptr)
    {
        // templ is held by value, so whatever attributes() refers to stays alive until the create
        // call below returns.
        auto attributes = templ.attributes();
        P11Obj* obj = nullptr;
        // EXPECT rather than ASSERT: googletest's ASSERT macros only compile in functions
        // returning void, and this one returns CK_RV.
        EXPECT_EQ(P11Obj_SW_construct(&obj), CKR_OK);
        const CK_RV rv = P11Obj_createObject(obj, attributes.data(), attributes.size(), session);
        if (rv != CKR_OK)
            P11Obj_destruct(&obj);
        if (made != nullptr)
            *made = obj;
        return rv;
    }

    // Any status other than CKR_OK is recorded as a failed expectation, so a caller only has to
    // check the returned object for null.
    P11Obj* created(Template templ)
    {
        P11Obj* obj = nullptr;
        EXPECT_EQ(create(std::move(templ), &obj), CKR_OK);
        return obj;
    }

    // Returns the stored value bytes, or the single byte 0xEE when the attribute is absent or
    // cannot be looked up. A stored one-byte value 0xEE would look the same, so expectations must
    // differ from it.
    Bytes read(P11Obj* obj, CK_ATTRIBUTE_TYPE type)
    {
        CK_ATTRIBUTE* stored = nullptr;
        if (P11Obj_peekAttribute(obj, type, &stored) != CKR_OK || stored == nullptr)
            return {0xEE}; // marks "absent"
        return Template::asBytes(stored->pValue, stored->ulValueLen);
    }

    P11Session* session = nullptr;
};

// Selects which check a policy row runs: the full create flow, a set on an existing object, or one
// of the template checks for copy, generate, derive and unwrap.
enum class Op { Create, Set, Copy, Generate, Derive, Unwrap };

// One table row: a label for the failure trace, the operation, its template and the one return
// code the operation must give.
struct PolicyRow {
    const char* what;
    Op op;
    // Left as 0 in create, set and copy rows, where the loop builds the mechanism but never passes
    // it.
    CK_MECHANISM_TYPE mechanism; // for generate, derive and unwrap
    Template templ;
    CK_RV expected;
};

TEST_F(PolicyTest, TemplatesAgainstOperations)
{
    const Bytes aes16(16, 0x11);
    // Row order within each group does not matter, since every row runs on its own. Some rows pin
    // an order of checks inside one call: the generation row with a wrong key type, a wrong class
    // and no CKA_VALUE_LEN must answer CKR_TEMPLATE_INCOMPLETE, so the missing length is found
    // before either inconsistency. DES3 generation needs no length because the mechanism fixes it.
    const std::vector<PolicyRow> rows = {
        {"attribute without a row for the kind", Op::Create, 0, secretKey(CKK_AES, aes16).ulong(CKA_MODULUS_BITS, 1024), CKR_ATTRIBUTE_TYPE_INVALID},
        {"CKA_VALUE_LEN on an RSA key", Op::Create, 0, Template().ulong(CKA_CLASS, CKO_PUBLIC_KEY).ulong(CKA_KEY_TYPE, CKK_RSA).ulong(CKA_VALUE_LEN, 4), CKR_ATTRIBUTE_TYPE_INVALID},
        {"CKA_LOCAL on a data object", Op::Create, 0, Template().ulong(CKA_CLASS, CKO_DATA).flag(CKA_LOCAL, true), CKR_ATTRIBUTE_TYPE_INVALID},
        {"CKA_LOCAL on a key", Op::Create, 0, secretKey(CKK_AES, aes16).flag(CKA_LOCAL, true), CKR_ATTRIBUTE_READ_ONLY},
        {"CKA_ALWAYS_SENSITIVE given", Op::Create, 0, secretKey(CKK_AES, aes16).flag(CKA_ALWAYS_SENSITIVE, true), CKR_ATTRIBUTE_READ_ONLY},
        {"CKA_NEVER_EXTRACTABLE given", Op::Create, 0, secretKey(CKK_AES, aes16).flag(CKA_NEVER_EXTRACTABLE, true), CKR_ATTRIBUTE_READ_ONLY},
        {"DES2 key of odd parity", Op::Create, 0, secretKey(CKK_DES2, oddParityKey(16)), CKR_OK},
        {"DES2 key with an even byte", Op::Create, 0, secretKey(CKK_DES2, [] { Bytes k = oddParityKey(16); k[3] ^= 1; return k; }()), CKR_ATTRIBUTE_VALUE_INVALID},
        {"DES2 key of 15 bytes", Op::Create, 0, secretKey(CKK_DES2, oddParityKey(15)), CKR_ATTRIBUTE_VALUE_INVALID},
        {"CKK_RC5", Op::Create, 0, secretKey(CKK_RC5, aes16), CKR_ATTRIBUTE_VALUE_INVALID},
        {"class CKO_HW_FEATURE", Op::Create, 0, Template().ulong(CKA_CLASS, CKO_HW_FEATURE), CKR_ATTRIBUTE_VALUE_INVALID},
        {"no class", Op::Create, 0, Template().text(CKA_LABEL, "x"), CKR_TEMPLATE_INCOMPLETE},
        {"certificate not X.509", Op::Create, 0, Template().ulong(CKA_CLASS, CKO_CERTIFICATE).ulong(CKA_CERTIFICATE_TYPE, CKC_X_509_ATTR_CERT), CKR_TEMPLATE_INCONSISTENT},
        {"certificate without subject", Op::Create, 0, Template().ulong(CKA_CLASS, CKO_CERTIFICATE).ulong(CKA_CERTIFICATE_TYPE, CKC_X_509).bytes(CKA_VALUE, {1}), CKR_TEMPLATE_INCOMPLETE},
        {"boolean of length 4, first byte 1", Op::Create, 0, secretKey(CKK_AES, aes16).bytes(CKA_ENCRYPT, {1, 0, 0, 0, 0, 0, 0, 0}), CKR_OK},
        {"boolean of first byte 2", Op::Create, 0, secretKey(CKK_AES, aes16).bytes(CKA_ENCRYPT, {2}), CKR_ATTRIBUTE_VALUE_INVALID},
        {"key type not of the class", Op::Create, 0, Template().ulong(CKA_CLASS, CKO_SECRET_KEY).ulong(CKA_KEY_TYPE, CKK_RSA), CKR_TEMPLATE_INCONSISTENT},
        {"domain parameters with CKA_PRIME_BITS", Op::Create, 0, Template().ulong(CKA_CLASS, CKO_DOMAIN_PARAMETERS).ulong(CKA_KEY_TYPE, CKK_DH).bytes(CKA_PRIME, {23}).bytes(CKA_BASE, {4}).ulong(CKA_PRIME_BITS, 512), CKR_ATTRIBUTE_READ_ONLY},
        {"domain parameters without CKA_PRIME_BITS", Op::Create, 0, Template().ulong(CKA_CLASS, CKO_DOMAIN_PARAMETERS).ulong(CKA_KEY_TYPE, CKK_DH).bytes(CKA_PRIME, {23}).bytes(CKA_BASE, {4}), CKR_TEMPLATE_INCOMPLETE},
        {"EC private key with CKA_EC_POINT", Op::Create, 0, Template().ulong(CKA_CLASS, CKO_PRIVATE_KEY).ulong(CKA_KEY_TYPE, CKK_EC).bytes(CKA_EC_PARAMS, {6}).bytes(CKA_VALUE, {1}).bytes(CKA_EC_POINT, {4}), CKR_ATTRIBUTE_TYPE_INVALID},
        {"EC private key without CKA_EC_POINT", Op::Create, 0, Template().ulong(CKA_CLASS, CKO_PRIVATE_KEY).ulong(CKA_KEY_TYPE, CKK_EC).bytes(CKA_EC_PARAMS, {6}).bytes(CKA_VALUE, {1}), CKR_TEMPLATE_INCOMPLETE},

        {"set CKA_CLASS", Op::Set, 0, Template().ulong(CKA_CLASS, CKO_SECRET_KEY), CKR_ATTRIBUTE_READ_ONLY},
        {"set CKA_LABEL", Op::Set, 0, Template().text(CKA_LABEL, "renamed"), CKR_OK},
        {"set CKA_SENSITIVE FALSE", Op::Set, 0, Template().flag(CKA_SENSITIVE, false), CKR_ATTRIBUTE_READ_ONLY},
        {"set CKA_SENSITIVE TRUE", Op::Set, 0, Template().flag(CKA_SENSITIVE, true), CKR_OK},
        {"set CKA_EXTRACTABLE TRUE", Op::Set, 0, Template().flag(CKA_EXTRACTABLE, true), CKR_ATTRIBUTE_READ_ONLY},
        {"set CKA_VALUE of a key", Op::Set, 0, Template().bytes(CKA_VALUE, aes16), CKR_ATTRIBUTE_READ_ONLY},
        {"copy with CKA_CLASS", Op::Copy, 0, Template().ulong(CKA_CLASS, CKO_SECRET_KEY), CKR_ATTRIBUTE_READ_ONLY},
        {"copy with CKA_LABEL", Op::Copy, 0, Template().text(CKA_LABEL, "copy"), CKR_OK},

        {"AES generation with CKA_VALUE_LEN 24", Op::Generate, CKM_AES_KEY_GEN, Template().ulong(CKA_VALUE_LEN, 24), CKR_OK},
        {"AES generation with CKA_VALUE_LEN 20", Op::Generate, CKM_AES_KEY_GEN, Template().ulong(CKA_VALUE_LEN, 20), CKR_ATTRIBUTE_VALUE_INVALID},
        {"RC4 generation of 256 bytes", Op::Generate, CKM_RC4_KEY_GEN, Template().ulong(CKA_VALUE_LEN, 256), CKR_OK},
        {"RC4 generation of 257 bytes", Op::Generate, CKM_RC4_KEY_GEN, Template().ulong(CKA_VALUE_LEN, 257), CKR_ATTRIBUTE_VALUE_INVALID},
        {"RC2 generation of 128 bytes", Op::Generate, CKM_RC2_KEY_GEN, Template().ulong(CKA_VALUE_LEN, 128), CKR_OK},
        {"RC2 generation of 129 bytes", Op::Generate, CKM_RC2_KEY_GEN, Template().ulong(CKA_VALUE_LEN, 129), CKR_ATTRIBUTE_VALUE_INVALID},
        {"RC5 generation", Op::Generate, CKM_RC5_KEY_GEN, Template(), CKR_MECHANISM_INVALID},
        {"AES generation without CKA_VALUE_LEN", Op::Generate, CKM_AES_KEY_GEN, Template(), CKR_TEMPLATE_INCOMPLETE},
        {"DES3 generation without CKA_VALUE_LEN", Op::Generate, CKM_DES3_KEY_GEN, Template(), CKR_OK},
        {"AES generation of a DES key type", Op::Generate, CKM_AES_KEY_GEN, Template().ulong(CKA_VALUE_LEN, 16).ulong(CKA_KEY_TYPE, CKK_DES), CKR_TEMPLATE_INCONSISTENT},
        {"AES generation of a public key", Op::Generate, CKM_AES_KEY_GEN, Template().ulong(CKA_VALUE_LEN, 16).ulong(CKA_CLASS, CKO_PUBLIC_KEY), CKR_TEMPLATE_INCONSISTENT},
        {"AES generation: missing length reported first", Op::Generate, CKM_AES_KEY_GEN, Template().ulong(CKA_KEY_TYPE, CKK_DES).ulong(CKA_CLASS, CKO_PUBLIC_KEY), CKR_TEMPLATE_INCOMPLETE},
        {"generation of CKA_LOCAL", Op::Generate, CKM_DES3_KEY_GEN, Template().flag(CKA_LOCAL, true), CKR_ATTRIBUTE_READ_ONLY},

        {"derive: value length disagrees with the value", Op::Derive, CKM_XOR_BASE_AND_DATA, Template().bytes(CKA_VALUE, aes16).ulong(CKA_VALUE_LEN, 24), CKR_TEMPLATE_INCONSISTENT},
        {"derive without a key type", Op::Derive, CKM_SHA256_KEY_DERIVATION, Template(), CKR_TEMPLATE_INCOMPLETE},
        {"derive a generic secret by XOR", Op::Derive, CKM_XOR_BASE_AND_DATA, Template(), CKR_OK},
        {"unwrap an RSA key by RSA", Op::Unwrap, CKM_RSA_PKCS, Template().ulong(CKA_KEY_TYPE, CKK_RSA), CKR_TEMPLATE_INCONSISTENT},
        {"unwrap an RSA private key by AES", Op::Unwrap, CKM_AES_CBC_PAD, Template().ulong(CKA_CLASS, CKO_PRIVATE_KEY).ulong(CKA_KEY_TYPE, CKK_RSA), CKR_OK},
        {"unwrap an EC key by AES", Op::Unwrap, CKM_AES_CBC_PAD, Template().ulong(CKA_KEY_TYPE, CKK_EC), CKR_TEMPLATE_INCONSISTENT},
        {"unwrap without a key type", Op::Unwrap, CKM_AES_CBC_PAD, Template(), CKR_TEMPLATE_INCOMPLETE},
        {"unwrap by an unknown mechanism", Op::Unwrap, CKM_SHA256, Template().ulong(CKA_KEY_TYPE, CKK_AES), CKR_MECHANISM_INVALID},
    };
    // For set and copy rows the existing key is sensitive and unextractable, so "set CKA_SENSITIVE
    // FALSE" and "set CKA_EXTRACTABLE TRUE" test the one-way rules: sensitivity can only be turned
    // on, extractability only off.
    for (PolicyRow row : rows) {
        SCOPED_TRACE(row.what);
        auto attributes = row.templ.attributes();
        CK_MECHANISM mechanism{row.mechanism, nullptr, 0};
        P11Obj* existing = nullptr;
        if (row.op == Op::Set || row.op == Op::Copy)
            existing = created(secretKey(CKK_AES, aes16).flag(CKA_SENSITIVE, true).flag(CKA_EXTRACTABLE, false));
        // Starts from an error code so a row whose operation reached no case could not pass as
        // CKR_OK.
        CK_RV rv = CKR_GENERAL_ERROR;
        switch (row.op) {
        // The create row passes the template itself, because create() takes the attribute array
        // from it.
        case Op::Create: rv = create(row.templ); break;
        case Op::Set: rv = P11Obj_setAttributeValues(existing, attributes.data(), attributes.size()); break;
        // Checks the template against the existing object in copy mode without making a copy, so a
        // refusal leaves no new object behind.
        case Op::Copy: rv = CheckTemplate(existing, attributes.data(), attributes.size(), P11_TEMPLATE_COPY); break;
        case Op::Generate: rv = CheckTemplateGenerate(attributes.data(), attributes.size(), &mechanism); break;
        // Derivation is checked by mechanism type alone; generation and unwrap receive the whole
        // CK_MECHANISM built above.
        case Op::Derive: rv = CheckTemplateDerive(attributes.data(), attributes.size(), row.mechanism); break;
        case Op::Unwrap: rv = CheckTemplateUnwrap(attributes.data(), attributes.size(), &mechanism); break;
        }
        EXPECT_EQ(rv, row.expected);
    }
}

// Two refusals from different checks: an unsupported class, and an AES key with no value.
// Afterwards a search in the session must still find no object at all.
TEST_F(PolicyTest, RefusedCreationAddsNothing)
{
    EXPECT_EQ(create(Template().ulong(CKA_CLASS, CKO_HW_FEATURE)), CKR_ATTRIBUTE_VALUE_INVALID);
    EXPECT_EQ(create(Template().ulong(CKA_CLASS, CKO_SECRET_KEY).ulong(CKA_KEY_TYPE, CKK_AES)), CKR_TEMPLATE_INCOMPLETE);
    EXPECT_TRUE(find(session).empty());
}

// The completed attribute set of each class: the caller's values kept, every default and dependent value.
TEST_F(PolicyTest, CompletionGivesEachClassItsDefaults)
{
    // F and T are the one-byte booleans, Z a single zero byte, E an empty value, D eight zero
    // bytes (the size of a CK_DATE), and U a CK_ULONG zero.
    const Bytes F{0}, T{1}, Z{0}, E{}, D(8, 0), U = ulongBytes(0);
    // The map holds every attribute the finished object must have. Comparing whole maps fails on a
    // missing default and on an unexpected extra attribute alike.
    struct Expected {
        const char* what;
        Template templ;
        std::map<CK_ATTRIBUTE_TYPE, Bytes> attributes;
    };
    // Derived values in the table: a 256-byte modulus gives CKA_MODULUS_BITS 2048, a 32-byte AES
    // value gives CKA_VALUE_LEN 32, and the 128-byte DH value gives CKA_VALUE_BITS 128 × 8 = 1024
    // even though its top byte 0x03 has only two significant bits. So the count follows the byte
    // length. Private keys default to private and not modifiable, and an imported key is never
    // ALWAYS_SENSITIVE, even when created sensitive.
    const std::vector<Expected> classes = {
        {"data", Template().ulong(CKA_CLASS, CKO_DATA).text(CKA_LABEL, "d"),
         {{CKA_CLASS, ulongBytes(CKO_DATA)}, {CKA_TOKEN, F}, {CKA_PRIVATE, F}, {CKA_MODIFIABLE, T}, {CKA_LABEL, {'d'}},
          {CKA_APPLICATION, Z}, {CKA_OBJECT_ID, E}, {CKA_VALUE, E}, {CKA_ALWAYS_SENSITIVE, F}, {CKA_NEVER_EXTRACTABLE, F}}},
        {"certificate", Template().ulong(CKA_CLASS, CKO_CERTIFICATE).ulong(CKA_CERTIFICATE_TYPE, CKC_X_509).bytes(CKA_SUBJECT, {0x30}).bytes(CKA_VALUE, {0x30, 0}),
         {{CKA_CLASS, ulongBytes(CKO_CERTIFICATE)}, {CKA_CERTIFICATE_TYPE, ulongBytes(CKC_X_509)}, {CKA_SUBJECT, {0x30}},
          {CKA_VALUE, {0x30, 0}}, {CKA_START_DATE, D}, {CKA_END_DATE, D}, {CKA_CERTIFICATE_CATEGORY, U}, {CKA_TOKEN, F},
          {CKA_PRIVATE, F}, {CKA_MODIFIABLE, T}, {CKA_LABEL, Z}, {CKA_URL, Z}, {CKA_ID, E}, {CKA_ISSUER, E},
          {CKA_HASH_OF_SUBJECT_PUBLIC_KEY, E}, {CKA_HASH_OF_ISSUER_PUBLIC_KEY, E}, {CKA_JAVA_MIDP_SECURITY_DOMAIN, U},
          {CKA_SERIAL_NUMBER, E}, {CKA_ALWAYS_SENSITIVE, F}, {CKA_NEVER_EXTRACTABLE, F}}},
        {"RSA public key", Template().ulong(CKA_CLASS, CKO_PUBLIC_KEY).ulong(CKA_KEY_TYPE, CKK_RSA).bytes(CKA_MODULUS, Bytes(256, 0xC5)).bytes(CKA_PUBLIC_EXPONENT, {1, 0, 1}),
         {{CKA_CLASS, ulongBytes(CKO_PUBLIC_KEY)}, {CKA_KEY_TYPE, ulongBytes(CKK_RSA)}, {CKA_MODULUS, Bytes(256, 0xC5)},
          {CKA_PUBLIC_EXPONENT, {1, 0, 1}}, {CKA_MODULUS_BITS, ulongBytes(2048)}, {CKA_TOKEN, F}, {CKA_PRIVATE, F},
          {CKA_MODIFIABLE, T}, {CKA_LABEL, Z}, {CKA_ID, E}, {CKA_START_DATE, D}, {CKA_END_DATE, D}, {CKA_DERIVE, F},
          {CKA_LOCAL, F}, {CKA_SUBJECT, E}, {CKA_ENCRYPT, T}, {CKA_VERIFY, T}, {CKA_VERIFY_RECOVER, T}, {CKA_WRAP, T},
          {CKA_ALWAYS_SENSITIVE, F}, {CKA_NEVER_EXTRACTABLE, F}}},
        {"AES secret key", secretKey(CKK_AES, Bytes(32, 7)).flag(CKA_SENSITIVE, true),
         {{CKA_CLASS, ulongBytes(CKO_SECRET_KEY)}, {CKA_KEY_TYPE, ulongBytes(CKK_AES)}, {CKA_VALUE, Bytes(32, 7)},
          {CKA_VALUE_LEN, ulongBytes(32)}, {CKA_SENSITIVE, T}, {CKA_TOKEN, F}, {CKA_PRIVATE, F}, {CKA_MODIFIABLE, T},
          {CKA_LABEL, Z}, {CKA_ID, E}, {CKA_START_DATE, D}, {CKA_END_DATE, D}, {CKA_DERIVE, F}, {CKA_LOCAL, F},
          {CKA_ENCRYPT, T}, {CKA_DECRYPT, T}, {CKA_SIGN, T}, {CKA_VERIFY, T}, {CKA_WRAP, T}, {CKA_UNWRAP, T},
          {CKA_EXTRACTABLE, T}, {CKA_ALWAYS_SENSITIVE, F}, {CKA_NEVER_EXTRACTABLE, F}}},
        {"DH private key", Template().ulong(CKA_CLASS, CKO_PRIVATE_KEY).ulong(CKA_KEY_TYPE, CKK_DH).bytes(CKA_PRIME, {23}).bytes(CKA_BASE, {4}).bytes(CKA_VALUE, Bytes(128, 3)),
         {{CKA_CLASS, ulongBytes(CKO_PRIVATE_KEY)}, {CKA_KEY_TYPE, ulongBytes(CKK_DH)}, {CKA_PRIME, {23}}, {CKA_BASE, {4}},
          {CKA_VALUE, Bytes(128, 3)}, {CKA_VALUE_BITS, ulongBytes(1024)}, {CKA_TOKEN, F}, {CKA_PRIVATE, T},
          {CKA_MODIFIABLE, F}, {CKA_LABEL, Z}, {CKA_ID, E}, {CKA_START_DATE, D}, {CKA_END_DATE, D}, {CKA_DERIVE, F},
          {CKA_LOCAL, F}, {CKA_SUBJECT, E}, {CKA_SENSITIVE, F}, {CKA_SECONDARY_AUTH, F}, {CKA_AUTH_PIN_FLAGS, U},
          {CKA_DECRYPT, T}, {CKA_SIGN, T}, {CKA_SIGN_RECOVER, T}, {CKA_UNWRAP, T}, {CKA_EXTRACTABLE, T},
          {CKA_ALWAYS_SENSITIVE, F}, {CKA_NEVER_EXTRACTABLE, F}}},
    };
    for (const Expected& expected : classes) {
        SCOPED_TRACE(expected.what);
        P11Obj* obj = created(expected.templ);
        ASSERT_NE(obj, nullptr);
        std::map<CK_ATTRIBUTE_TYPE, Bytes> actual;
        // The cursor advances with each call; the loop ends on a non-OK status or a null
        // attribute, which marks the end of the object's attributes.
        CK_ULONG cursor = 0;
        CK_ATTRIBUTE* attribute = nullptr;
        while (P11Obj_enumAttributes(obj, &cursor, &attribute) == CKR_OK && attribute != nullptr)
            actual[attribute->type] = Template::asBytes(attribute->pValue, attribute->ulValueLen);
        EXPECT_EQ(actual, expected.attributes);
    }
}

// Only the DH private key's defaults are in play here: CKA_MODIFIABLE completes to FALSE, so even
// a label change is refused.
TEST_F(PolicyTest, PrivateKeysAreNotModifiableByDefault)
{
    P11Obj* key = created(Template().ulong(CKA_CLASS, CKO_PRIVATE_KEY).ulong(CKA_KEY_TYPE, CKK_DH).bytes(CKA_PRIME, {23}).bytes(CKA_BASE, {4}).bytes(CKA_VALUE, {9}));
    char label[] = "new";
    // The length 3 leaves out the array's NUL, so only the three characters would be stored.
    CK_ATTRIBUTE rename{CKA_LABEL, label, 3};
    EXPECT_EQ(P11Obj_setAttributeValues(key, &rename, 1), CKR_ATTRIBUTE_READ_ONLY);
}

TEST_F(PolicyTest, SecretComponentsOfSensitiveOrUnextractableKeysAreNeverRead)
{
    struct Case {
        const char* what;
        bool sensitive, extractable, readable;
    };
    for (const Case& c : {Case{"plain", false, true, true}, Case{"sensitive", true, true, false},
                          Case{"unextractable", false, false, false}}) {
        SCOPED_TRACE(c.what);
        P11Obj* key = created(secretKey(CKK_AES, Bytes(16, 0x5A)).flag(CKA_SENSITIVE, c.sensitive).flag(CKA_EXTRACTABLE, c.extractable).text(CKA_LABEL, "k"));
        // The label buffer has four bytes; the one-character label "k" fills one of them.
        CK_BYTE value[16], label[4];
        CK_ATTRIBUTE templ[] = {{CKA_VALUE, value, sizeof value}, {CKA_LABEL, label, sizeof label}};
        // The call reports CKR_ATTRIBUTE_SENSITIVE for the whole template, yet it still handles
        // every entry, as the label's length check below shows.
        EXPECT_EQ(P11Obj_getAttributeValues(key, templ, 2), c.readable ? CKR_OK : CKR_ATTRIBUTE_SENSITIVE);
        // A refused entry reports CK_UNAVAILABLE_INFORMATION as its length, and nothing of the
        // value is copied.
        EXPECT_EQ(templ[0].ulValueLen, c.readable ? 16 : CK_UNAVAILABLE_INFORMATION);
        EXPECT_EQ(templ[1].ulValueLen, 1u) << "the label is read in the same call";
    }
}

// ---- RSA Chinese-remainder completion, against OpenSSL's key generation -------------------------------------

struct OpenSslRsaKey {
    // Each component as OpenSSL's minimal big-endian bytes, with no leading zero bytes, so it can
    // be compared byte for byte with what the token stores.
    Bytes n, e, d, p, q, dP, dQ, qInv;
};

// Fetches one named RSA parameter from the key as a BIGNUM and returns it through BN_bn2bin, whose
// output length is exactly BN_num_bytes.
Bytes bigEndian(const EVP_PKEY* key, const char* name)
{
    BIGNUM* bn = nullptr;
    EXPECT_EQ(EVP_PKEY_get_bn_param(key, name, &bn), 1) << name;
    Bytes out(BN_num_bytes(bn));
    BN_bn2bin(bn, out.data());
    BN_free(bn);
    return out;
}

// EVP_RSA_gen uses OpenSSL's default public exponent; the unique_ptr frees the key once the
// components are copied out.
OpenSslRsaKey generateRsa(unsigned bits)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(bits), EVP_PKEY_free);
    EXPECT_NE(key, nullptr);
    const EVP_PKEY* k = key.get();
    // FACTOR1 and FACTOR2 are p and q, EXPONENT1 and EXPONENT2 are d mod (p − 1) and d mod (q −
    // 1), and COEFFICIENT1 is q⁻¹ mod p: the order the struct's fields expect.
    return {bigEndian(k, OSSL_PKEY_PARAM_RSA_N), bigEndian(k, OSSL_PKEY_PARAM_RSA_E), bigEndian(k, OSSL_PKEY_PARAM_RSA_D),
            bigEndian(k, OSSL_PKEY_PARAM_RSA_FACTOR1), bigEndian(k, OSSL_PKEY_PARAM_RSA_FACTOR2),
            bigEndian(k, OSSL_PKEY_PARAM_RSA_EXPONENT1), bigEndian(k, OSSL_PKEY_PARAM_RSA_EXPONENT2),
            bigEndian(k, OSSL_PKEY_PARAM_RSA_COEFFICIENT1)};
}

Template rsaPrivate() { return std::move(Template().ulong(CKA_CLASS, CKO_PRIVATE_KEY).ulong(CKA_KEY_TYPE, CKK_RSA)); }

// Only n, e, d, p and q are given, and completion must produce dP, dQ and qInv with the same
// values and the same minimal encoding as OpenSSL.
TEST_F(PolicyTest, RsaCrtComponentsAreCompletedAsOpenSslComputesThem)
{
    for (unsigned bits : {1024u, 2048u}) {
        SCOPED_TRACE(bits);
        const OpenSslRsaKey k = generateRsa(bits);
        P11Obj* key = created(rsaPrivate().bytes(CKA_MODULUS, k.n).bytes(CKA_PUBLIC_EXPONENT, k.e)
                                  .bytes(CKA_PRIVATE_EXPONENT, k.d).bytes(CKA_PRIME_1, k.p).bytes(CKA_PRIME_2, k.q));
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(read(key, CKA_EXPONENT_1), k.dP);
        EXPECT_EQ(read(key, CKA_EXPONENT_2), k.dQ);
        EXPECT_EQ(read(key, CKA_COEFFICIENT), k.qInv);

        // A modulus given as the placeholder byte 0 is computed; a given but wrong coefficient is replaced.
        key = created(rsaPrivate().bytes(CKA_MODULUS, {0}).bytes(CKA_PUBLIC_EXPONENT, k.e).bytes(CKA_PRIVATE_EXPONENT, k.d)
                          .bytes(CKA_PRIME_1, k.p).bytes(CKA_PRIME_2, k.q).bytes(CKA_COEFFICIENT, {7}));
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(read(key, CKA_MODULUS), k.n);
        EXPECT_EQ(read(key, CKA_COEFFICIENT), k.qInv);
    }
}

TEST_F(PolicyTest, RsaPrivateKeyComponentsMustAgree)
{
    // Each case below gets a fresh template from the lambdas, because the chained builder calls
    // change the template they are applied to.
    const OpenSslRsaKey k = generateRsa(1024);
    Bytes wrongQInv = k.qInv;
    // Flipping the lowest bit makes the coefficient wrong by exactly one, but keeps its length.
    wrongQInv.back() ^= 1;
    const auto full = [&](const Bytes& qInv) {
        return rsaPrivate().bytes(CKA_MODULUS, k.n).bytes(CKA_PUBLIC_EXPONENT, k.e).bytes(CKA_PRIVATE_EXPONENT, k.d)
            .bytes(CKA_PRIME_1, k.p).bytes(CKA_PRIME_2, k.q).bytes(CKA_EXPONENT_1, k.dP).bytes(CKA_EXPONENT_2, k.dQ)
            .bytes(CKA_COEFFICIENT, qInv);
    };
    const auto base = [&] { return rsaPrivate().bytes(CKA_MODULUS, k.n).bytes(CKA_PUBLIC_EXPONENT, k.e); };
    struct Case {
        const char* what;
        Template templ;
        CK_RV expected;
    };
    // A key needs either the private exponent alone or the full pair p and q. Half a pair is
    // inconsistent. A private exponent given as the single byte 0 counts as absent, so p and q
    // without it are incomplete.
    const std::vector<Case> cases = {
        {"all components, consistent", full(k.qInv), CKR_OK},
        {"all components, wrong coefficient", full(wrongQInv), CKR_TEMPLATE_INCONSISTENT},
        {"modulus and private exponent only", base().bytes(CKA_PRIVATE_EXPONENT, k.d), CKR_OK},
        {"p without q", base().bytes(CKA_PRIVATE_EXPONENT, k.d).bytes(CKA_PRIME_1, k.p), CKR_TEMPLATE_INCONSISTENT},
        {"q without p", base().bytes(CKA_PRIVATE_EXPONENT, k.d).bytes(CKA_PRIME_2, k.q), CKR_TEMPLATE_INCONSISTENT},
        {"p and q without d", base().bytes(CKA_PRIVATE_EXPONENT, {0}).bytes(CKA_PRIME_1, k.p).bytes(CKA_PRIME_2, k.q), CKR_TEMPLATE_INCOMPLETE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(create(c.templ), c.expected);
    }
}

// TestX942DHParams answers CK_TRUE for inconsistent parameters. A valid y lies strictly between 1
// and p − 1 and satisfies y^q ≡ 1 mod p: 2^11 = 2048 = 89 · 23 + 1 passes, while 5^11 ≡ 22 marks 5
// as a non-square. 1 and 22 are the trivial elements, and 23 is not below p.
TEST(KeyParams, X942PublicValueMustLieInTheSubgroup)
{
    // p = 23 = 2·11 + 1, q = 11; the squares mod 23 form the subgroup of order 11.
    const CK_BYTE p = 23, g = 4, q = 11;
    struct Case {
        CK_BYTE y;
        bool consistent;
    };
    for (const Case& c : {Case{18, true}, Case{2, true}, Case{1, false}, Case{22, false}, Case{5, false}, Case{23, false}}) {
        SCOPED_TRACE(int(c.y));
        // Each value is passed as a pointer and length pair of one byte.
        const CK_BBOOL inconsistent = TestX942DHParams({&p, 1}, {&g, 1}, {&q, 1}, {&c.y, 1});
        EXPECT_EQ(inconsistent, c.consistent ? CK_FALSE : CK_TRUE);
    }
}

// ---- Derivation: what the new key inherits ----------------------------------------------------------------

// A software key whose derivation makes the new key a secret key with the base key's value.
const P11ObjClass* derivingClass()
{
    // A static copy of the software class, so objects that point to it stay valid for the whole
    // test run. The capture-free lambda converts to the plain function pointer that deriveKey
    // holds.
    static const P11ObjClass c = [] {
        P11ObjClass d = *P11SWObj_GetClass();
        d.deriveKey = [](P11Obj* base, P11Session*, CK_MECHANISM*, P11Obj* newKey) {
            CK_ATTRIBUTE* value = nullptr;
            P11Obj_peekAttribute(base, CKA_VALUE, &value);
            const CK_RV rv = P11Obj_setUlongValue(newKey, CKA_CLASS, CKO_SECRET_KEY);
            // The class is set first; its failure is returned before the value is copied.
            return rv != CKR_OK ? rv : P11Obj_setValue(newKey, CKA_VALUE, value->pValue, value->ulValueLen);
        };
        return d;
    }();
    return &c;
}

// The template asks for a sensitive, unextractable key, so each derived flag must equal the base
// key's: CKA_ALWAYS_SENSITIVE and CKA_NEVER_EXTRACTABLE carry over from the base, and the request
// cannot raise them.
TEST_F(PolicyTest, DerivedKeysInheritTheBaseKeysHistory)
{
    struct Case {
        const char* what;
        bool alwaysSensitive, neverExtractable;
    };
    for (const Case& c : {Case{"base always sensitive, never extractable", true, true},
                          Case{"base once extractable", true, false}, Case{"base once not sensitive", false, true}}) {
        SCOPED_TRACE(c.what);
        P11Obj* base = created(secretKey(CKK_GENERIC_SECRET, Bytes(16, 1)));
        // Swapping the class after creation makes the derivation call the hook above instead of
        // the software class's own.
        base->clazz = derivingClass();
        // The history flags are written directly, past the read-only rule that would refuse them
        // in a template.
        ASSERT_EQ(P11Obj_setBoolValue(base, CKA_ALWAYS_SENSITIVE, c.alwaysSensitive), CKR_OK);
        ASSERT_EQ(P11Obj_setBoolValue(base, CKA_NEVER_EXTRACTABLE, c.neverExtractable), CKR_OK);

        Template templ = Template().ulong(CKA_KEY_TYPE, CKK_GENERIC_SECRET).flag(CKA_SENSITIVE, true).flag(CKA_EXTRACTABLE, false);
        auto attributes = templ.attributes();
        CK_MECHANISM mechanism{CKM_XOR_BASE_AND_DATA, nullptr, 0};
        P11Obj* derived = nullptr;
        ASSERT_EQ(P11Obj_SW_construct(&derived), CKR_OK);
        ASSERT_EQ(P11Obj_createAndDeriveKey(base, &mechanism, attributes.data(), attributes.size(), session, derived), CKR_OK);
        EXPECT_EQ(read(derived, CKA_ALWAYS_SENSITIVE), Bytes{CK_BBOOL(c.alwaysSensitive)});
        EXPECT_EQ(read(derived, CKA_NEVER_EXTRACTABLE), Bytes{CK_BBOOL(c.neverExtractable)});
        // The copied 16-byte value completes CKA_VALUE_LEN to 16.
        EXPECT_EQ(read(derived, CKA_VALUE_LEN), ulongBytes(16));
        EXPECT_NE(derived->handle, 0u) << "the derived key is listed";
    }
}

// For SSL3 key and MAC derivation, the object passed in is left without a handle and the session's
// object count is unchanged.
TEST_F(PolicyTest, SslKeyAndMacDerivationListsNoNewObject)
{
    P11Obj* base = created(secretKey(CKK_GENERIC_SECRET, Bytes(48, 1)));
    base->clazz = derivingClass();
    CK_MECHANISM mechanism{CKM_SSL3_KEY_AND_MAC_DERIVE, nullptr, 0};
    P11Obj* derived = nullptr;
    ASSERT_EQ(P11Obj_SW_construct(&derived), CKR_OK);
    const auto before = find(session).size();
    CK_KEY_TYPE generic = CKK_GENERIC_SECRET;
    CK_ATTRIBUTE templ{CKA_KEY_TYPE, &generic, sizeof generic};
    ASSERT_EQ(P11Obj_createAndDeriveKey(base, &mechanism, &templ, 1, session, derived), CKR_OK);
    EXPECT_EQ(derived->handle, 0u);
    EXPECT_EQ(find(session).size(), before);
    // The object is not listed in the session, so the test destroys it itself.
    P11Obj_destruct(&derived);
}

} // namespace
