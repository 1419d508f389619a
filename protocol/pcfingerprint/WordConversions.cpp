/*
 * Packs and unpacks 32-bit words with shifts in little-endian order, so results don't depend on
 * the host's byte order, and rotates words right for SHA-256 and the AES code.
 */
#include "protocol/pcfingerprint/WordConversions.h"

#include <cstdint>

unsigned int BytesToWordLittleEndian(const unsigned char* bytes)
{
    // Bytes 01 02 03 04 give 0x04030201.
    return static_cast<unsigned int>(bytes[0]) | static_cast<unsigned int>(bytes[1]) << 8
        | static_cast<unsigned int>(bytes[2]) << 16 | static_cast<unsigned int>(bytes[3]) << 24;
}

void WordToBytesLittleEndian(unsigned int word, unsigned char* bytes)
{
    bytes[0] = static_cast<unsigned char>(word);
    bytes[1] = static_cast<unsigned char>(word >> 8);
    bytes[2] = static_cast<unsigned char>(word >> 16);
    bytes[3] = static_cast<unsigned char>(word >> 24);
}

void BytesToWordsLittleEndian(const unsigned char* bytes, unsigned int* words, int count)
{
    for (int i = 0; i < count; ++i)
        words[i] = BytesToWordLittleEndian(bytes + 4 * i);
}

void WordsToBytesLittleEndian(const unsigned int* words, unsigned char* bytes, int count)
{
    for (int i = 0; i < count; ++i)
        WordToBytesLittleEndian(words[i], bytes + 4 * i);
}

unsigned int _rotr(unsigned int word, unsigned int count)
{
    const std::uint32_t w = word;
    count &= 31;
    // Count 0 is returned as is because a shift by 32 is undefined; count 33 rotates by 1.
    return count == 0 ? w : static_cast<unsigned int>((w >> count) | (w << (32 - count)));
}
