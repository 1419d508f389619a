// Whole-template checks of the attribute policy: one object's attributes against the tables, the templates
// of create, copy and set, and the mechanism-driven templates of generation, unwrapping and derivation;
// besides, the sensitivity and modifiability questions of the attribute read and write paths.
#include "pkcs11/framework/P11AttributeSchema.h"
#include "pkcs11/framework/P11Obj.h"
#include "pkcs11/framework/P11ObjAttributes.h"
#include "pkcs11/framework/P11Obj_SW.h"
#include "pkcs11/framework/P11TemplatePolicy.h"
#include "pkcs11/framework/mechanisms/P11Mechanism.h"

namespace {

// The template held in a temporary software object for the length of one check.
class TemplateObject {
public:
    // Copies the template into a fresh software object. rv holds the first failure, from
    // construction or from storing the template, and callers test it before using obj.
    TemplateObject(CK_ATTRIBUTE* templ, CK_ULONG count)
    {
        rv = P11Obj_SW_construct(&obj);
        if (rv == CKR_OK)
            rv = P11Obj_setAttributesfromTemplate(obj, templ, count);
    }
    ~TemplateObject() { P11Obj_destruct(&obj); }
    // With copying deleted, the temporary object is destructed exactly once, when the holder
    // leaves scope on any return path.
    TemplateObject(const TemplateObject&) = delete;
    TemplateObject& operator=(const TemplateObject&) = delete;

    P11Obj* obj = nullptr;
    CK_RV rv;
};

// The row of a mechanism that the software class's table has for the operation, or null.
const P11Mechanism* rowFor(CK_MECHANISM_TYPE mechanism, CK_FLAGS operation)
{
    // A mechanism that is in the software table but lacks the operation's flag counts as absent.
    // For example, a row without CKF_GENERATE gives null for a generation lookup.
    const P11Mechanism* row = P11Mechanism_find(P11Mechanisms_software(), mechanism);
    return row != nullptr && (row->operations & operation) != 0 ? row : nullptr;
}

// Kind of a secret key by its key type, 0 for any other type.
CK_ULONG secretKindOf(CK_KEY_TYPE keyType)
{
    // AES, RC2, RC4, RC5 and generic secrets share one kind, and the DES family has another. A
    // result of 0 tells the caller that the key type is not a secret key.
    switch (keyType) {
    case CKK_GENERIC_SECRET:
    case CKK_RC2:
    case CKK_RC4:
    case CKK_RC5:
    case CKK_AES:
        return P11_KIND_OTHER_SECRET;
    case CKK_DES:
    case CKK_DES2:
    case CKK_DES3:
        return P11_KIND_DES_SECRET;
    default:
        return 0;
    }
}

// The class that an object of the kind must carry, or 0 for kinds whose class is not compared.
CK_OBJECT_CLASS classOfKind(CK_ULONG kind, bool* compared)
{
    *compared = true;
    // Groups are tested in this order. Parameter kinds match none of them, so they fall through
    // with compared set false and their class is never checked.
    if (kind & P11_KIND_DATA)
        return CKO_DATA;
    if (kind & P11_KIND_CERTIFICATE)
        return CKO_CERTIFICATE;
    if (kind & P11_KINDS_PUBLIC)
        return CKO_PUBLIC_KEY;
    if (kind & P11_KINDS_PRIVATE)
        return CKO_PRIVATE_KEY;
    if (kind & P11_KINDS_SECRET)
        return CKO_SECRET_KEY;
    *compared = false;
    return 0;
}

bool firstByteIs(const CK_ATTRIBUTE* attribute, CK_BYTE value)
{
    // Reads a CK_BBOOL by its first byte. An empty or null value matches neither CK_TRUE nor
    // CK_FALSE.
    return attribute->ulValueLen > 0 && attribute->pValue != nullptr &&
           *static_cast<const CK_BYTE*>(attribute->pValue) == value;
}

CK_RV checkAttributes(P11Obj* obj, CK_ULONG kind, CK_KEY_TYPE keyType, CK_ULONG operation)
{
    // P11Obj_enumAttributes advances the cursor, and a null attribute with CKR_OK ends the walk.
    CK_ULONG cursor = 0;
    for (;;) {
        CK_ATTRIBUTE* attribute = nullptr;
        CK_RV rv = P11Obj_enumAttributes(obj, &cursor, &attribute);
        if (rv != CKR_OK)
            return rv;
        if (attribute == nullptr)
            return CKR_OK;
        // Each attribute must be allowed for this kind and operation and must hold a valid value
        // for the key type. The first failure is returned, and later attributes go unexamined.
        rv = AttributeAllowed(attribute->type, kind, operation);
        if (rv != CKR_OK)
            return rv;
        if (!AttributevalueValid(attribute->type, attribute->pValue, attribute->ulValueLen, keyType))
            return CKR_ATTRIBUTE_VALUE_INVALID;
        // Once sensitive or unextractable, a key stays so (PKCS#11 v2.20 table 15, footnotes 8 and 11).
        if (operation & (P11_TEMPLATE_COPY | P11_TEMPLATE_SET)) {
            // Only the lowering values are refused. CKA_SENSITIVE set to CK_TRUE or
            // CKA_EXTRACTABLE set to CK_FALSE passes here.
            if ((attribute->type == CKA_SENSITIVE && firstByteIs(attribute, CK_FALSE)) ||
                (attribute->type == CKA_EXTRACTABLE && firstByteIs(attribute, CK_TRUE)))
                return CKR_ATTRIBUTE_READ_ONLY;
        }
    }
}

// A present CK_ULONG attribute's value; *present tells whether it is there.
CK_RV presentUlong(P11Obj* obj, CK_ATTRIBUTE_TYPE type, CK_ULONG* value, bool* present)
{
    // An absent attribute (CKR_TEMPLATE_INCOMPLETE) becomes CKR_OK with present false. Any other
    // failure is returned unchanged.
    const CK_RV rv = P11Obj_getUlongValue(obj, type, value);
    *present = rv == CKR_OK;
    return rv == CKR_TEMPLATE_INCOMPLETE ? CKR_OK : rv;
}

// The template checked as an object of a kind fixed by the mechanism.
CK_RV checkKindOf(CK_ULONG kind, CK_KEY_TYPE keyType, CK_ULONG operation, CK_ATTRIBUTE* templ, CK_ULONG count)
{
    TemplateObject temporary(templ, count);
    return temporary.rv != CKR_OK ? temporary.rv : CheckObject(temporary.obj, kind, keyType, operation);
}

} // namespace

