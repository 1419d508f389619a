// The two policy tables: classification of an object into its kind, and which attributes an operation
// admits and requires for a kind. The value rule of each attribute is in its schema row.
#include "pkcs11/framework/P11AttributeSchema.h"
#include "pkcs11/framework/P11Obj.h"
#include "pkcs11/framework/P11ObjAttributes.h"
#include "pkcs11/framework/P11TemplatePolicy.h"

namespace {

// Shared by both policy tables: kinds and operations are bit sets, so one row covers several
// object kinds and several template operations at once.
struct PolicyRow {
    CK_ATTRIBUTE_TYPE type;
    // Tested with AND against the queried kind, so a row matches when any of its kind bits is set
    // there.
    CK_ULONG kinds;
    // Zero means no template operation may supply the attribute. In attributes_allowed such a row
    // still matches its kind, so AttributeAllowed returns CKR_ATTRIBUTE_READ_ONLY rather than
    // CKR_ATTRIBUTE_TYPE_INVALID, as for CKA_LOCAL on a key.
    CK_ULONG operations;
};

constexpr CK_ULONG kCreate = P11_TEMPLATE_CREATE;
constexpr CK_ULONG kGenerate = P11_TEMPLATE_GENERATE;
// These are the operations that build a new object; copy and set act on an existing one and are
// added in the next two sets.
constexpr CK_ULONG kCreateToDerive = P11_TEMPLATE_CREATE | P11_TEMPLATE_GENERATE | P11_TEMPLATE_UNWRAP |
                                     P11_TEMPLATE_DERIVE;
// Rows with this set admit the attribute from creation through copy but not in SET. For example,
// CKA_TOKEN in SET yields CKR_ATTRIBUTE_READ_ONLY.
constexpr CK_ULONG kAllButSet = kCreateToDerive | P11_TEMPLATE_COPY;
// Adds SET, so attributes such as CKA_LABEL and CKA_ID stay changeable after the object exists.
constexpr CK_ULONG kAll = kAllButSet | P11_TEMPLATE_SET;

constexpr CK_ULONG kCertificate = P11_KIND_CERTIFICATE;
constexpr CK_ULONG kKeys = P11_KINDS_PUBLIC | P11_KINDS_PRIVATE | P11_KINDS_SECRET;
constexpr CK_ULONG kCertificateAndKeys = kCertificate | kKeys;
// Public and secret keys share the encrypt, verify and wrap rows; private and secret keys share
// sensitive, decrypt, sign, unwrap and extractable.
constexpr CK_ULONG kPublicAndSecret = P11_KINDS_PUBLIC | P11_KINDS_SECRET;
constexpr CK_ULONG kPrivateAndSecret = P11_KINDS_PRIVATE | P11_KINDS_SECRET;
constexpr CK_ULONG kAsymmetric = P11_KINDS_PUBLIC | P11_KINDS_PRIVATE;

// The kinds that carry domain parameters (prime, subprime, base) of their own.
constexpr CK_ULONG kDomainBearingPublic = P11_KIND_DSA_PUBLIC | P11_KIND_DH_PUBLIC | P11_KIND_X942_PUBLIC;
// Domain parameter objects are counted on the private side, so the private prime, subprime and
// base rows, which admit these values only at create, cover them too.
constexpr CK_ULONG kDomainBearingPrivate =
    P11_KIND_DSA_PRIVATE | P11_KIND_DH_PRIVATE | P11_KIND_X942_PRIVATE | P11_KINDS_PARAMS;
// DH keys carry no subprime and are left out, so CKA_SUBPRIME on a DH public key matches no row
// and AttributeAllowed returns CKR_ATTRIBUTE_TYPE_INVALID.
constexpr CK_ULONG kSubprimeBearingPublic = P11_KIND_DSA_PUBLIC | P11_KIND_X942_PUBLIC;
// DH parameter objects are absent here as well, while DSA and X9.42 parameters are present.
constexpr CK_ULONG kSubprimeBearingPrivate =
    P11_KIND_DSA_PRIVATE | P11_KIND_X942_PRIVATE | P11_KIND_DSA_PARAMS | P11_KIND_X942_PARAMS;
// A create template must hold the prime and base for these kinds, and the subprime for the second set.
constexpr CK_ULONG kPrimeAndBaseAtCreate =
    P11_KIND_X942_PUBLIC | P11_KIND_DSA_PRIVATE | P11_KIND_DH_PRIVATE | P11_KINDS_PARAMS;
// ObjComplete checks this together with kPrimeAndBaseAtCreate. A DSA private create needs prime,
// base and subprime, while a DH private create needs only prime and base.
constexpr CK_ULONG kSubprimeAtCreate =
    P11_KIND_X942_PUBLIC | P11_KIND_DSA_PRIVATE | P11_KIND_DSA_PARAMS | P11_KIND_X942_PARAMS;

// The kinds whose CKA_VALUE a create template may give: certificates (the encoding) and the keys whose key
// material is one value (not RSA keys and EC public keys); and those that must give it.
constexpr CK_ULONG kValueAtCreate = P11_KIND_CERTIFICATE | kDomainBearingPublic | P11_KIND_DSA_PRIVATE |
                                    P11_KIND_EC_PRIVATE | P11_KIND_DH_PRIVATE | P11_KIND_X942_PRIVATE;
// This differs from kValueAtCreate by dropping the EC private kind and adding secret keys. Secret
// keys are admitted through their own CKA_VALUE row, which also covers derive.
constexpr CK_ULONG kValueRequiredAtCreate = P11_KIND_CERTIFICATE | kDomainBearingPublic | P11_KIND_DSA_PRIVATE |
                                            P11_KIND_DH_PRIVATE | P11_KIND_X942_PRIVATE | P11_KINDS_SECRET;

// Searched in order; the first row of the type whose kinds include the object's kind decides.
const PolicyRow attributes_allowed[] = {
    {CKA_CLASS, P11_KINDS_ALL, kCreateToDerive},
    {CKA_VALUE, kValueAtCreate, kCreate},
    {CKA_VALUE, P11_KINDS_SECRET, kCreate | P11_TEMPLATE_DERIVE},
    {CKA_VALUE, P11_KIND_DATA, kCreate | P11_TEMPLATE_SET},
    {CKA_TOKEN, P11_KINDS_ALL, kAllButSet},
    {CKA_PRIVATE, P11_KINDS_ALL, kAllButSet},
    {CKA_MODIFIABLE, P11_KINDS_ALL, kAllButSet},
    {CKA_LABEL, P11_KINDS_ALL, kAll},
    {CKA_APPLICATION, P11_KIND_DATA, kCreate | P11_TEMPLATE_COPY | P11_TEMPLATE_SET},
    {CKA_OBJECT_ID, P11_KIND_DATA, kCreate | P11_TEMPLATE_COPY | P11_TEMPLATE_SET},
    {CKA_CERTIFICATE_TYPE, kCertificate, kCreate},
    {CKA_SUBJECT, kCertificate, kCreate},
    {CKA_SUBJECT, kAsymmetric, kAll},
    {CKA_ID, kCertificateAndKeys, kAll},
    {CKA_ISSUER, kCertificate, kAll},
    {CKA_SERIAL_NUMBER, kCertificate, kAll},
    {CKA_KEY_TYPE, kKeys | P11_KINDS_PARAMS, kCreateToDerive},
    {CKA_START_DATE, kCertificateAndKeys, kAll},
    {CKA_END_DATE, kCertificateAndKeys, kAll},
    {CKA_DERIVE, kKeys, kAll},
    {CKA_LOCAL, kKeys | P11_KINDS_PARAMS, 0},
    {CKA_ENCRYPT, kPublicAndSecret, kAll},
    {CKA_VERIFY, kPublicAndSecret, kAll},
    {CKA_VERIFY_RECOVER, P11_KINDS_PUBLIC, kAll},
    {CKA_WRAP, kPublicAndSecret, kAll},
    {CKA_MODULUS, P11_KIND_RSA_PUBLIC | P11_KIND_RSA_PRIVATE, kCreate},
    {CKA_MODULUS_BITS, P11_KIND_RSA_PUBLIC, kGenerate},
    {CKA_PRIME_BITS, P11_KINDS_PARAMS, kGenerate},
    {CKA_SUBPRIME_BITS, P11_KIND_X942_PARAMS, kGenerate},
    {CKA_PUBLIC_EXPONENT, P11_KIND_RSA_PUBLIC, kCreate | kGenerate},
    {CKA_PUBLIC_EXPONENT, P11_KIND_RSA_PRIVATE, kCreate},
    {CKA_PRIME, kDomainBearingPublic, kCreate | kGenerate},
    {CKA_PRIME, kDomainBearingPrivate, kCreate},
    {CKA_SUBPRIME, kSubprimeBearingPublic, kCreate | kGenerate},
    {CKA_SUBPRIME, kSubprimeBearingPrivate, kCreate},
    {CKA_BASE, kDomainBearingPublic, kCreate | kGenerate},
    {CKA_BASE, kDomainBearingPrivate, kCreate},
    {CKA_EC_PARAMS, P11_KIND_EC_PUBLIC, kCreate | kGenerate},
    {CKA_EC_PARAMS, P11_KIND_EC_PRIVATE, kCreate},
    {CKA_EC_POINT, P11_KIND_EC_PUBLIC, kCreate},
    {CKA_SENSITIVE, kPrivateAndSecret, kAll},
    {CKA_SECONDARY_AUTH, P11_KINDS_PRIVATE, kCreateToDerive},
    {CKA_AUTH_PIN_FLAGS, P11_KINDS_PRIVATE, kCreate},
    {CKA_DECRYPT, kPrivateAndSecret, kAll},
    {CKA_SIGN, kPrivateAndSecret, kAll},
    {CKA_SIGN_RECOVER, P11_KINDS_PRIVATE, kAll},
    {CKA_UNWRAP, kPrivateAndSecret, kAll},
    {CKA_EXTRACTABLE, kPrivateAndSecret, kAll},
    {CKA_ALWAYS_SENSITIVE, kPrivateAndSecret, 0},
    {CKA_NEVER_EXTRACTABLE, kPrivateAndSecret, 0},
    {CKA_PRIVATE_EXPONENT, P11_KIND_RSA_PRIVATE, kCreate},
    {CKA_PRIME_1, P11_KIND_RSA_PRIVATE, kCreate},
    {CKA_PRIME_2, P11_KIND_RSA_PRIVATE, kCreate},
    {CKA_EXPONENT_1, P11_KIND_RSA_PRIVATE, kCreate},
    {CKA_EXPONENT_2, P11_KIND_RSA_PRIVATE, kCreate},
    {CKA_COEFFICIENT, P11_KIND_RSA_PRIVATE, kCreate},
    {CKA_VALUE_BITS, P11_KIND_DH_PRIVATE, kGenerate},
    {CKA_VALUE_LEN, P11_KINDS_SECRET, kGenerate | P11_TEMPLATE_UNWRAP | P11_TEMPLATE_DERIVE},
};

// Every row that shares a kind bit and an operation bit applies: its attribute must be present with a value.
const PolicyRow attributes_required[] = {
    {CKA_CERTIFICATE_TYPE, kCertificate, kCreate},
    {CKA_SUBJECT, kCertificate, kCreate},
    {CKA_VALUE, kValueRequiredAtCreate, kCreate},
    {CKA_KEY_TYPE, kKeys, kCreate | P11_TEMPLATE_UNWRAP},
    {CKA_VALUE_LEN, P11_KIND_OTHER_SECRET, kGenerate},
    {CKA_MODULUS, P11_KIND_RSA_PUBLIC | P11_KIND_RSA_PRIVATE, kCreate},
    {CKA_MODULUS_BITS, P11_KIND_RSA_PUBLIC, kGenerate},
    {CKA_PUBLIC_EXPONENT, P11_KIND_RSA_PUBLIC, kCreate | kGenerate},
    {CKA_PRIVATE_EXPONENT, P11_KIND_RSA_PRIVATE, kCreate},
    {CKA_PRIME, kDomainBearingPublic, kCreate | kGenerate},
    {CKA_SUBPRIME, kSubprimeBearingPublic, kCreate | kGenerate},
    {CKA_BASE, kDomainBearingPublic, kCreate | kGenerate},
    {CKA_EC_PARAMS, P11_KIND_EC_PUBLIC, kCreate | kGenerate},
    {CKA_EC_PARAMS, P11_KIND_EC_PRIVATE, kCreate},
    {CKA_EC_POINT, P11_KIND_EC_PUBLIC | P11_KIND_EC_PRIVATE, kCreate},
    {CKA_PRIME, kPrimeAndBaseAtCreate, kCreate},
    {CKA_SUBPRIME, kSubprimeAtCreate, kCreate},
    {CKA_BASE, kPrimeAndBaseAtCreate, kCreate},
    {CKA_KEY_TYPE, P11_KINDS_PARAMS, kCreate},
    {CKA_PRIME_BITS, P11_KINDS_PARAMS, kGenerate},
    {CKA_SUBPRIME_BITS, P11_KIND_X942_PARAMS, kGenerate},
};

// Maps an object class and key type pair to one kind bit; several key types may share a kind, as
// the generic secret, RC2, RC4, RC5 and AES keys do.
struct KindRow {
    CK_OBJECT_CLASS objectClass;
    CK_KEY_TYPE keyType;
    CK_ULONG kind;
};

// Searched linearly by GetObjAndKeyType for key-bearing classes only; a pair not listed cannot be
// classified.
const KindRow kindTable[] = {
    {CKO_PUBLIC_KEY, CKK_RSA, P11_KIND_RSA_PUBLIC},
    {CKO_PUBLIC_KEY, CKK_DSA, P11_KIND_DSA_PUBLIC},
    {CKO_PUBLIC_KEY, CKK_EC, P11_KIND_EC_PUBLIC},
    {CKO_PUBLIC_KEY, CKK_DH, P11_KIND_DH_PUBLIC},
    {CKO_PUBLIC_KEY, CKK_X9_42_DH, P11_KIND_X942_PUBLIC},
    {CKO_PRIVATE_KEY, CKK_RSA, P11_KIND_RSA_PRIVATE},
    {CKO_PRIVATE_KEY, CKK_DSA, P11_KIND_DSA_PRIVATE},
    {CKO_PRIVATE_KEY, CKK_EC, P11_KIND_EC_PRIVATE},
    {CKO_PRIVATE_KEY, CKK_DH, P11_KIND_DH_PRIVATE},
    {CKO_PRIVATE_KEY, CKK_X9_42_DH, P11_KIND_X942_PRIVATE},
    {CKO_SECRET_KEY, CKK_GENERIC_SECRET, P11_KIND_OTHER_SECRET},
    {CKO_SECRET_KEY, CKK_RC2, P11_KIND_OTHER_SECRET},
    {CKO_SECRET_KEY, CKK_RC4, P11_KIND_OTHER_SECRET},
    {CKO_SECRET_KEY, CKK_RC5, P11_KIND_OTHER_SECRET},
    {CKO_SECRET_KEY, CKK_AES, P11_KIND_OTHER_SECRET},
    {CKO_SECRET_KEY, CKK_DES, P11_KIND_DES_SECRET},
    {CKO_SECRET_KEY, CKK_DES2, P11_KIND_DES_SECRET},
    {CKO_SECRET_KEY, CKK_DES3, P11_KIND_DES_SECRET},
    {CKO_DOMAIN_PARAMETERS, CKK_DSA, P11_KIND_DSA_PARAMS},
    {CKO_DOMAIN_PARAMETERS, CKK_DH, P11_KIND_DH_PARAMS},
    {CKO_DOMAIN_PARAMETERS, CKK_X9_42_DH, P11_KIND_X942_PARAMS},
};

} // namespace

