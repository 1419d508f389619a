#pragma once

// AES-256 (FIPS 197), 14 rounds over four-table lookups; the state holds each column as a little-endian word.
// The decryption schedule is that of the equivalent inverse cipher (FIPS 197, 5.3.5). The destructor clears
// both schedules.
class cAES256 {
public:
    cAES256() = default;
    ~cAES256();
    cAES256(const cAES256&) = delete;
    cAES256& operator=(const cAES256&) = delete;

    // Takes exactly 32 key bytes.
    void KeySetup(const unsigned char* key);
    // One 16-byte block; input and output may be the same buffer.
    void EncryptBlock(const unsigned char* in, unsigned char* out) const;
    void DecryptBlock(const unsigned char* in, unsigned char* out) const;

    static unsigned int SubWord(unsigned int word);
    static unsigned int FFmulX(unsigned int word);
    static unsigned int InvMixColumns(unsigned int column);

private:
    unsigned int roundKeys_[120] = {}; // 0..59 encryption, 60..119 decryption
};
