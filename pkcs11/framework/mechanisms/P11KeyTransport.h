#pragma once
// Wrapping and unwrapping with the encryption and decryption of the software object class's cipher and RSA
// mechanisms: the families that encrypt hand these in as their wrap and unwrap steps.
#include "pkcs11/framework/mechanisms/P11Mechanism.h"

CK_RV P11KeyTransport_wrapKey(const P11Mechanism& row, P11Obj* wrappingKey, P11Session* session,
                              CK_MECHANISM* mechanism, P11Obj* key, CK_BYTE* out, CK_ULONG* outLen);
CK_RV P11KeyTransport_unwrapKey(const P11Mechanism& row, P11Obj* unwrappingKey, P11Session* session,
                                CK_MECHANISM* mechanism, CK_BYTE* wrapped, CK_ULONG wrappedLen, P11Obj* newKey);