CK_RV CheckObject(P11Obj* obj, CK_ULONG kind, CK_KEY_TYPE keyType, CK_ULONG operation)
{
    // The per-attribute checks run first and ObjComplete second. Only when both pass are class,
    // key type and value length compared against the expected kind.
    CK_RV rv = checkAttributes(obj, kind, keyType, operation);
    if (rv == CKR_OK)
        rv = ObjComplete(obj, kind, operation);
    if (rv != CKR_OK)
        return rv;

    bool present = false;
    CK_OBJECT_CLASS objectClass = 0;
    rv = presentUlong(obj, CKA_CLASS, &objectClass, &present);
    if (rv != CKR_OK)
        return rv;
    bool compared = false;
    const CK_OBJECT_CLASS expectedClass = classOfKind(kind, &compared);
    // A class absent from the template is accepted. A present class must match the kind:
    // CKO_PUBLIC_KEY given for P11_KIND_RSA_PRIVATE (0x80, inside P11_KINDS_PRIVATE) expects
    // CKO_PRIVATE_KEY and gives CKR_TEMPLATE_INCONSISTENT.
    if (present && compared && objectClass != expectedClass)
        return CKR_TEMPLATE_INCONSISTENT;

    CK_KEY_TYPE givenKeyType = 0;
    rv = presentUlong(obj, CKA_KEY_TYPE, &givenKeyType, &present);
    if (rv != CKR_OK)
        return rv;
    // Unlike the class, a present key type is compared for every kind.
    if (present && givenKeyType != keyType)
        return CKR_TEMPLATE_INCONSISTENT;

    CK_ULONG valueLen = 0;
    rv = presentUlong(obj, CKA_VALUE_LEN, &valueLen, &present);
    if (rv != CKR_OK)
        return rv;
    CK_ATTRIBUTE* value = nullptr;
    rv = P11Obj_peekAttribute(obj, CKA_VALUE, &value);
    // CKA_VALUE may be absent, in which case value stays null. When CKA_VALUE and CKA_VALUE_LEN
    // are both given, CKA_VALUE_LEN 16 with a 24-byte value is inconsistent.
    if (rv != CKR_OK && rv != CKR_ATTRIBUTE_TYPE_INVALID)
        return rv;
    if (present && value != nullptr && valueLen != value->ulValueLen)
        return CKR_TEMPLATE_INCONSISTENT;
    return CKR_OK;
}

