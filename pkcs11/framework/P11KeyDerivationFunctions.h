#pragma once
// The key-derivation functions of the derivation mechanisms: SSL 3.0's key expansion and the X9.42
// (RFC 2631) key-derivation functions over a shared secret ZZ.
#include "pkcs11/framework/P11Types.h"

enum { kSslPrfMaxLength = 416 };

// SSL 3.0 key expansion: block j = MD5(secret || SHA-1(label_j || secret || random1 || random2)) with label_j
// j + 1 copies of 'A' + j, cut to outputLength. CKR_FUNCTION_FAILED above 416 bytes; a hash failure through
// the library's status map.
CK_RV SSL_PRF(const CK_BYTE* secret, CK_ULONG secretLength, const CK_BYTE* random1, CK_ULONG random1Length,
              const CK_BYTE* random2, CK_ULONG random2Length, CK_BYTE* output, CK_ULONG outputLength);

// outputLength bytes of the X9.42 function `kdf` over ZZ and OtherInfo:
// CKD_NULL: ZZ itself (CKR_TEMPLATE_INCONSISTENT when it is shorter);
// CKD_SHA1_KDF_CONCATENATE: SHA-1(ZZ || counter || OtherInfo) for counter 1, 2, ... (4 bytes big-endian);
// CKD_SHA1_KDF_ASN1: SHA-1(ZZ || OtherInfo with its counter set), OtherInfo being the DER
//   SEQUENCE { SEQUENCE { OBJECT IDENTIFIER, OCTET STRING counter (4 bytes) }, ... } that fills it exactly.
// Another kdf, or an OtherInfo of another shape: CKR_MECHANISM_PARAM_INVALID.
CK_RV X942_KDF(CK_ULONG kdf, const CK_BYTE* zz, CK_ULONG zzLength, const CK_BYTE* otherInfo,
               CK_ULONG otherInfoLength, CK_BYTE* output, CK_ULONG outputLength);
