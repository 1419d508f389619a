#pragma once
// A stored attribute: a separately allocated CK_ATTRIBUTE whose value is a separately allocated copy of the
// bytes (null when the length is 0). Shared by the attribute store and the software object class. Values are
// wiped before their memory is released or replaced, since they may hold key material.
#include "pkcs11/framework/pkcs11.h"

// Stores a copy of `from` in *slot, allocating the record when the slot is empty. A length above 0 with no
// value is CKR_ATTRIBUTE_VALUE_INVALID. Without memory: a new record is not made (slot stays empty), an
// existing one keeps its type with length 0, and CKR_HOST_MEMORY is returned. *created tells whether a new
// record was made.
CK_RV P11StoredAttribute_store(CK_ATTRIBUTE** slot, const CK_ATTRIBUTE* from, bool* created);
void P11StoredAttribute_free(CK_ATTRIBUTE** slot);
// C_GetAttributeValue for one stored attribute (null: not there): PKCS#11 v2.20 section 11.7.
CK_RV P11StoredAttribute_get(const CK_ATTRIBUTE* stored, CK_ATTRIBUTE* out);
bool P11StoredAttribute_equals(const CK_ATTRIBUTE* stored, const CK_ATTRIBUTE* other);
