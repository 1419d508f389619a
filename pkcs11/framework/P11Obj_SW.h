#pragma once
// The software object class "P11Obj_SW": the framework's in-memory object, which keeps its attributes in
// the 66 slots of the PKCS#11 v2.20 types below 0x310 that objects carry.
#include "pkcs11/framework/P11AttributeSchema.h"
#include "pkcs11/framework/P11Obj.h"

struct P11Obj_SW : P11Obj {
    CK_ATTRIBUTE* attributeSlots[kP11SoftwareSlotCount] = {};
    CK_ULONG count = 0; // occupied slots
};

const P11ObjClass* P11SWObj_GetClass();

CK_RV P11Obj_SW_construct(P11Obj** obj);
CK_RV P11Obj_SW_token_construct(P11Obj** obj, P11Token* token);
CK_RV P11Obj_SW_destruct(P11Obj** obj);
CK_RV P11Obj_SW_setAttribute(P11Obj* obj, CK_ATTRIBUTE* attribute);
CK_RV P11Obj_SW_getAttribute(P11Obj* obj, CK_ATTRIBUTE* attribute);
CK_RV P11Obj_SW_peekAttribute(P11Obj* obj, CK_ATTRIBUTE_TYPE type, CK_ATTRIBUTE** stored);
CK_RV P11Obj_SW_copy(P11Obj* source, P11Obj* target);
CK_RV P11Obj_SW_compare(P11Obj* obj, CK_ATTRIBUTE* attribute, CK_BBOOL* equal);
CK_RV P11Obj_SW_enumAttributes(P11Obj* obj, CK_ULONG* cursor, CK_ATTRIBUTE** attribute);
CK_RV P11Obj_SW_getAttributeCount(P11Obj* obj, CK_ULONG* count);
