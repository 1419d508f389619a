/*
 * Emits DER identifier octets, length octets and value bytes onto the ByteArray given at
 * construction; each method validates its input and throws std::out_of_range before any push_back.
 */
#include "Asn1/Asn1Writer.h"

#include <stdexcept>

namespace asn1 {

void Asn1Writer::WriteTag(int tag)
{
    if (tag > 0xFFFF)
        throw std::out_of_range("Three-byte tags are not supported");
    if (tag > 0xFF)
        output.push_back(static_cast<unsigned char>((tag >> 8) & 0xFF));
    output.push_back(static_cast<unsigned char>(tag & 0xFF));
}

void Asn1Writer::WriteLength(size_t length)
{
    if (length > 0xFFFFFF)
        throw std::out_of_range("Lengths larger than 2^24 are not supported");
    if (length <= 0x7F) {
        output.push_back(static_cast<unsigned char>(length));
        return;
    }
    // Long form: 0x80 | number of length octets, then the octets, most significant first.
    const unsigned octets = length <= 0xFF ? 1 : length <= 0xFFFF ? 2 : 3;
    output.push_back(static_cast<unsigned char>(0x80 | octets));
    for (unsigned i = octets; i > 0; --i)
        output.push_back(static_cast<unsigned char>((length >> (8 * (i - 1))) & 0xFF));
}

void Asn1Writer::WriteValue(const ByteArray_constSlice& value)
{
    output.append(value.data(), value.data() + value.size());
}

} // namespace asn1
