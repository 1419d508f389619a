#pragma once
// The object flows behind C_GetAttributeValue, C_SetAttributeValue, C_CreateObject, C_CopyObject and
// C_DestroyObject, C_GenerateKey, C_GenerateKeyPair, C_DeriveKey and C_UnwrapKey, once the caller resolved
// the handles: the template policy, the class's key operation, completion, and adding the new object to its
// session or the token. A failed creation flow leaves the new object unlisted; the caller destroys it.
//
// A created object belongs to its session or token once it is added, and another thread may destroy it from
// then on (a logout, C_DestroyObject); a caller that reads it afterwards (its handle) holds a reference of its
// own across the flow (P11Obj_retain before, P11Obj_release after).
#include "pkcs11/framework/P11Types.h"

CK_RV P11Obj_getAttributeValues(P11Obj* obj, CK_ATTRIBUTE* templ, CK_ULONG count);
// The same where the caller keeps the attributes steady (P11Token_readObject).
CK_RV P11Obj_getAttributeValuesInlock(P11Obj* obj, CK_ATTRIBUTE* templ, CK_ULONG count);
CK_RV P11Obj_setAttributeValues(P11Obj* obj, CK_ATTRIBUTE* templ, CK_ULONG count);
CK_RV P11Obj_completeObject(P11Obj* obj, P11Session* session, P11Token* token);
CK_RV P11Obj_addObject(P11Obj* obj, P11Session* session);
CK_RV P11Obj_removeObject(P11Obj* obj, P11Session* session);
CK_RV P11Obj_destroyObject(P11Obj** obj, P11Session* session);
CK_RV P11Obj_createObject(P11Obj* obj, CK_ATTRIBUTE* templ, CK_ULONG count, P11Session* session);
CK_RV P11Obj_copyObject(P11Obj* source, P11Obj* newObj, CK_ATTRIBUTE* templ, CK_ULONG count, P11Session* session);
CK_RV P11Obj_createAndGenerateKey(P11Obj* newKey, CK_MECHANISM* mechanism, CK_ATTRIBUTE* templ, CK_ULONG count,
                                  P11Session* session);
CK_RV P11Obj_createAndGenerateKeyPair(P11Obj* publicKey, P11Obj* privateKey, CK_MECHANISM* mechanism,
                                      CK_ATTRIBUTE* publicTempl, CK_ULONG publicCount, CK_ATTRIBUTE* privateTempl,
                                      CK_ULONG privateCount, P11Session* session);
CK_RV P11Obj_createAndDeriveKey(P11Obj* baseKey, CK_MECHANISM* mechanism, CK_ATTRIBUTE* templ, CK_ULONG count,
                                P11Session* session, P11Obj* newKey);
CK_RV P11Obj_createAndUnwrapKey(P11Obj* unwrappingKey, CK_MECHANISM* mechanism, CK_ATTRIBUTE* templ, CK_ULONG count,
                                P11Session* session, CK_BYTE* wrapped, CK_ULONG wrappedLen, P11Obj* newKey);
