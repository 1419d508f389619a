/*
 * Builds the common parts of the token's stored-attribute objects: a class table whose read hooks
 * forward to the object's P11AttrObj store, and the init, fini and copy routines that pair the
 * object header with that store. P11Obj_Torvi_initStored must run before any hook is used, because
 * every hook reaches the store through the object. P11Obj_Torvi_finiStored undoes initStored in
 * reverse order. P11Obj_Torvi_copyStored replaces the target's store only after a whole copy has
 * been made.
 */
#include "pkcs11/token/P11Obj_Torvi.h"

#include "pkcs11/framework/P11Mutex.h"
#include "pkcs11/framework/Torvi_p11trace.h"

namespace {

// The cast holds only for objects whose class table came from P11Obj_Torvi_storedClass, so every
// hook below assumes that obj really is a P11Obj_Torvi with a constructed store.
P11AttrObj* store(P11Obj* obj) { return static_cast<P11Obj_Torvi*>(obj)->attributes; }

CK_RV readOnly(P11Obj*, CK_ATTRIBUTE*) { return CKR_ATTRIBUTE_READ_ONLY; }
CK_RV getAttribute(P11Obj* obj, CK_ATTRIBUTE* attribute) { return P11AttrObj_getAttribute(store(obj), attribute); }
CK_RV peekAttribute(P11Obj* obj, CK_ATTRIBUTE_TYPE type, CK_ATTRIBUTE** stored)
{
    return P11AttrObj_peekAttribute(store(obj), type, stored);
}
CK_RV compare(P11Obj* obj, CK_ATTRIBUTE* attribute, CK_BBOOL* equal)
{
    return P11AttrObj_compare(store(obj), attribute, equal);
}
CK_RV noEnumeration(P11Obj*, CK_ULONG*, CK_ATTRIBUTE**) { return CKR_FUNCTION_NOT_SUPPORTED; }
CK_RV noCount(P11Obj*, CK_ULONG*) { return CKR_FUNCTION_NOT_SUPPORTED; }

} // namespace

P11ObjClass P11Obj_Torvi_storedClass(const char* name)
{
    P11ObjClass c{};
    c.name = name;
    c.setAttribute = readOnly;
    c.getAttribute = getAttribute;
    c.peekAttribute = peekAttribute;
    c.compare = compare;
    c.enumAttributes = noEnumeration;
    c.getAttributeCount = noCount;
    return c;
}

CK_RV P11Obj_Torvi_initStored(P11Obj_Torvi* obj, const P11ObjClass* clazz)
{
    CK_RV rv = P11Obj_initHeader(obj, clazz, nullptr);
    if (rv != CKR_OK)
        return rv;
    rv = P11AttrObj_construct(&obj->attributes);
    // When the store cannot be made, the header is unwound here, so a failed init leaves the
    // caller only the bare object to free (constructStored does that with a plain delete).
    if (rv != CKR_OK)
        P11Obj_finiHeader(obj);
    return rv;
}

CK_RV P11Obj_Torvi_finiStored(P11Obj_Torvi* obj)
{
    // The store goes first and the header last, the reverse of the order in
    // P11Obj_Torvi_initStored.
    P11AttrObj_destruct(&obj->attributes);
    return P11Obj_finiHeader(obj);
}

CK_RV P11Obj_Torvi_copyStored(P11Obj* source, P11Obj* target)
{
    // Requiring the same class table keeps both casts to P11Obj_Torvi valid, since only classes
    // built on the stored class share this copy hook.
    if (source == nullptr || target == nullptr || target->clazz != source->clazz)
        return CKR_ARGUMENTS_BAD;
    // A fresh store first, so that a failed copy leaves the target's attributes as they were.
    P11AttrObj* copy = nullptr;
    CK_RV rv = P11AttrObj_construct(&copy);
    if (rv == CKR_OK)
        rv = P11AttrObj_copy(store(source), copy);
    if (rv != CKR_OK) {
        P11AttrObj_destruct(&copy);
        return rv;
    }
    P11AttrObj_destruct(&static_cast<P11Obj_Torvi*>(target)->attributes);
    static_cast<P11Obj_Torvi*>(target)->attributes = copy;
    return CKR_OK;
}

void P11Obj_Torvi_traceException(const std::exception* e)
{
    if (e != nullptr)
        QOZ_TRACE(1, "Exception caught: %s", e->what());
    else
        QOZ_TRACE(1, "Unknown exception");
}
