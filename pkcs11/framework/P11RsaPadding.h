#pragma once
// RSA encodings of the framework's mechanisms: MGF1, EMSA-PSS, the PKCS#1 v1.5 blocks and RSAES-OAEP with
// SHA-1 (PKCS#1 v2.1), and the map from the crypto library's statuses to CK_RV. Plain functions without
// state; hash algorithms are named by the crypto library's ids (HASH_SHA1 3, HASH_SHA256 9, ...). Random
// bytes come from the token's generator through the session.
#include "crypto/generator/csprgbg.h"
#include "pkcs11/framework/P11Types.h"

// 0 -> CKR_OK, allocation -> CKR_HOST_MEMORY, signature not verified -> CKR_SIGNATURE_INVALID, file I/O ->
// CKR_DEVICE_ERROR, anything else CKR_GENERAL_ERROR.
CK_RV maperror2p11error(int status);

// destination[i] = first[i] ^ second[i]; the destination may be one of the sources.
void I_XOR(CK_BYTE* destination, const CK_BYTE* first, const CK_BYTE* second, CK_ULONG length);

// The MGF1 mask of the seed (a 4-byte big-endian counter from 0 after the seed, hashed and concatenated).
CK_RV MGF1(unsigned hashId, const CK_BYTE* seed, CK_ULONG seedLength, CK_BYTE* mask, CK_ULONG maskLength);
CK_RV MGF1_SHA1(const CK_BYTE* seed, CK_ULONG seedLength, CK_BYTE* mask, CK_ULONG maskLength);

// EMSA-PSS-ENCODE of a message hash into (emBits + 7) / 8 bytes; the salt comes from the session's token.
// A null block asks for the length; a short one gets CKR_BUFFER_TOO_SMALL with the length.
CK_RV EMSA_PSS_ENCODE(const CK_BYTE* mHash, CK_ULONG mHashLength, CK_BYTE* block, CK_ULONG* blockLength,
                      CK_ULONG emBits, unsigned hashId, unsigned mgfHashId, CK_ULONG saltLength,
                      P11Session* session);
CK_RV EMSA_PSS_VERIFY(const CK_BYTE* mHash, CK_ULONG mHashLength, const CK_BYTE* block, CK_ULONG blockLength,
                      CK_ULONG emBits, unsigned hashId, unsigned mgfHashId, CK_ULONG saltLength);

// The block 00 type filler 00 data, filling the block exactly: type 1 filler 0xFF, type 2 non-zero bytes from
// the session's token generator (the session is read for type 2 only). 0, or -1 when refused.
int pkcs11_pad_pkcs1_block(int type, CK_BYTE* block, CK_ULONG blockLength, const CK_BYTE* data,
                           CK_ULONG dataLength, P11Session* session);

// The data of a block of the expected type (0, 1 or 2); a null output asks for the length. 0, or -1 when
// refused; a short output is refused without the length. A type-2 block (a decryption) needs at least eight
// filler bytes and is examined whole whatever it holds, so its refusal tells nothing about where it failed.
int pkcs11_unpad_pkcs1_block(int type, const CK_BYTE* block, CK_ULONG blockLength, CK_BYTE* out,
                             CK_ULONG* outLength);

// RSAES-OAEP with SHA-1 and MGF1-SHA1 on the block without its leading zero byte (maskedSeed || maskedDB, one
// byte shorter than the modulus). Encoding draws the seed from the generator: 0, or non-zero on failure.
int OAEP_ENCODE_SHA1_SHA1(const CK_BYTE* message, CK_ULONG messageLength, const CK_BYTE* label,
                          CK_ULONG labelLength, CK_BYTE* block, CK_ULONG blockLength, csprgbg_state* generator);
// 0, or -1 for every refusal whatever its cause; a null output asks for the length, a short one gets -1 with
// the length.
int OAEP_DECODE_SHA1_SHA1(const CK_BYTE* block, CK_ULONG blockLength, const CK_BYTE* label, CK_ULONG labelLength,
                          CK_BYTE* out, CK_ULONG* outLength);
