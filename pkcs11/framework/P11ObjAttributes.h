#pragma once
// Typed attribute helpers of the object model. They take no lock: callers hold the object's lock or own an
// object that no other thread can reach yet. Values are checked for their exact size before they are read.
#include <vector>

#include "crypto/numbers/map.h"
#include "pkcs11/framework/P11Types.h"

CK_RV P11Obj_getBoolValue(P11Obj* obj, CK_ATTRIBUTE_TYPE type, CK_BBOOL* value);
CK_RV P11Obj_getUlongValue(P11Obj* obj, CK_ATTRIBUTE_TYPE type, CK_ULONG* value);
CK_RV P11Obj_getAttributeSize(P11Obj* obj, CK_ATTRIBUTE_TYPE type, CK_ULONG* size);
CK_RV P11Obj_getValue(P11Obj* obj, CK_ATTRIBUTE_TYPE type, CK_BYTE* buffer, CK_ULONG* length);
// The whole value, as P11Obj_getAttributeSize and P11Obj_getValue answer for it.
CK_RV P11Obj_getBytes(P11Obj* obj, CK_ATTRIBUTE_TYPE type, std::vector<CK_BYTE>* value);
CK_RV P11Obj_setValue(P11Obj* obj, CK_ATTRIBUTE_TYPE type, const void* bytes, CK_ULONG length);
CK_RV P11Obj_setUlongValue(P11Obj* obj, CK_ATTRIBUTE_TYPE type, CK_ULONG value);
CK_RV P11Obj_setBoolValue(P11Obj* obj, CK_ATTRIBUTE_TYPE type, CK_BBOOL value);
CK_RV P11Obj_setAttributesfromTemplate(P11Obj* obj, CK_ATTRIBUTE* templ, CK_ULONG count);
CK_RV P11Obj_getKeyValueLength(P11Obj* obj, CK_ULONG* length);
CK_RV P11Obj_setKeyValue(P11Obj* obj, const CK_BYTE* bytes, CK_ULONG length, CK_BBOOL fromStart);

// The attribute's value as a big-endian unsigned number. The first reads into a number the caller made; the
// second makes one of length / 4 + 5 words, which the caller frees with map_xfree.
CK_RV P11Obj_getAttributeAsDig(P11Obj* obj, CK_ATTRIBUTE_TYPE type, dig* number);
CK_RV P11Obj_getAndAllocAttributeAsDig(P11Obj* obj, CK_ATTRIBUTE_TYPE type, dig** number);
// Stores the number as big-endian bytes of its minimal length.
CK_RV P11Obj_setDigValue(P11Obj* obj, CK_ATTRIBUTE_TYPE type, const dig* number);
