/*
 * Chains single-block AES calls: before encryption each plaintext block is XORed with the previous
 * ciphertext block, the IV for the first, and decryption XORs after decrypting. A tail shorter
 * than 16 bytes is neither read nor written.
 */
#include "protocol/pcfingerprint/cCBC_AES256.h"

namespace {
constexpr int kBlockSize = 16;
}

void cCBC_AES256::KeySetup(const unsigned char* key)
{
    aes_.KeySetup(key);
}

void cCBC_AES256::Encrypt(const unsigned char* iv, const unsigned char* in, unsigned char* out, int length) const
{
    const unsigned char* previous = iv;
    for (int offset = 0; offset + kBlockSize <= length; offset += kBlockSize) {
        unsigned char block[kBlockSize];
        for (int i = 0; i < kBlockSize; ++i)
            block[i] = in[offset + i] ^ previous[i];
        aes_.EncryptBlock(block, out + offset);
        // The XOR goes into a local block first, so writing out over in loses nothing.
        previous = out + offset;
    }
}

void cCBC_AES256::Decrypt(const unsigned char* iv, const unsigned char* in, unsigned char* out, int length) const
{
    const unsigned char* previous = iv;
    for (int offset = 0; offset + kBlockSize <= length; offset += kBlockSize) {
        aes_.DecryptBlock(in + offset, out + offset);
        for (int i = 0; i < kBlockSize; ++i)
            out[offset + i] ^= previous[i];
        previous = in + offset;
    }
}
