#pragma once
#include "certificates/RsaPublicKey.h"
#include "cpp_modules/ByteArray.h"

// Checks of a certificate's own signature (RFC 5280 4.1.1.2, 4.1.1.3) with RSASSA-PKCS1-v1_5 (RFC 8017
// 8.2.2) over SHA-1, SHA-224, SHA-256, SHA-384 or SHA-512.
namespace CertificateSignature {

// True when the signature over the TBSCertificate verifies under the key. False for any other signature
// algorithm, for an outer algorithm that differs from the one inside the TBSCertificate, and for a
// signature that is not exactly the modulus length; throws what the certificate parser throws for input
// that is not a certificate.
bool VerifiesUnder(const ByteArray_constSlice& certificateDer, const RsaPublicKey& issuerKey);

// True when the certificate is self-issued (issuer equals subject) and its signature verifies under its own
// key: the test a root certificate must pass before it is trusted or stored.
bool IsSelfSigned(const ByteArray_constSlice& certificateDer);

} // namespace CertificateSignature
