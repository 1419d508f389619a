#pragma once
// The envelope that protects the messages of a session once the first SRP exchange has given a session key K:
// AES-256-CBC for secrecy and HMAC-SHA-256 (encrypt-then-MAC) for integrity, with keys
//   encryption key = SHA-256(K || 00 00 00 01),  HMAC key = SHA-256(K || 00 00 00 02).
//
// Envelope (integers LE32):
//   80 00 00 00 || IV (16) || AES-256-CBC(inner, padded) || HMAC(IV || ciphertext) (32)
//   inner = type || sequence number || payload length || payload
// Sole-control block (made by the client, opened by the server):
//   IV (16) || AES-256-CBC(type || length || data, padded) || HMAC(IV || ciphertext) (32)

#include "cpp_modules/ByteArray.h"

class EncTrans {
public:
    static ByteArray Encrypt(unsigned type, unsigned sequenceNumber, ByteArray_constSlice const& payload,
                             ByteArray_constSlice const& iv, ByteArray_constSlice const& sessionKey);
    // Verifies the tag (in constant time) before deciphering anything, then the sequence number and the
    // inner length. Throws std::out_of_range for fewer than 64 bytes and ProtocolException for every other
    // refusal; nothing of a refused envelope is returned.
    static ByteArray Decrypt(unsigned& type, unsigned expectedSequenceNumber, ByteArray_constSlice const& envelope,
                             ByteArray_constSlice const& sessionKey);
    static ByteArray EncryptForSoleControl(unsigned type, ByteArray_constSlice const& data,
                                           ByteArray_constSlice const& iv, ByteArray_constSlice const& sessionKey);

    static ByteArray MakeEncryptKey(ByteArray_constSlice const& sessionKey);
    static ByteArray MakeHmacKey(ByteArray_constSlice const& sessionKey);
    // SHA-256(sessionKey || BE32 n).
    static ByteArray makeKey(ByteArray_constSlice const& sessionKey, int n);
};
