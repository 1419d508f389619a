#pragma once
// The token's objects made from a stored certificate: the certificate object ("P11Obj_Torvi_Certificate"),
// the NSS trust object of a root ("P11Obj_NetscapeTrust"), and the public-key object of a user's
// certificate (a software object). The private key is in Torvi_privatekey.h. All of them carry the SHA-256
// of the certificate's DER as CKA_ID and its label (subject, "; Gyldigt fra: ", the notBefore date).
//
// A certificate that cannot be parsed gives CKR_ARGUMENTS_BAD, an RSA key that cannot be read
// CKR_GENERAL_ERROR.
#include "pkcs11/framework/P11AttrObj.h"
#include "pkcs11/framework/P11Types.h"

CK_RV P11Obj_Torvi_Certificate_construct(P11Obj** obj, const CK_BYTE* der, CK_ULONG length);
CK_RV P11Obj_NetscapeTrust_construct(P11Obj** obj, const CK_BYTE* der, CK_ULONG length);
CK_RV P11Obj_Torvi_PublicKey_construct(P11Obj** obj, const CK_BYTE* der, CK_ULONG length);
CK_RV P11Obj_Torvi_PublicKey_destruct(P11Obj** obj);

const P11ObjClass* P11Obj_Torvi_Certificate_GetClass();
const P11ObjClass* P11Obj_NetscapeTrust_GetClass();

// The attribute sets.
CK_RV P11Obj_Torvi_Certiticate_loadAttributes(P11AttrObj* store, const CK_BYTE* der, CK_ULONG length);
CK_RV P11Obj_NetscapeTrust_loadAttributes(P11AttrObj* store, const CK_BYTE* der, CK_ULONG length);
CK_RV P11Obj_Torvi_PublicKey_load(P11Obj* obj, const CK_BYTE* der, CK_ULONG length);

// The RSAPublicKey inside a SubjectPublicKeyInfo (the content of its BIT STRING); CKR_GENERAL_ERROR for
// anything else.
CK_RV spkInfoToBitStringContent(const CK_BYTE* spki, CK_ULONG length, const CK_BYTE** content,
                                CK_ULONG* contentLength);
