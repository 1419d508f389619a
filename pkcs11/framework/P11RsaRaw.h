#pragma once
// Raw RSA on a key object's attributes, the ISO/IEC 9796-1 signature with its redundancy, the ISO/IEC 9796-2
// check of the vendor DIN mechanism, and the DES parity and weak-key functions: the mechanism utilities that
// the software signing, encryption and key mechanisms build on.
//
// Private-key operations are blinded with a fresh random value from the session's token generator, run an
// exponentiation whose branches and table reads do not depend on the private exponent's bits, and are
// checked with the public exponent before anything leaves (a mismatch is CKR_GENERAL_ERROR with nothing
// written); a key without its public exponent is CKR_TEMPLATE_INCOMPLETE. Inputs that are not below the
// modulus are refused (CKR_DATA_INVALID).
#include "crypto/numbers/map.h"
#include "pkcs11/framework/P11Types.h"

// The private-key operation on the big-endian input; the result is written big-endian, zero-padded on the
// left to exactly *outLen bytes (callers put the modulus length), which stays as it is.
CK_RV RSA_decrypt(P11Session* session, P11Obj* key, const CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out,
                  CK_ULONG* outLen);
// The public-key operation, written like RSA_decrypt's result.
CK_RV RSA_encrypt(P11Session* session, P11Obj* key, const CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out,
                  CK_ULONG* outLen);

// The byte length of the key's modulus (its significant bytes) and, when asked, its bit length.
CK_RV RSA_modulusLength(P11Obj* key, CK_ULONG* length, CK_ULONG* bits = nullptr);
// CKR_OK when the big-endian input is below the key's modulus, else `refusal`.
CK_RV RSA_checkBelowModulus(P11Obj* key, const CK_BYTE* in, CK_ULONG inLen, CK_RV refusal);

// The 9796-1 redundancy of a message given least significant byte first, for k = the modulus's bit length
// minus one: 0; 1 when the message is too long (16 z > k + 1); 2 without memory.
int put_redun(const CK_BYTE* message, CK_ULONG length, dig* out, int k);
// The 9796-1 signature of the modulus length (the output length is not written).
CK_RV RSA_sign9796(P11Session* session, P11Obj* key, const CK_BYTE* message, CK_ULONG length, CK_BYTE* out,
                   CK_ULONG* outLen);
CK_RV RSA_verify9796(P11Session* session, P11Obj* key, const CK_BYTE* message, CK_ULONG length,
                     const CK_BYTE* signature, CK_ULONG signatureLen);
// The recovered message; *outLen is the room on entry and the message's length on return, whatever the
// answer. A null output asks for the length.
CK_RV RSA_verifyRecover9796(P11Session* session, P11Obj* key, const CK_BYTE* signature, CK_ULONG signatureLen,
                            CK_BYTE* out, CK_ULONG* outLen);
CK_RV RSA_verify9796_din(P11Session* session, P11Obj* key, const CK_BYTE* hash, CK_ULONG hashLen,
                         const CK_BYTE* signature, CK_ULONG signatureLen);
// Signing with the vendor DIN mechanism is not provided: CKR_MECHANISM_INVALID.
CK_RV RSA_sign9796_din(P11Session* session, P11Obj* key, const CK_BYTE* data, CK_ULONG length, CK_BYTE* out,
                       CK_ULONG* outLen);

// 1 when the byte has an odd number of set bits.
int CalculateParity(CK_BYTE byte);
// Gives each byte odd parity in its lowest bit; 0 when the key is then one of the four DES weak keys, else 1.
int forceAndCheckDesKey(CK_BYTE* key);
