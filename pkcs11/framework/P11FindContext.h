#pragma once
// The state of one find: the handles of the matching objects, in the order found. A find keeps handles,
// not object pointers, so an object destroyed or refreshed away meanwhile cannot be reached through it.
#include <cstddef>
#include <vector>

#include "pkcs11/framework/P11Types.h"

struct P11FindContext {
    std::vector<CK_OBJECT_HANDLE> results;
    std::size_t taken = 0; // the results before this one went to the caller
    CK_ATTRIBUTE* templ = nullptr; // the caller's template, read only while C_FindObjectsInit runs
    CK_ULONG count = 0;
};

CK_RV P11FindContext_construct(P11FindContext** context);
CK_RV P11FindContext_destruct(P11FindContext** context);
CK_RV P11FindContext_setFindTemplate(P11FindContext* context, CK_ATTRIBUTE* templ, CK_ULONG count);
// Appends the object's handle when it matches the template (an empty template matches every object).
CK_RV P11FindContext_checkObject(P11FindContext* context, P11Obj* obj);
// Appends the handles of objects that the caller knows to match, in their order.
CK_RV P11FindContext_addMatches(P11FindContext* context, P11Obj* const* objects, std::size_t count);
// What the template's leading CKA_CLASS entries ask for, compared as P11Obj_compareToTemplate compares (the
// same length and bytes as the stored CKA_CLASS): `entries` is their number and, when there are any,
// `objectClass` the class they ask for. False when no object can match them (they ask for two classes, or
// one holds no value of a class's length), so that a database that knows its objects' classes needs to look only at
// the objects of that class, and at none of them when the template asks for nothing else.
bool P11FindContext_leadingClass(const P11FindContext* context, CK_ULONG* entries, CK_OBJECT_CLASS* objectClass);
// Takes up to max handles off the front of the results that are left.
CK_RV P11FindContext_getResults(P11FindContext* context, CK_OBJECT_HANDLE* out, CK_ULONG max, CK_ULONG* found);
