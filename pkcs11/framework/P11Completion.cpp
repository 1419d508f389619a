// Completion of a new object: every attribute the caller left out gets the framework's default, the
// dependent attributes are derived, and the parameter sets that can be checked are checked. A value the
// object already has is always kept.
#include "pkcs11/framework/P11Obj.h"
#include "pkcs11/framework/P11ObjAttributes.h"
#include "pkcs11/framework/P11TemplatePolicy.h"

namespace {

// How a default is given: a fixed value, or "required" (absent gives CKR_TEMPLATE_INCOMPLETE).
enum class Default { False, True, ZeroByte, Empty, Date, UlongZero, Required };

// One entry of a class's default list: the attribute type and how its default is given.
struct DefaultRow {
    CK_ATTRIBUTE_TYPE type;
    Default value;
};

// These live at namespace scope, so their addresses stay valid whenever applyDefault passes them
// on.
const CK_BBOOL kFalse = CK_FALSE;
const CK_BBOOL kTrue = CK_TRUE;
const CK_BYTE kZeroByte = 0;
const CK_DATE kEmptyDate = {};
const CK_ULONG kUlongZero = 0;

// Every default goes through SetAttributeFromTemplate, so a value the object already holds is kept
// and only a missing one is filled.
CK_RV applyDefault(P11Obj* obj, const DefaultRow& row)
{
    switch (row.value) {
    case Default::False:
        return SetAttributeFromTemplate(obj, row.type, &kFalse, sizeof kFalse);
    case Default::True:
        return SetAttributeFromTemplate(obj, row.type, &kTrue, sizeof kTrue);
    case Default::ZeroByte:
        return SetAttributeFromTemplate(obj, row.type, &kZeroByte, 1);
    // A null pointer with length 0 stores an empty value; only null with length 1 means required.
    case Default::Empty:
        return SetAttributeFromTemplate(obj, row.type, nullptr, 0);
    case Default::Date:
        return SetAttributeFromTemplate(obj, row.type, &kEmptyDate, sizeof kEmptyDate);
    case Default::UlongZero:
        return SetAttributeFromTemplate(obj, row.type, &kUlongZero, sizeof kUlongZero);
    // SetAttributeFromTemplate treats null with length 1 as a marker: CKR_TEMPLATE_INCOMPLETE when
    // the type is absent, CKR_OK when it is present.
    case Default::Required:
        return SetAttributeFromTemplate(obj, row.type, nullptr, 1);
    }
    // Reached only for a Default value outside the enumerators.
    return CKR_GENERAL_ERROR;
}

// Stops at the first failure; the rows applied before it stay on the object.
template <std::size_t N>
CK_RV applyDefaults(P11Obj* obj, const DefaultRow (&rows)[N])
{
    for (const DefaultRow& row : rows) {
        const CK_RV rv = applyDefault(obj, row);
        if (rv != CKR_OK)
            return rv;
    }
    return CKR_OK;
}

using D = Default;

const DefaultRow dataDefaults[] = {
    {CKA_TOKEN, D::False},    {CKA_PRIVATE, D::False},       {CKA_MODIFIABLE, D::True}, {CKA_LABEL, D::ZeroByte},
    {CKA_APPLICATION, D::ZeroByte}, {CKA_OBJECT_ID, D::Empty}, {CKA_VALUE, D::Empty},
};

// Applied before the certificate type is checked, so a non-X.509 certificate still receives these
// before the error is returned.
const DefaultRow certificateDates[] = {
    {CKA_START_DATE, D::Date}, {CKA_END_DATE, D::Date}, {CKA_CERTIFICATE_CATEGORY, D::UlongZero}};

// CKA_SUBJECT and CKA_VALUE are required, so a certificate without either fails with
// CKR_TEMPLATE_INCOMPLETE.
const DefaultRow certificateDefaults[] = {
    {CKA_TOKEN, D::False},
    {CKA_PRIVATE, D::False},
    {CKA_MODIFIABLE, D::True},
    {CKA_LABEL, D::ZeroByte},
    {CKA_URL, D::ZeroByte},
    {CKA_CERTIFICATE_TYPE, D::Empty},
    {CKA_SUBJECT, D::Required},
    {CKA_ID, D::Empty},
    {CKA_ISSUER, D::Empty},
    {CKA_HASH_OF_SUBJECT_PUBLIC_KEY, D::Empty},
    {CKA_HASH_OF_ISSUER_PUBLIC_KEY, D::Empty},
    {CKA_JAVA_MIDP_SECURITY_DOMAIN, D::UlongZero},
    {CKA_SERIAL_NUMBER, D::Empty},
    {CKA_VALUE, D::Required},
};

const DefaultRow publicKeyDefaults[] = {
    {CKA_TOKEN, D::False},      {CKA_PRIVATE, D::False},  {CKA_MODIFIABLE, D::True},     {CKA_LABEL, D::ZeroByte},
    {CKA_ID, D::Empty},         {CKA_START_DATE, D::Date}, {CKA_END_DATE, D::Date},       {CKA_DERIVE, D::False},
    {CKA_LOCAL, D::False},      {CKA_SUBJECT, D::Empty},  {CKA_ENCRYPT, D::True},        {CKA_VERIFY, D::True},
    {CKA_VERIFY_RECOVER, D::True}, {CKA_WRAP, D::True},
};

// Unlike every other class, a private key is not modifiable unless the caller says so.
const DefaultRow privateKeyDefaults[] = {
    {CKA_TOKEN, D::False},      {CKA_PRIVATE, D::True},        {CKA_MODIFIABLE, D::False},
    {CKA_LABEL, D::ZeroByte},   {CKA_KEY_TYPE, D::Required},   {CKA_ID, D::Empty},
    {CKA_START_DATE, D::Date},  {CKA_END_DATE, D::Date},       {CKA_DERIVE, D::False},
    {CKA_LOCAL, D::False},      {CKA_SUBJECT, D::Empty},       {CKA_SENSITIVE, D::False},
    {CKA_SECONDARY_AUTH, D::False}, {CKA_AUTH_PIN_FLAGS, D::UlongZero}, {CKA_DECRYPT, D::True},
    {CKA_SIGN, D::True},        {CKA_SIGN_RECOVER, D::True},   {CKA_UNWRAP, D::True},
    {CKA_EXTRACTABLE, D::True},
};

// CKA_VALUE is not listed here; completeSecretKey requires it separately, after the key history is
// derived.
const DefaultRow secretKeyDefaults[] = {
    {CKA_TOKEN, D::False},     {CKA_PRIVATE, D::False},  {CKA_MODIFIABLE, D::True}, {CKA_LABEL, D::ZeroByte},
    {CKA_KEY_TYPE, D::Required}, {CKA_ID, D::Empty},     {CKA_START_DATE, D::Date}, {CKA_END_DATE, D::Date},
    {CKA_DERIVE, D::False},    {CKA_LOCAL, D::False},    {CKA_SENSITIVE, D::False}, {CKA_ENCRYPT, D::True},
    {CKA_DECRYPT, D::True},    {CKA_SIGN, D::True},      {CKA_VERIFY, D::True},     {CKA_WRAP, D::True},
    {CKA_UNWRAP, D::True},     {CKA_EXTRACTABLE, D::True},
};

// Prime, base and prime bits are required for every domain-parameter key type; the subprime
// attributes are added per type.
const DefaultRow domainParameterDefaults[] = {
    {CKA_TOKEN, D::False}, {CKA_PRIVATE, D::False}, {CKA_MODIFIABLE, D::True}, {CKA_LABEL, D::ZeroByte},
    {CKA_LOCAL, D::False}, {CKA_PRIME, D::Required}, {CKA_BASE, D::Required}, {CKA_PRIME_BITS, D::Required},
};

// Each RSA component missing from the template defaults to a single zero byte before
// RSA_Calculate_Rem_Values runs on the object.
const DefaultRow rsaPrivateComponents[] = {
    {CKA_MODULUS, D::ZeroByte},   {CKA_PUBLIC_EXPONENT, D::ZeroByte}, {CKA_PRIVATE_EXPONENT, D::ZeroByte},
    {CKA_PRIME_1, D::ZeroByte},   {CKA_PRIME_2, D::ZeroByte},         {CKA_EXPONENT_1, D::ZeroByte},
    {CKA_EXPONENT_2, D::ZeroByte}, {CKA_COEFFICIENT, D::ZeroByte},
};

// An absent value and an empty one both give CKR_TEMPLATE_INCOMPLETE, so a length of 0 never
// reaches the bit counts.
CK_RV valueLength(P11Obj* obj, CK_ATTRIBUTE_TYPE type, CK_ULONG* length)
{
    CK_ATTRIBUTE* stored = nullptr;
    const CK_RV rv = P11Obj_peekAttribute(obj, type, &stored);
    if (rv != CKR_OK)
        return rv;
    if (stored == nullptr || stored->ulValueLen == 0)
        return CKR_TEMPLATE_INCOMPLETE;
    *length = stored->ulValueLen;
    return CKR_OK;
}

// This also goes through SetAttributeFromTemplate, so a derived length never replaces one the
// caller gave.
CK_RV setLengthAttribute(P11Obj* obj, CK_ATTRIBUTE_TYPE type, CK_ULONG value)
{
    return SetAttributeFromTemplate(obj, type, &value, sizeof value);
}

// CKA_ALWAYS_SENSITIVE follows CKA_SENSITIVE; CKA_NEVER_EXTRACTABLE is the negation of CKA_EXTRACTABLE.
CK_RV deriveKeyHistory(P11Obj* obj)
{
    CK_BBOOL sensitive = CK_FALSE;
    CK_BBOOL extractable = CK_TRUE;
    CK_RV rv = P11Obj_getBoolValue(obj, CKA_SENSITIVE, &sensitive);
    if (rv == CKR_OK)
        rv = P11Obj_getBoolValue(obj, CKA_EXTRACTABLE, &extractable);
    if (rv != CKR_OK)
        return rv;
    const CK_BBOOL neverExtractable = extractable ? CK_FALSE : CK_TRUE;
    rv = SetAttributeFromTemplate(obj, CKA_ALWAYS_SENSITIVE, &sensitive, sizeof sensitive);
    return rv != CKR_OK ? rv
                        : SetAttributeFromTemplate(obj, CKA_NEVER_EXTRACTABLE, &neverExtractable,
                                                   sizeof neverExtractable);
}

// Each type must already be on the object; the first missing one gives CKR_TEMPLATE_INCOMPLETE.
template <std::size_t N>
CK_RV requireAll(P11Obj* obj, const CK_ATTRIBUTE_TYPE (&types)[N])
{
    for (CK_ATTRIBUTE_TYPE type : types) {
        const CK_RV rv = applyDefault(obj, {type, D::Required});
        if (rv != CKR_OK)
            return rv;
    }
    return CKR_OK;
}

// The number points at the stored bytes instead of copying them, so it holds only while the
// attribute stays on the object.
CK_RV peekNumber(P11Obj* obj, CK_ATTRIBUTE_TYPE type, P11Number* number)
{
    CK_ATTRIBUTE* stored = nullptr;
    const CK_RV rv = P11Obj_peekAttribute(obj, type, &stored);
    if (rv != CKR_OK)
        return rv;
    if (stored == nullptr)
        return CKR_TEMPLATE_INCOMPLETE;
    *number = {stored->pValue, stored->ulValueLen};
    return CKR_OK;
}

// Only RSA, DSA, DH, EC and X9.42 DH complete; any other key type gives CKR_GENERAL_ERROR.
CK_RV completePublicKey(P11Obj* obj, CK_KEY_TYPE keyType)
{
    switch (keyType) {
    case CKK_RSA: {
        CK_ULONG modulusLength = 0;
        CK_RV rv = valueLength(obj, CKA_MODULUS, &modulusLength);
        // The bit count comes from the byte length, so a 128-byte modulus gives 1024, with leading
        // zero bytes counted.
        if (rv == CKR_OK)
            rv = setLengthAttribute(obj, CKA_MODULUS_BITS, modulusLength * 8);
        return rv != CKR_OK ? rv : applyDefault(obj, {CKA_PUBLIC_EXPONENT, D::Required});
    }
    case CKK_DSA:
        return requireAll(obj, {CKA_PRIME, CKA_SUBPRIME, CKA_BASE, CKA_VALUE});
    case CKK_DH:
        return requireAll(obj, {CKA_PRIME, CKA_BASE, CKA_VALUE});
    case CKK_EC:
        return requireAll(obj, {CKA_EC_PARAMS, CKA_EC_POINT});
    case CKK_X9_42_DH: {
        CK_RV rv = requireAll(obj, {CKA_PRIME, CKA_BASE, CKA_SUBPRIME, CKA_VALUE});
        P11Number prime{}, base{}, subprime{}, value{};
        if (rv == CKR_OK)
            rv = peekNumber(obj, CKA_PRIME, &prime);
        if (rv == CKR_OK)
            rv = peekNumber(obj, CKA_BASE, &base);
        if (rv == CKR_OK)
            rv = peekNumber(obj, CKA_SUBPRIME, &subprime);
        if (rv == CKR_OK)
            rv = peekNumber(obj, CKA_VALUE, &value);
        if (rv != CKR_OK)
            return rv;
        // A true result from TestX942DHParams is taken to mean the four numbers do not fit
        // together, so the object is refused as inconsistent.
        return TestX942DHParams(prime, base, subprime, value) ? CKR_TEMPLATE_INCONSISTENT : CKR_OK;
    }
    default:
        return CKR_GENERAL_ERROR;
    }
}

CK_RV completePrivateKey(P11Obj* obj, CK_KEY_TYPE keyType)
{
    switch (keyType) {
    case CKK_RSA: {
        const CK_RV rv = applyDefaults(obj, rsaPrivateComponents);
        return rv != CKR_OK ? rv : RSA_Calculate_Rem_Values(obj);
    }
    case CKK_DSA:
        return requireAll(obj, {CKA_PRIME, CKA_SUBPRIME, CKA_BASE, CKA_VALUE});
    case CKK_DH: {
        CK_RV rv = requireAll(obj, {CKA_PRIME, CKA_BASE, CKA_VALUE});
        CK_ULONG valueLengthBytes = 0;
        if (rv == CKR_OK)
            rv = valueLength(obj, CKA_VALUE, &valueLengthBytes);
        // The bit count comes from the stored length; e.g. a 32-byte private value gives
        // CKA_VALUE_BITS 256.
        return rv != CKR_OK ? rv : setLengthAttribute(obj, CKA_VALUE_BITS, valueLengthBytes * 8);
    }
    case CKK_EC:
        return requireAll(obj, {CKA_EC_PARAMS, CKA_VALUE});
    case CKK_X9_42_DH:
        return requireAll(obj, {CKA_PRIME, CKA_BASE, CKA_SUBPRIME, CKA_VALUE});
    default:
        return CKR_GENERAL_ERROR;
    }
}

// The order matters: the defaults supply CKA_SENSITIVE and CKA_EXTRACTABLE before the history is
// derived, and CKA_VALUE must exist before its length is read.
CK_RV completeSecretKey(P11Obj* obj, CK_KEY_TYPE keyType)
{
    CK_RV rv = applyDefaults(obj, secretKeyDefaults);
    if (rv == CKR_OK)
        rv = deriveKeyHistory(obj);
    if (rv == CKR_OK)
        rv = applyDefault(obj, {CKA_VALUE, D::Required});
    if (rv != CKR_OK)
        return rv;
    switch (keyType) {
    case CKK_GENERIC_SECRET:
    case CKK_RC2:
    case CKK_RC4:
    case CKK_AES: {
        CK_ULONG length = 0;
        rv = valueLength(obj, CKA_VALUE, &length);
        // CKA_VALUE_LEN is in bytes, unlike the bit counts, so a 32-byte AES value gives 32.
        return rv != CKR_OK ? rv : setLengthAttribute(obj, CKA_VALUE_LEN, length);
    }
    case CKK_DES:
    case CKK_DES2:
    case CKK_DES3:
        // DES keys get no CKA_VALUE_LEN.
        return CKR_OK;
    default:
        return CKR_GENERAL_ERROR;
    }
}

CK_RV completeDomainParameters(P11Obj* obj, CK_KEY_TYPE keyType)
{
    const CK_RV rv = applyDefaults(obj, domainParameterDefaults);
    if (rv != CKR_OK)
        return rv;
    switch (keyType) {
    // Plain DH needs nothing beyond the shared defaults.
    case CKK_DH:
        return CKR_OK;
    case CKK_X9_42_DH:
        return requireAll(obj, {CKA_SUBPRIME_BITS, CKA_SUBPRIME});
    case CKK_DSA:
        return requireAll(obj, {CKA_SUBPRIME});
    default:
        return CKR_GENERAL_ERROR;
    }
}

} // namespace

