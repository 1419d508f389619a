#pragma once
// What the token's certificate, NSS trust and private-key classes share: an object header followed by an
// 84-slot attribute store, filled once from a certificate and read-only afterwards.
#include <exception>

#include "pkcs11/framework/P11AttrObj.h"
#include "pkcs11/framework/P11Obj.h"

struct P11Obj_Torvi : P11Obj {
    P11AttrObj* attributes = nullptr;
};

// A class table whose attribute slots read the store, refuse every set (CKR_ATTRIBUTE_READ_ONLY) and answer
// enumeration with CKR_FUNCTION_NOT_SUPPORTED; the class adds its destruct, copy and key operations.
P11ObjClass P11Obj_Torvi_storedClass(const char* name);

// The header's mutexes and an empty store; on failure nothing is left made.
CK_RV P11Obj_Torvi_initStored(P11Obj_Torvi* obj, const P11ObjClass* clazz);
// Releases the store and the header's mutexes (not the object).
CK_RV P11Obj_Torvi_finiStored(P11Obj_Torvi* obj);
// The target of a refresh takes a copy of every attribute of the source (both of the class).
CK_RV P11Obj_Torvi_copyStored(P11Obj* source, P11Obj* target);

// Runs a constructor's allocation, turning an exception into a traced CKR_GENERAL_ERROR.
template <typename Make> CK_RV P11Obj_Torvi_guardedNew(Make make);

// The error trace of an exception caught at the framework's edge ("Exception caught: %s" or "Unknown
// exception").
void P11Obj_Torvi_traceException(const std::exception* e);

template <typename Make> CK_RV P11Obj_Torvi_guardedNew(Make make)
{
    try {
        return make();
    } catch (const std::exception& e) {
        P11Obj_Torvi_traceException(&e);
    } catch (...) {
        P11Obj_Torvi_traceException(nullptr);
    }
    return CKR_GENERAL_ERROR;
}
