#pragma once
// AES-256-CBC over the crypto library's one-shot mode call. Keys are 32 bytes, IVs 16 bytes.

#include "cpp_modules/ByteArray.h"

class Aes256 {
public:
    // Padded with zero bytes and a last byte holding the padding length (1 to 16; a whole block when the data
    // is already a multiple of 16). ProtocolException "Could not encrypt message" on failure.
    static ByteArray Encrypt(ByteArray_constSlice const& data, ByteArray_constSlice const& iv,
                             ByteArray_constSlice const& key);
    // No padding: the data must be whole blocks. ProtocolException "Count not encrypt message" on failure.
    static ByteArray EncryptWithoutPadding(ByteArray_constSlice const& data, ByteArray_constSlice const& iv,
                                           ByteArray_constSlice const& key);
    // Removes the padding by its last byte (1 to 16). ProtocolException "Could not decrypt message" when the
    // library refuses (not whole blocks, a last byte of 0 or above 16).
    static ByteArray Decrypt(ByteArray_constSlice const& data, ByteArray_constSlice const& iv,
                             ByteArray_constSlice const& key);
};
