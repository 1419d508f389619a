#pragma once
// What the symmetric families read of a secret key (the key's lock is held): its CKA_VALUE, and the streaming
// cipher layer's algorithm for its type and length (P11CipherMechanisms.cpp).
#include "pkcs11/framework/P11Types.h"

// The stored value (not a copy); CKR_GENERAL_ERROR for a key without one.
CK_RV P11SecretKey_value(P11Obj* key, const CK_BYTE** value, CK_ULONG* length);

// The cipher algorithm id (myconv.h) for the key type and value length; -1 for a length the cipher does not
// take: the library reads a fixed number of key bytes for each id, so the length must be exact.
int P11SecretKey_cipherAlgorithm(CK_KEY_TYPE keyType, CK_ULONG length);
