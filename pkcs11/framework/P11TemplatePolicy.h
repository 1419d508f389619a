#pragma once
// The attribute and template policy: which attributes a template may hold for a kind of object in an
// operation, the value rule of each attribute, which attributes an operation needs, the consistency of a
// template with itself and with the mechanism, and the completion of a new object (defaults, dependent
// attributes, the RSA Chinese-remainder components). It takes no lock: callers hold the object's lock or own
// an object that no other thread can reach yet.
#include "pkcs11/framework/P11Types.h"

// Object kinds: exactly one bit per object, from its class and key type.
enum : CK_ULONG {
    P11_KIND_DATA = 0x1,
    P11_KIND_CERTIFICATE = 0x2,
    P11_KIND_RSA_PUBLIC = 0x4,
    P11_KIND_DSA_PUBLIC = 0x8,
    P11_KIND_EC_PUBLIC = 0x10,
    P11_KIND_DH_PUBLIC = 0x20,
    P11_KIND_X942_PUBLIC = 0x40,
    P11_KIND_RSA_PRIVATE = 0x80,
    P11_KIND_DSA_PRIVATE = 0x100,
    P11_KIND_EC_PRIVATE = 0x200,
    P11_KIND_DH_PRIVATE = 0x400,
    P11_KIND_X942_PRIVATE = 0x800,
    P11_KIND_DES_SECRET = 0x1000,
    P11_KIND_OTHER_SECRET = 0x2000,
    P11_KIND_DSA_PARAMS = 0x4000,
    P11_KIND_DH_PARAMS = 0x8000,
    P11_KIND_X942_PARAMS = 0x10000,

    P11_KINDS_ALL = 0x1FFFF,
    P11_KINDS_PUBLIC = 0x7C,
    P11_KINDS_PRIVATE = 0xF80,
    P11_KINDS_SECRET = 0x3000,
    P11_KINDS_PARAMS = 0x1C000,
};

// Template operations: one bit per call that brings a template.
enum : CK_ULONG {
    P11_TEMPLATE_CREATE = 0x1,
    P11_TEMPLATE_GENERATE = 0x2,
    P11_TEMPLATE_UNWRAP = 0x4,
    P11_TEMPLATE_DERIVE = 0x8,
    P11_TEMPLATE_COPY = 0x10,
    P11_TEMPLATE_SET = 0x20,
};

// The key type of data objects and certificates.
constexpr CK_KEY_TYPE kP11NoKeyType = 0xFFFFFFFF;

CK_RV GetObjAndKeyType(P11Obj* obj, CK_ULONG* kind, CK_KEY_TYPE* keyType);
// 0, CKR_ATTRIBUTE_READ_ONLY (a row without the operation) or CKR_ATTRIBUTE_TYPE_INVALID (no row).
CK_RV AttributeAllowed(CK_ATTRIBUTE_TYPE type, CK_ULONG kind, CK_ULONG operation);
CK_BBOOL AttributevalueValid(CK_ATTRIBUTE_TYPE type, const void* pValue, CK_ULONG ulValueLen, CK_KEY_TYPE keyType);
CK_RV ObjComplete(P11Obj* obj, CK_ULONG kind, CK_ULONG operation);
CK_RV CheckObject(P11Obj* obj, CK_ULONG kind, CK_KEY_TYPE keyType, CK_ULONG operation);

// Template checks; each holds the template in a temporary software object for the check.
// CheckTemplate serves create (with the new empty object), copy and set (with the existing object).
CK_RV CheckTemplate(P11Obj* obj, CK_ATTRIBUTE* templ, CK_ULONG count, CK_ULONG operation);
CK_RV CheckTemplateGenerate(CK_ATTRIBUTE* templ, CK_ULONG count, CK_MECHANISM* mechanism);
CK_RV CheckTemplatesGeneratePair(CK_ATTRIBUTE* publicTempl, CK_ULONG publicCount, CK_ATTRIBUTE* privateTempl,
                                 CK_ULONG privateCount, CK_MECHANISM* mechanism);
CK_RV CheckTemplateUnwrap(CK_ATTRIBUTE* templ, CK_ULONG count, CK_MECHANISM* mechanism);
CK_RV CheckTemplateDerive(CK_ATTRIBUTE* templ, CK_ULONG count, CK_MECHANISM_TYPE mechanismType);

// Completion of a new object once its key material is in place.
CK_RV MakeFullTemplate(P11Obj* obj);
// Stores {type, pValue, ulValueLen} only when the object lacks the type. Absent with a null value of length 1
// (the "required" marker) gives CKR_TEMPLATE_INCOMPLETE.
CK_RV SetAttributeFromTemplate(P11Obj* obj, CK_ATTRIBUTE_TYPE type, const void* pValue, CK_ULONG ulValueLen);

CK_RV ObjIsSensitive(P11Obj* obj, CK_BBOOL* isSensitive);
// For an entry read from a sensitive object: a secret component gets an unavailable length and
// CKR_ATTRIBUTE_SENSITIVE; any other type 0.
CK_RV AttrSensitive(CK_ATTRIBUTE* attribute);
CK_RV ObjModifiable(P11Obj* obj);

// Consistency of key parameters, each number a big-endian (pointer, length): FALSE when consistent.
struct P11Number {
    const void* bytes;
    CK_ULONG length;
};
CK_BBOOL TestRsaParams(P11Number n, P11Number e, P11Number d, P11Number p, P11Number q, P11Number dP, P11Number dQ,
                       P11Number qInv);
CK_BBOOL TestX942DHParams(P11Number prime, P11Number base, P11Number subprime, P11Number value);
// Completes an RSA private key's Chinese-remainder components from p, q and d.
CK_RV RSA_Calculate_Rem_Values(P11Obj* obj);

int Parity(CK_BYTE byte);
CK_BBOOL iszero(CK_ATTRIBUTE_TYPE type, const void* pValue, CK_ULONG ulValueLen);