// A stored value always wins: the new value is written only when the type is absent. A required
// default whose type is absent gives CKR_TEMPLATE_INCOMPLETE instead.
CK_RV SetAttributeFromTemplate(P11Obj* obj, CK_ATTRIBUTE_TYPE type, const void* pValue, CK_ULONG ulValueLen)
{
    CK_ATTRIBUTE* stored = nullptr;
    const CK_RV rv = P11Obj_peekAttribute(obj, type, &stored);
    if (rv != CKR_OK)
        return rv;
    if (stored != nullptr)
        return CKR_OK;
    if (pValue == nullptr && ulValueLen == 1)
        return CKR_TEMPLATE_INCOMPLETE;
    return P11Obj_setValue(obj, type, pValue, ulValueLen);
}

// CKA_CLASS must be readable, and its value picks the default list. Any class not handled here,
// such as a hardware feature, gives CKR_GENERAL_ERROR.
CK_RV MakeFullTemplate(P11Obj* obj)
{
    CK_OBJECT_CLASS objectClass = 0;
    CK_RV rv = P11Obj_getUlongValue(obj, CKA_CLASS, &objectClass);
    if (rv != CKR_OK)
        return rv;
    CK_KEY_TYPE keyType = 0;
    switch (objectClass) {
    case CKO_DATA:
        return applyDefaults(obj, dataDefaults);
    case CKO_CERTIFICATE: {
        CK_CERTIFICATE_TYPE certificateType = 0;
        // The type is read before any default is applied; only CKC_X_509 goes on to the full list.
        rv = P11Obj_getUlongValue(obj, CKA_CERTIFICATE_TYPE, &certificateType);
        if (rv == CKR_OK)
            rv = applyDefaults(obj, certificateDates);
        if (rv != CKR_OK)
            return rv;
        if (certificateType != CKC_X_509)
            return CKR_GENERAL_ERROR;
        return applyDefaults(obj, certificateDefaults);
    }
    case CKO_PUBLIC_KEY:
        // The key type is read before the defaults, and the per-type step runs after them.
        rv = P11Obj_getUlongValue(obj, CKA_KEY_TYPE, &keyType);
        if (rv == CKR_OK)
            rv = applyDefaults(obj, publicKeyDefaults);
        return rv != CKR_OK ? rv : completePublicKey(obj, keyType);
    case CKO_PRIVATE_KEY:
        rv = P11Obj_getUlongValue(obj, CKA_KEY_TYPE, &keyType);
        if (rv == CKR_OK)
            rv = applyDefaults(obj, privateKeyDefaults);
        // Private keys derive the key history here and secret keys inside completeSecretKey;
        // public keys and domain parameters get none.
        if (rv == CKR_OK)
            rv = deriveKeyHistory(obj);
        return rv != CKR_OK ? rv : completePrivateKey(obj, keyType);
    case CKO_SECRET_KEY:
        rv = P11Obj_getUlongValue(obj, CKA_KEY_TYPE, &keyType);
        return rv != CKR_OK ? rv : completeSecretKey(obj, keyType);
    case CKO_DOMAIN_PARAMETERS:
        rv = P11Obj_getUlongValue(obj, CKA_KEY_TYPE, &keyType);
        return rv != CKR_OK ? rv : completeDomainParameters(obj, keyType);
    default:
        return CKR_GENERAL_ERROR;
    }
}
