/*
 * Feeds a single byte or a 32-bit integer through the virtual Process; 0x01020304 goes in as 01 02
 * 03 04 (network order) or 04 03 02 01 (little-endian).
 */
#include "crypto/hashers/Hasher.h"

void Hasher::ProcessByte(unsigned char b)
{
    Process(ByteArray_constSlice(&b, 1));
}

void Hasher::ProcessNetworkInt(uint32_t v)
{
    const unsigned char bytes[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    Process(ByteArray_constSlice(bytes, sizeof bytes));
}

void Hasher::ProcessLendianInt(uint32_t v)
{
    const unsigned char bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    Process(ByteArray_constSlice(bytes, sizeof bytes));
}