CK_RV CheckTemplate(P11Obj* obj, CK_ATTRIBUTE* templ, CK_ULONG count, CK_ULONG operation)
{
    if (obj == nullptr)
        return CKR_OBJECT_HANDLE_INVALID;
    if (templ == nullptr && count > 0)
        return CKR_ARGUMENTS_BAD;
    TemplateObject temporary(templ, count);
    if (temporary.rv != CKR_OK)
        return temporary.rv;
    CK_ULONG kind = 0;
    CK_KEY_TYPE keyType = 0;
    // For create, the kind and key type come from the template itself. For copy and set they come
    // from the existing object, and the template is then checked as that kind.
    const CK_RV rv = GetObjAndKeyType(operation == P11_TEMPLATE_CREATE ? temporary.obj : obj, &kind, &keyType);
    return rv != CKR_OK ? rv : CheckObject(temporary.obj, kind, keyType, operation);
}

CK_RV CheckTemplateGenerate(CK_ATTRIBUTE* templ, CK_ULONG count, CK_MECHANISM* mechanism)
{
    if (mechanism == nullptr || (templ == nullptr && count > 0))
        return CKR_ARGUMENTS_BAD;
    // A PBKDF2 generation is held to the derive rules and skips the table lookup entirely.
    if (mechanism->mechanism == CKM_PKCS5_PBKD2)
        return CheckTemplateDerive(templ, count, CKM_PKCS5_PBKD2);
    const P11Mechanism* row = rowFor(mechanism->mechanism, CKF_GENERATE);
    if (row == nullptr)
        return CKR_MECHANISM_INVALID;
    // The row's makes field fixes the kind and key type the new key must have. CheckObject then
    // rejects a template whose class or key type says otherwise.
    return checkKindOf(row->makes.kind, row->makes.keyType, P11_TEMPLATE_GENERATE, templ, count);
}

CK_RV CheckTemplatesGeneratePair(CK_ATTRIBUTE* publicTempl, CK_ULONG publicCount, CK_ATTRIBUTE* privateTempl,
                                 CK_ULONG privateCount, CK_MECHANISM* mechanism)
{
    if (mechanism == nullptr || (publicTempl == nullptr && publicCount > 0) ||
        (privateTempl == nullptr && privateCount > 0))
        return CKR_ARGUMENTS_BAD;
    const P11Mechanism* row = rowFor(mechanism->mechanism, CKF_GENERATE_KEY_PAIR);
    if (row == nullptr)
        return CKR_MECHANISM_INVALID;
    const P11MechanismMakes& makes = row->makes;
    // The public template is checked against makes.publicKind, then the private template against
    // makes.kind, both with the same key type. A failure in the public template returns before the
    // private one is read.
    const CK_RV rv = checkKindOf(makes.publicKind, makes.keyType, P11_TEMPLATE_GENERATE, publicTempl, publicCount);
    return rv != CKR_OK ? rv
                        : checkKindOf(makes.kind, makes.keyType, P11_TEMPLATE_GENERATE, privateTempl, privateCount);
}

CK_RV CheckTemplateUnwrap(CK_ATTRIBUTE* templ, CK_ULONG count, CK_MECHANISM* mechanism)
{
    if (mechanism == nullptr || (templ == nullptr && count > 0))
        return CKR_ARGUMENTS_BAD;
    TemplateObject temporary(templ, count);
    if (temporary.rv != CKR_OK)
        return temporary.rv;
    CK_KEY_TYPE keyType = 0;
    // Unwrapping has no kind fixed by the table, so the key type is read from the template. Any
    // failure to read it is returned before the mechanism is looked up.
    CK_RV rv = P11Obj_getUlongValue(temporary.obj, CKA_KEY_TYPE, &keyType);
    if (rv != CKR_OK)
        return rv;
    const P11Mechanism* row = rowFor(mechanism->mechanism, CKF_UNWRAP);
    if (row == nullptr)
        return CKR_MECHANISM_INVALID;
    // An RSA key unwraps secret keys only; a symmetric one also RSA, DSA and DH private keys.
    CK_ULONG kind = secretKindOf(keyType);
    // When the row does not list CKK_RSA, RSA, DSA and DH key types map to their private kinds.
    // Any key type still at kind 0, such as CKK_EC, gives CKR_TEMPLATE_INCONSISTENT.
    if ((row->keyTypes & P11_keyTypeBit(CKK_RSA)) == 0) {
        if (keyType == CKK_RSA)
            kind = P11_KIND_RSA_PRIVATE;
        else if (keyType == CKK_DSA)
            kind = P11_KIND_DSA_PRIVATE;
        else if (keyType == CKK_DH)
            kind = P11_KIND_DH_PRIVATE;
    }
    if (kind == 0)
        return CKR_TEMPLATE_INCONSISTENT;
    return CheckObject(temporary.obj, kind, keyType, P11_TEMPLATE_UNWRAP);
}

