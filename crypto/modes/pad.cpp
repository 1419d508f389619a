#include "crypto/modes/pad.h"

#include "crypto/modes/cipher_ids.h"

#include <cstring>

namespace {

// Constant-time helpers on values below 2^16: all ones when the condition holds, else zero.
inline uint32_t maskIfZero(uint32_t x) { return uint32_t(0) - ((x - 1) >> 31); }
inline uint32_t maskIfNonZero(uint32_t x) { return ~maskIfZero(x); }
inline uint32_t maskIfGreaterOrEqual(uint32_t a, uint32_t b) { return ((a - b) >> 31) - 1; }
inline uint32_t select(uint32_t mask, uint32_t a, uint32_t b) { return (a & mask) | (b & ~mask); }

// Codes 1957, 1958, 1960, 1961: last byte n = pad length, 1 .. B. filler is the value the other pad bytes
// must hold, or -1 when they are not examined (1957).
int unpadLengthByte(const uint8_t* block, uint32_t b, int filler)
{
    const uint32_t n = block[b - 1];
    uint32_t bad = maskIfZero(n) | ~maskIfGreaterOrEqual(b, n);
    if (filler >= 0) {
        for (uint32_t i = 0; i + 1 < b; ++i) {
            const uint32_t inPad = maskIfGreaterOrEqual(i + n, b);
            bad |= inPad & maskIfNonZero(block[i] ^ uint32_t(filler));
        }
    }
    return bad ? -1 : int(b - n);
}

// Code 1961: every one of the last n bytes holds n.
int unpadPkcs7(const uint8_t* block, uint32_t b)
{
    const uint32_t n = block[b - 1];
    uint32_t bad = maskIfZero(n) | ~maskIfGreaterOrEqual(b, n);
    for (uint32_t i = 0; i + 1 < b; ++i)
        bad |= maskIfGreaterOrEqual(i + n, b) & maskIfNonZero(block[i] ^ n);
    return bad ? -1 : int(b - n);
}

// Code 1962: trailing zeros, and before them 0x80; the data end at the 0x80.
int unpadIso7816(const uint8_t* block, uint32_t b)
{
    uint32_t found = 0, position = 0, value = 0;
    for (uint32_t i = 0; i < b; ++i) {
        const uint32_t nonZero = maskIfNonZero(block[i]);
        found |= nonZero;
        position = select(nonZero, i, position);
        value = select(nonZero, block[i], value);
    }
    const uint32_t bad = ~found | maskIfNonZero(value ^ 0x80);
    return bad ? -1 : int(position);
}

// Code 1956: strip trailing zeros; never fails.
int unpadZeros(const uint8_t* block, uint32_t b)
{
    uint32_t end = b;
    while (end > 0 && block[end - 1] == 0)
        --end;
    return int(end);
}

} // namespace

bool conv_padding_known(int paddingCode)
{
    return paddingCode == CONV_PAD_NONE || (paddingCode >= CONV_PAD_ZEROS && paddingCode <= CONV_PAD_ISO7816);
}

int conv_pad(uint8_t* buffer, size_t k, size_t blockLength, int paddingCode)
{
    if (k >= blockLength || blockLength > 255)
        return 0;
    const size_t padLength = blockLength - k;
    uint8_t* padding = buffer + k;
    switch (paddingCode) {
    case CONV_PAD_ZEROS:
        if (k == 0)
            return 0;
        std::memset(padding, 0, padLength);
        return 1;
    case CONV_PAD_ZEROS_LENGTH:
    case CONV_PAD_X923:
        std::memset(padding, 0, padLength - 1);
        padding[padLength - 1] = uint8_t(padLength);
        return 1;
    case CONV_PAD_FF_LENGTH:
        std::memset(padding, 0xFF, padLength - 1);
        padding[padLength - 1] = uint8_t(padLength);
        return 1;
    case CONV_PAD_PKCS7:
        std::memset(padding, int(padLength), padLength);
        return 1;
    case CONV_PAD_ISO7816:
        padding[0] = 0x80;
        std::memset(padding + 1, 0, padLength - 1);
        return 1;
    default: // 1959 and unknown codes give no block
        return 0;
    }
}

int conv_unpad(const uint8_t* block, size_t blockLength, int paddingCode)
{
    if (blockLength == 0 || blockLength > 255)
        return -1;
    const uint32_t b = uint32_t(blockLength);
    switch (paddingCode) {
    case CONV_PAD_ZEROS:
        return unpadZeros(block, b);
    case CONV_PAD_ZEROS_LENGTH:
        return unpadLengthByte(block, b, -1);
    case CONV_PAD_X923:
        return unpadLengthByte(block, b, 0x00);
    case CONV_PAD_FF_LENGTH:
        return unpadLengthByte(block, b, 0xFF);
    case CONV_PAD_PKCS7:
        return unpadPkcs7(block, b);
    case CONV_PAD_ISO7816:
        return unpadIso7816(block, b);
    default: // 1959 and unknown codes: always bad
        return -1;
    }
}

int pad(uint8_t* buffer, size_t k, int paddingCode)
{
    return conv_pad(buffer, k, 8, paddingCode);
}

int unpad(const uint8_t* block, int paddingCode)
{
    return conv_unpad(block, 8, paddingCode);
}