// Folds the byte onto its lowest bit: each XOR with a shifted copy merges the upper half of the
// remaining bits into the lower half, so bit 0 ends as the XOR of all eight. For example, 0x07
// gives 1 and 0x03 gives 0.
int Parity(CK_BYTE byte)
{
    byte ^= byte >> 4;
    byte ^= byte >> 2;
    byte ^= byte >> 1;
    return byte & 1;
}

// True only for a one-byte value whose byte is zero; any other length or a null pointer gives
// false. The attribute type is accepted but not read.
CK_BBOOL iszero(CK_ATTRIBUTE_TYPE, const void* pValue, CK_ULONG ulValueLen)
{
    return ulValueLen == 1 && pValue != nullptr && *static_cast<const CK_BYTE*>(pValue) == 0 ? CK_TRUE : CK_FALSE;
}

// Classifies obj by CKA_CLASS, then by CKA_CERTIFICATE_TYPE for certificates or by CKA_KEY_TYPE
// through kindTable for keys and domain parameters. A failure to read any of these attributes is
// returned unchanged, and the outputs are written only on success.
CK_RV GetObjAndKeyType(P11Obj* obj, CK_ULONG* kind, CK_KEY_TYPE* keyType)
{
    CK_OBJECT_CLASS objectClass = 0;
    CK_RV rv = P11Obj_getUlongValue(obj, CKA_CLASS, &objectClass);
    if (rv != CKR_OK)
        return rv;
    switch (objectClass) {
    // Data objects need no further attribute and report kP11NoKeyType as their key type.
    case CKO_DATA:
        *kind = P11_KIND_DATA;
        *keyType = kP11NoKeyType;
        return CKR_OK;
    case CKO_CERTIFICATE: {
        CK_CERTIFICATE_TYPE certificateType = 0;
        rv = P11Obj_getUlongValue(obj, CKA_CERTIFICATE_TYPE, &certificateType);
        if (rv != CKR_OK)
            return rv;
        // Only X.509 certificates are classified; any other certificate type is
        // CKR_TEMPLATE_INCONSISTENT.
        if (certificateType != CKC_X_509)
            return CKR_TEMPLATE_INCONSISTENT;
        *kind = P11_KIND_CERTIFICATE;
        *keyType = kP11NoKeyType;
        return CKR_OK;
    }
    case CKO_PUBLIC_KEY:
    case CKO_PRIVATE_KEY:
    case CKO_SECRET_KEY:
    // All four classes resolve through kindTable with the stored key type. For example,
    // CKO_SECRET_KEY with CKK_DES3 gives P11_KIND_DES_SECRET, while CKO_PUBLIC_KEY with CKK_AES
    // matches no row and gives CKR_TEMPLATE_INCONSISTENT.
    case CKO_DOMAIN_PARAMETERS: {
        CK_KEY_TYPE type = 0;
        rv = P11Obj_getUlongValue(obj, CKA_KEY_TYPE, &type);
        if (rv != CKR_OK)
            return rv;
        for (const KindRow& row : kindTable) {
            if (row.objectClass == objectClass && row.keyType == type) {
                *kind = row.kind;
                *keyType = type;
                return CKR_OK;
            }
        }
        return CKR_TEMPLATE_INCONSISTENT;
    }
    default:
        // An unknown class value is reported as an invalid attribute value, unlike a known class
        // with an unusable certificate or key type.
        return CKR_ATTRIBUTE_VALUE_INVALID;
    }
}

