#pragma once
// What the RSA signature mechanisms need to know of the hashes: the DER prefix of each hash's DigestInfo
// (PKCS#1 v2.1, 9.2 note 1; RIPEMD-160 with the object identifier 1.3.36.3.2.1), and the crypto library's
// hash ids of PKCS#11's hash mechanisms and MGF1 variants.
#include "pkcs11/framework/P11Types.h"

// The prefix, or null (and length 0) for a hash without one.
const CK_BYTE* P11DigestInfo_prefix(unsigned hashId, CK_ULONG* length);

// The hash id of CKM_MD2, CKM_MD5, CKM_SHA_1, CKM_RIPEMD160, CKM_SHA224, CKM_SHA256, CKM_SHA384 or
// CKM_SHA512; 0 for any other mechanism (0 is no hash a signature uses).
unsigned P11Hash_ofMechanism(CK_MECHANISM_TYPE hashMechanism);

// The hash id of CKG_MGF1_SHA1, _SHA224, _SHA256, _SHA384 or _SHA512; 0 for any other.
unsigned P11Hash_ofMgf(CK_RSA_PKCS_MGF_TYPE mgf);
