#pragma once
// DSA signing and checking with a key object's p, q, g and x or y, for the software signer and verifier. A
// signature is r and s, each big-endian in 20 bytes.
#include "pkcs11/framework/P11Types.h"

enum { kP11DsaSignatureLength = 40 };

// Signs the 20-byte hash; k comes from a generator seeded from the session's token. The output holds 40 bytes
// (the caller's concern); *signatureLength becomes 40.
CK_RV DSA_Sign(P11Session* session, P11Obj* privateKey, const CK_BYTE* hash, CK_ULONG hashLength,
               CK_BYTE* signature, CK_ULONG* signatureLength);
// CKR_OK, CKR_SIGNATURE_INVALID (r or s outside (0, q) or no match) or CKR_SIGNATURE_LEN_RANGE (not 40 bytes).
CK_RV DSA_Check(P11Session* session, P11Obj* publicKey, const CK_BYTE* hash, CK_ULONG hashLength,
                const CK_BYTE* signature, CK_ULONG signatureLength);
