/*
 * Builds a new buffer through the virtual filler, and redraws zero bytes one at a time through a
 * one-byte slice over s.
 */
#include "crypto/generator/RandomNumberGenerator.h"

ByteArray RandomNumberGenerator::GenerateBytes(unsigned n)
{
    ByteArray bytes(n, 0);
    GenerateBytes(static_cast<ByteArray_Slice&>(bytes));
    return bytes;
}

void RandomNumberGenerator::GenerateNonZeroBytes(ByteArray_Slice& s)
{
    GenerateBytes(s);
    for (size_t i = 0; i < s.size(); ++i) {
        ByteArray_Slice one(s.data() + i, 1);
        while (s[i] == 0)
            GenerateBytes(one);
    }
}
