#pragma once
// What every key class that signs and decrypts with RSA shares, so that its keys answer alike: the
// mechanisms' parameters, the length rules, the running hash, the encodings, and the signing and decryption
// steps around the class's own private-key operation. The software keys compute that operation themselves
// (RSA_decrypt, P11RsaRaw.h); the certificate token's server-held key has the RSA program compute it. Every
// check that can fail without the key runs before the private-key operation, so that a wrong call or a size
// query never costs the server-held key's user a sign-in.
#include <cstdint>
#include <vector>

#include "pkcs11/framework/mechanisms/P11Mechanism.h"

// A class's private-key operation, in RSA_decrypt's form: raw RSA of the big-endian input into k bytes of
// output (the caller sets *outLen to k); an input not below the modulus is CKR_DATA_INVALID.
using P11RsaPrivateOperation = CK_RV (*)(P11Session* session, P11Obj* key, const CK_BYTE* in, CK_ULONG inLen,
                                         CK_BYTE* out, CK_ULONG* outLen);

// The hashes a class signs with, one bit per crypto library hash id (HashMechanism.h).
using P11RsaHashes = std::uint32_t;
constexpr P11RsaHashes P11RsaHashes_of(unsigned hashId) { return hashId < 32 ? P11RsaHashes{1} << hashId : 0; }
constexpr P11RsaHashes P11RsaHashes_all = ~P11RsaHashes{0};

// ---- parameters ----

// Init of signing, verification and recovery: a hashing mechanism starts its hash. A PSS parameter names a
// hash and an MGF1 hash among `hashes` (a hashing variant its own hash, else CKR_MECHANISM_PARAM_INVALID); its
// salt length is kept as given, for the encoding tells whether the salt fits the key (CKR_DATA_LEN_RANGE).
CK_RV P11Rsa_signInit(const P11Mechanism& row, const CK_MECHANISM* mechanism, P11RsaHashes hashes,
                      P11OperationData* data);

// The OAEP parameter: SHA-1 with MGF1-SHA1, and the label given as CKZ_DATA_SPECIFIED's data (none is the
// empty label), or source 0 with neither data nor length. The label points into the parameter.
CK_RV P11Rsa_oaepParameter(const CK_MECHANISM* mechanism, const CK_BYTE** label, CK_ULONG* labelLength);

// Encryption and decryption Init step: OAEP keeps a copy of its label in the operation data.
CK_RV P11Rsa_cipherInit(const P11Mechanism& row, P11Obj* key, P11Session* session, CK_MECHANISM* mechanism,
                        P11OperationData* data);

// ---- the running hash ----

// Update step of the hashing mechanisms (CKR_MECHANISM_INVALID for the others). Any length goes in: the
// hashes take 32-bit lengths, so longer data go in in pieces.
CK_RV P11Rsa_hashUpdate(P11Obj* key, P11Session* session, P11OperationData* data, CK_BYTE* in, CK_ULONG inLen);
// The digest of everything the running hash was fed and the last data, and the hash's id; the hash is spent.
// CKR_MECHANISM_INVALID for a mechanism without a running hash.
CK_RV P11Rsa_hashFinish(P11OperationData* data, const CK_BYTE* in, CK_ULONG inLen, unsigned* hashId,
                        std::vector<CK_BYTE>* digest);

// ---- lengths and encodings ----

// The data length of PKCS#1 v1.5 (room for the padding), raw RSA (the modulus's) and PSS over a given hash:
// signing takes exactly a hash, verification leaves a shorter one to fail on the signature. CKR_OK for the
// mechanisms that hash, whose data have any length.
CK_RV P11Rsa_checkDataLength(P11OperationData* data, CK_ULONG inLen, CK_ULONG k, bool signing);
// What the padding of an encryption mechanism takes of a k-byte block: 11 bytes for PKCS#1 v1.5, 42 for OAEP
// with SHA-1, none for raw RSA.
CK_ULONG P11Rsa_paddingLength(CK_MECHANISM_TYPE mechanism);
// EM = 00 || 01 || PS (FF bytes) || 00 || data over k bytes (PKCS#1 v2.1, 9.2); CKR_DATA_LEN_RANGE without
// room for eight FF bytes.
CK_RV P11Rsa_pkcs1SignatureBlock(const CK_BYTE* in, CK_ULONG inLen, CK_ULONG k, std::vector<CK_BYTE>* block);
// DigestInfo of a finished hash (PKCS#1 v2.1, 9.2).
CK_RV P11Rsa_digestInfo(unsigned hashId, const std::vector<CK_BYTE>& digest, std::vector<CK_BYTE>* info);

// ---- steps ----

// One-part signing, and the final step of the hashing mechanisms (no data): PKCS#1 v1.5 and raw RSA of the
// data, PKCS#1 v1.5 of a running hash's DigestInfo, PSS of a given or running hash; CKR_MECHANISM_INVALID for
// the others. A null output learns k, a short one CKR_BUFFER_TOO_SMALL with k; a running hash keeps running
// through both. The private-key operation gets the data as given, the PKCS#1 block of k bytes, or the PSS
// encoding of the modulus's bit length minus one.
CK_RV P11Rsa_sign(P11RsaPrivateOperation privateOperation, P11Obj* key, P11Session* session,
                  P11OperationData* data, const CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out, CK_ULONG* outLen);

// How a decryption decodes: its mechanism (PKCS#1 v1.5, raw or OAEP) and OAEP's label.
struct P11RsaDecryption {
    CK_MECHANISM_TYPE mechanism;
    const CK_BYTE* label;
    CK_ULONG labelLength;
};
// The decryption of the operation data.
P11RsaDecryption P11RsaDecryption_of(P11OperationData* data);

// Decryption of a cipher text of exactly k bytes below the modulus. A null output learns the most the
// message can be (k - 11, k - 42, k); raw RSA needs k bytes of room before the private-key operation. Every
// refusal of a decrypted block is the one answer CKR_ENCRYPTED_DATA_INVALID, reached without early exits; a
// message longer than the output is CKR_BUFFER_TOO_SMALL with its length.
CK_RV P11Rsa_decrypt(P11RsaPrivateOperation privateOperation, P11Obj* key, P11Session* session,
                     const P11RsaDecryption& decryption, const CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out,
                     CK_ULONG* outLen);

// The steps above in the form of the class's steps (P11MechanismSteps), over the class's private-key operation.
template <P11RsaPrivateOperation Operation>
CK_RV P11Rsa_signStep(P11Obj* key, P11Session* session, P11OperationData* data, CK_BYTE* in, CK_ULONG inLen,
                      CK_BYTE* out, CK_ULONG* outLen)
{
    return P11Rsa_sign(Operation, key, session, data, in, inLen, out, outLen);
}
template <P11RsaPrivateOperation Operation>
CK_RV P11Rsa_decryptStep(P11Obj* key, P11Session* session, P11OperationData* data, CK_BYTE* in, CK_ULONG inLen,
                         CK_BYTE* out, CK_ULONG* outLen)
{
    return P11Rsa_decrypt(Operation, key, session, P11RsaDecryption_of(data), in, inLen, out, outLen);
}
// The final step of the hashing mechanisms: the class's one-part step over no further data.
template <auto SignStep>
CK_RV P11Rsa_signFinalStep(P11Obj* key, P11Session* session, P11OperationData* data, CK_BYTE* out,
                           CK_ULONG* outLen)
{
    unsigned hashId = 0;
    if (P11OperationData_runningHash(data, &hashId) == nullptr)
        return CKR_MECHANISM_INVALID;
    return SignStep(key, session, data, nullptr, 0, out, outLen);
}
