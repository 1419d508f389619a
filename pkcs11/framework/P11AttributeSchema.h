#pragma once
// The attribute schema: one row per attribute type that the framework knows, sorted by type. A row says how
// the value is read (and printed by the trace), whether it is key material, where the object classes keep
// it and the rule its value must meet in a template. The slot lists of the object classes, the trace's names
// and value texts, the sensitivity check and the template policy's value rules all read it; a new attribute
// is one new row.
#include "pkcs11/framework/pkcs11.h"

// How a value is read.
enum class P11AttrValue : unsigned char {
    bytes,       // any bytes, printed in hex
    text,        // UTF-8 text
    flag,        // a CK_BBOOL
    number,      // a CK_ULONG count or length
    objectClass, // a CK_OBJECT_CLASS
    keyType,     // a CK_KEY_TYPE
    trust,       // an NSS trust value (a CK_ULONG)
};

// The header that named the type. The trace prints the names of PKCS#11 v2.11 and of the NSS extensions;
// types of later versions print as numbers.
enum class P11AttrOrigin : unsigned char { v2_11, v2_20, nss };

// A template value's rule, given the key type of the object it is for; CK_TRUE when the value is acceptable.
typedef CK_BBOOL (*P11AttrValueRule)(const void* pValue, CK_ULONG ulValueLen, CK_KEY_TYPE keyType);

struct P11AttributeInfo {
    CK_ATTRIBUTE_TYPE type;
    const char* name;
    P11AttrOrigin origin;
    P11AttrValue value;
    bool secret;            // key material: never printed, unreadable from a sensitive object
    int slot;               // the attribute store's slot; the software class keeps the first 66 (kP11NoSlot: none)
    // Null: any value. Of the flags, those that a template may set have the flag rule (0 or 1); those that
    // only the token sets have none.
    P11AttrValueRule rule;
};

// The software object class keeps the 66 PKCS#11 v2.20 types below 0x310 that objects may carry; the
// attribute store adds the 16 NSS trust attributes and the two NSS certificate hashes (84 slots).
constexpr int kP11SoftwareSlotCount = 66;
constexpr int kP11AttrObjSlotCount = 84;
constexpr int kP11NoSlot = -1;

// The schema's rows, in ascending type order.
extern const P11AttributeInfo kP11AttributeSchema[];
extern const int kP11AttributeSchemaSize;

// The row of a type, or null for a type the framework does not know.
const P11AttributeInfo* P11Attribute_find(CK_ATTRIBUTE_TYPE type);
// Whether the type's value is key material.
bool P11Attribute_isSecret(CK_ATTRIBUTE_TYPE type);

// Slot of a type among the 66 software slots, or kP11NoSlot.
int P11_softwareSlotOf(CK_ATTRIBUTE_TYPE type);
// Slot of a type among the 84 attribute-store slots, or kP11NoSlot.
int P11_attrObjSlotOf(CK_ATTRIBUTE_TYPE type);
// The type kept in an attribute-store slot.
CK_ATTRIBUTE_TYPE P11_attrObjSlotType(int slot);