CK_RV CheckTemplateDerive(CK_ATTRIBUTE* templ, CK_ULONG count, CK_MECHANISM_TYPE mechanismType)
{
    if (templ == nullptr && count > 0)
        return CKR_ARGUMENTS_BAD;
    TemplateObject temporary(templ, count);
    if (temporary.rv != CKR_OK)
        return temporary.rv;
    // The key type defaults to generic secret. CKM_SSL3_MASTER_KEY_DERIVE keeps that default
    // without reading the template, so a template naming another key type fails in CheckObject.
    // Every mechanism other than XOR must name CKA_KEY_TYPE.
    CK_KEY_TYPE keyType = CKK_GENERIC_SECRET;
    CK_RV rv = CKR_OK;
    if (mechanismType == CKM_XOR_BASE_AND_DATA) {
        bool present = false;
        rv = presentUlong(temporary.obj, CKA_KEY_TYPE, &keyType, &present);
        if (rv == CKR_OK && !present) {
            keyType = CKK_GENERIC_SECRET;
            // Storing the default in the temporary object lets CheckObject and ObjComplete see the
            // key type as if the template had given it.
            rv = P11Obj_setUlongValue(temporary.obj, CKA_KEY_TYPE, keyType);
        }
    } else if (mechanismType != CKM_SSL3_MASTER_KEY_DERIVE) {
        rv = P11Obj_getUlongValue(temporary.obj, CKA_KEY_TYPE, &keyType);
    }
    return rv != CKR_OK ? rv : CheckObject(temporary.obj, P11_KIND_OTHER_SECRET, keyType, P11_TEMPLATE_DERIVE);
}

CK_RV ObjIsSensitive(P11Obj* obj, CK_BBOOL* isSensitive)
{
    *isSensitive = CK_FALSE;
    CK_BBOOL sensitive = CK_FALSE;
    CK_RV rv = P11Obj_getBoolValue(obj, CKA_SENSITIVE, &sensitive);
    // A missing CKA_SENSITIVE counts as not sensitive, and CKA_EXTRACTABLE is not consulted at all
    // in that case.
    if (rv == CKR_TEMPLATE_INCOMPLETE || rv == CKR_ATTRIBUTE_TYPE_INVALID)
        return CKR_OK;
    if (rv != CKR_OK)
        return rv;
    if (sensitive) {
        *isSensitive = CK_TRUE;
        return CKR_OK;
    }
    CK_BBOOL extractable = CK_TRUE;
    // A false CKA_SENSITIVE with CKA_EXTRACTABLE false still reports the object as sensitive. A
    // failure to read CKA_EXTRACTABLE is returned with *isSensitive left false.
    rv = P11Obj_getBoolValue(obj, CKA_EXTRACTABLE, &extractable);
    if (rv != CKR_OK)
        return rv;
    *isSensitive = extractable ? CK_FALSE : CK_TRUE;
    return CKR_OK;
}

CK_RV AttrSensitive(CK_ATTRIBUTE* attribute)
{
    if (!P11Attribute_isSecret(attribute->type))
        return CKR_OK;
    attribute->ulValueLen = CK_UNAVAILABLE_INFORMATION;
    return CKR_ATTRIBUTE_SENSITIVE;
}

CK_RV ObjModifiable(P11Obj* obj)
{
    CK_BBOOL modifiable = CK_FALSE;
    const CK_RV rv = P11Obj_getBoolValue(obj, CKA_MODIFIABLE, &modifiable);
    if (rv != CKR_OK)
        return rv == CKR_ATTRIBUTE_TYPE_INVALID ? CKR_TEMPLATE_INCOMPLETE : rv;
    return modifiable ? CKR_OK : CKR_ATTRIBUTE_READ_ONLY;
}