// Scans attributes_allowed in order; the first row of this type whose kinds overlap the kind
// decides. The result is CKR_OK when that row's operations overlap the operation, and
// CKR_ATTRIBUTE_READ_ONLY otherwise. A type with no row for the kind gives
// CKR_ATTRIBUTE_TYPE_INVALID.
CK_RV AttributeAllowed(CK_ATTRIBUTE_TYPE type, CK_ULONG kind, CK_ULONG operation)
{
    for (const PolicyRow& row : attributes_allowed) {
        // Row order matters for a type with several rows. CKA_VALUE on a DH public key in SET
        // matches the first CKA_VALUE row, which admits create only, so the result is read-only.
        // On a data object the same request reaches the data row and succeeds.
        if (row.type == type && (row.kinds & kind) != 0)
            return (row.operations & operation) != 0 ? CKR_OK : CKR_ATTRIBUTE_READ_ONLY;
    }
    return CKR_ATTRIBUTE_TYPE_INVALID;
}

// Looks the type up in the attribute schema and applies that row's value rule with the key type. A
// type without a schema row, or a row without a rule, is accepted whatever its value.
CK_BBOOL AttributevalueValid(CK_ATTRIBUTE_TYPE type, const void* pValue, CK_ULONG ulValueLen, CK_KEY_TYPE keyType)
{
    const P11AttributeInfo* row = P11Attribute_find(type);
    return row != nullptr && row->rule != nullptr ? row->rule(pValue, ulValueLen, keyType) : CK_TRUE;
}

// Unlike AttributeAllowed, every row of attributes_required whose kinds and operations both
// overlap the query is checked. The first one lacking a value gives CKR_TEMPLATE_INCOMPLETE.
CK_RV ObjComplete(P11Obj* obj, CK_ULONG kind, CK_ULONG operation)
{
    for (const PolicyRow& row : attributes_required) {
        if ((row.kinds & kind) == 0 || (row.operations & operation) == 0)
            continue;
        CK_ATTRIBUTE* stored = nullptr;
        const CK_RV rv = P11Obj_peekAttribute(obj, row.type, &stored);
        // A type the object has no place for is not an error here; stored stays null, so the
        // attribute counts as missing. Any other failure from peeking is returned as is.
        if (rv != CKR_OK && rv != CKR_ATTRIBUTE_TYPE_INVALID)
            return rv;
        // A present attribute with zero length or a null value pointer counts as missing too.
        if (stored == nullptr || stored->ulValueLen == 0 || stored->pValue == nullptr)
            return CKR_TEMPLATE_INCOMPLETE;
    }
    return CKR_OK;
}
