#pragma once
// A ready-made attribute store of 84 slots for classes that keep their attributes in slots (the
// certificate, trust and private-key classes implement their slots 2 to 8 with it).
#include "pkcs11/framework/P11AttributeSchema.h"

struct P11AttrObj {
    CK_ATTRIBUTE* attributeSlots[kP11AttrObjSlotCount] = {};
    CK_ULONG count = 0; // slots ever filled; never lowered
};

CK_RV P11AttrObj_construct(P11AttrObj** store);
CK_RV P11AttrObj_destruct(P11AttrObj** store);
CK_RV P11AttrObj_setAttribute(P11AttrObj* store, CK_ATTRIBUTE* attribute);
CK_RV P11AttrObj_getAttribute(P11AttrObj* store, CK_ATTRIBUTE* attribute);
CK_RV P11AttrObj_peekAttribute(P11AttrObj* store, CK_ATTRIBUTE_TYPE type, CK_ATTRIBUTE** stored);
CK_RV P11AttrObj_compare(P11AttrObj* store, CK_ATTRIBUTE* attribute, CK_BBOOL* equal);
CK_RV P11AttrObj_copy(P11AttrObj* source, P11AttrObj* target);
CK_RV P11AttrObj_enumAttributes(P11AttrObj* store, CK_ULONG* cursor, CK_ATTRIBUTE** attribute);
CK_RV P11AttrObj_getAttributeCount(P11AttrObj* store, CK_ULONG* count);
CK_RV P11AttrObj_setValue(P11AttrObj* store, CK_ATTRIBUTE_TYPE type, const void* bytes, CK_ULONG length);
CK_RV P11AttrObj_setUlongValue(P11AttrObj* store, CK_ATTRIBUTE_TYPE type, CK_ULONG value);
CK_RV P11AttrObj_setBoolValue(P11AttrObj* store, CK_ATTRIBUTE_TYPE type, CK_BBOOL value);
