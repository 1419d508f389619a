#pragma once
// The private-key objects of the user's certificates ("P11Obj_Torvi_PrivateKey"). The keys stay on the
// service's server: an object holds the certificate id and the user's name, and each of its operations ends
// in one raw RSA operation that the RSA program carries out after signing the user in.
#include "pkcs11/token/P11Obj_Torvi.h"

#include <cwchar>

// Who the RSA program signs in and for which certificate.
struct Torvi_KEY_PROV_INFO {
    CK_BYTE* certificateId = nullptr; // SHA-256 of the certificate's DER, 32 bytes
    wchar_t* userName = nullptr;      // zero-terminated; empty for the certificates the program stores
};

CK_RV Torvi_KEY_PROV_INFO_construct(Torvi_KEY_PROV_INFO** info);
CK_RV Torvi_KEY_PROV_INFO_destruct(Torvi_KEY_PROV_INFO** info);
CK_RV Torvi_KEY_PROV_INFO_setUserName(Torvi_KEY_PROV_INFO* info, const wchar_t* userName);
// Whether both name the same user (no name and an empty one alike).
bool Torvi_KEY_PROV_INFO_sameUser(const Torvi_KEY_PROV_INFO* a, const Torvi_KEY_PROV_INFO* b);
CK_RV Torvi_KEY_PROV_INFO_setX509Certificate(Torvi_KEY_PROV_INFO* info, const CK_BYTE* der, CK_ULONG length);

struct P11Obj_Torvi_PrivateKey : P11Obj_Torvi {
    Torvi_KEY_PROV_INFO* info = nullptr;
};

const P11ObjClass* P11Obj_Torvi_PrivateKey_GetClass();

CK_RV P11Obj_Torvi_PrivateKey_construct(P11Obj** obj, const wchar_t* userName, const CK_BYTE* der, CK_ULONG length);
CK_RV P11Obj_Torvi_PrivateKey_destruct(P11Obj** obj);
// The private key's attribute set, from the certificate (token object source).
CK_RV P11Obj_Torvi_PrivateKey_loadAttributes(P11AttrObj* store, const CK_BYTE* der, CK_ULONG length);

// One raw RSA private-key operation through the RSA program: a null output asks for the modulus length; the
// result has exactly that length. The last successful result is kept for an identical request.
CK_RV Torvi_RSA_decrypt(P11Session* session, P11Obj* key, const CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out,
                        CK_ULONG* outLen);
