#pragma once
// The framework's small DER codec for key material: definite lengths, INTEGERs as unsigned big-endian
// magnitudes, CK_ULONG values, RSAPublicKey, RSAPrivateKey (PKCS#1) and the private-key information of RSA,
// DSA and DH keys (PKCS#8). It works on caller-supplied buffers and knows nothing of objects.
//
// Every function returns 0 for success and 1 for a refusal. A null output buffer asks for the length. Key
// values travel in CK_ATTRIBUTEs (pValue, ulValueLen; the type is not read): a writer reads them, a reader
// fills them: with null pValues it stores the lengths, with buffers of at least those lengths the values.
#include "pkcs11/framework/P11Types.h"

// Lengths: short form below 128, else 0x80 + n and n big-endian bytes (n minimal, at most 4).
int length2ber(CK_ULONG length, CK_BYTE* out, CK_ULONG* outLength);
// The length at the start of the input and the count of its octets; a long form of more than 4 octets, the
// indefinite form and a length that runs past the input are refused.
int ber2length(const CK_BYTE* in, CK_ULONG inLength, CK_ULONG* length, CK_ULONG* consumed);

// INTEGER of the magnitude (a 0x00 in front when its top bit is set; an empty magnitude is written as 0).
int bigint2ber(const CK_BYTE* magnitude, CK_ULONG magnitudeLength, CK_BYTE* out, CK_ULONG* outLength);
// The magnitude of an INTEGER (one leading 0x00 dropped, so INTEGER 0 has none; negative ones refused);
// *magnitudeLength is the room on entry and the magnitude's length on return, also when the room is too
// small (refused then).
int ber2bigint(const CK_BYTE* in, CK_ULONG inLength, CK_BYTE* magnitude, CK_ULONG* magnitudeLength,
               CK_ULONG* consumed);
int ulong2ber(CK_ULONG value, CK_BYTE* out, CK_ULONG* outLength);
// A non-negative INTEGER of at most 4 magnitude octets.
int ber2ulong(const CK_BYTE* in, CK_ULONG inLength, CK_ULONG* value, CK_ULONG* consumed);

// RSAPublicKey SEQUENCE { modulus, publicExponent } at the start of der; *length is the input's length on
// entry and the consumed length on return. Lengths only when both buffers are null.
int ber2rsa_publickey(const CK_BYTE* der, CK_ULONG* length, CK_BYTE* modulus, CK_ULONG* modulusLength,
                      CK_BYTE* exponent, CK_ULONG* exponentLength);

// The eight RSA values in the order of RSAPrivateKey: modulus, public exponent, private exponent, prime 1,
// prime 2, exponent 1, exponent 2, coefficient.
enum { kP11RsaPrivateKeyValues = 8 };
int rsa_privatekey2ber(const CK_ATTRIBUTE* values, CK_BYTE* out, CK_ULONG* outLength);
int ber2rsa_privatekey(const CK_BYTE* der, CK_ULONG length, CK_ATTRIBUTE* values);

// PrivateKeyInfo of an RSA key (the RSAPrivateKey in an OCTET STRING).
int rsa_privatekeyinfo2ber(const CK_ATTRIBUTE* values, CK_BYTE* out, CK_ULONG* outLength);
int ber2rsa_privatekeyinfo(const CK_BYTE* der, CK_ULONG length, CK_ATTRIBUTE* values);
// DSA: values p, q, g, x (x follows the parameters as a bare INTEGER).
enum { kP11DsaPrivateKeyValues = 4 };
int dsa_privatekeyinfo2ber(const CK_ATTRIBUTE* values, CK_BYTE* out, CK_ULONG* outLength);
int ber2dsa_privatekeyinfo(const CK_BYTE* der, CK_ULONG length, CK_ATTRIBUTE* values);
// DH: values p, g, x and the private-value length in bits (written only when not 0; read as 0 when absent).
enum { kP11DhPrivateKeyValues = 3 };
int dh_privatekeyinfo2ber(const CK_ATTRIBUTE* values, CK_ULONG valueBits, CK_BYTE* out, CK_ULONG* outLength);
int ber2dh_privatekeyinfo(const CK_BYTE* der, CK_ULONG length, CK_ATTRIBUTE* values, CK_ULONG* valueBits);
