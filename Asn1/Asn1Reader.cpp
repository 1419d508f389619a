/*
 * Reads DER by moving one absolute position forward through a window of a caller-owned buffer. A
 * tag call (ReadTag, CheckTag) is followed by a length-based call (ReadLength, SkipElement,
 * ReadValue, GetSubReader), which checks the length against the space left before advancing.
 * GetBytes, CheckTagAndGetSubReader and GetEncodedValue do both steps. Each failure is logged with
 * its line and then thrown: std::out_of_range for truncation or unsupported forms, parse_error for
 * a mismatch.
 */
#include "Asn1/Asn1Reader.h"

#include "cpp_modules/StringUtil.h"
#include "logging/SimpleLogManager.h"

#include <QString>
#include <stdexcept>
#include <string>

namespace asn1 {

namespace {

Qoz::Torvi::Logging::ITorviLogger* const logger =
    Qoz::Torvi::Logging::SimpleLogManager::GetInstance().GetLogger("Asn1/Asn1Reader.cpp");

const char kUnsupportedTag[] = "Only one- and two-byte tags are supported";
const int kMaxOneByteTag = 0xFF;
const int kMaxTwoByteTag = 0xFFFF;

[[noreturn]] void failOutOfRange(int line, const std::string& text)
{
    logger->Error(line, text.c_str());
    throw std::out_of_range(text);
}

[[noreturn]] void failTruncated(int line, size_t needed)
{
    logger->Error(line, QString("Unexpected end of data... s=%1").arg(needed));
    throw std::out_of_range("Unexpected end of data");
}

[[noreturn]] void failParse(int line, const std::string& text)
{
    logger->Error(line, text.c_str());
    throw parse_error(text);
}

} // namespace

Asn1Reader::Asn1Reader(const ByteArray_constSlice& data, size_t start)
    : Asn1Reader(data.data(), data.size(), start, data.size())
{
    // The delegated constructor has already stored start as the position. A start past the data
    // would break position <= windowEnd, so it is refused here.
    if (start > data.size())
        failTruncated(__LINE__, start);
}

Asn1Reader::Asn1Reader(const unsigned char* bufferStart, size_t bufferSize, size_t position, size_t windowEnd)
    : bufferStart(bufferStart), bufferSize(bufferSize), position(position), windowEnd(windowEnd)
{
}

void Asn1Reader::CheckEnd() const
{
    if (!IsEnd())
        failParse(__LINE__, "Expected end of data");
}

void Asn1Reader::Check(size_t n) const
{
    if (!HasData(n))
        failTruncated(__LINE__, n);
}

unsigned char Asn1Reader::PeekByte(size_t i) const
{
    // Check(i + 1), written so that i + 1 cannot wrap.
    if (i >= windowEnd - position)
        failTruncated(__LINE__, i + 1);
    return bufferStart[position + i];
}

unsigned char Asn1Reader::ReadByte()
{
    Check(1);
    return bufferStart[position++];
}

int Asn1Reader::ReadTag()
{
    const int first = ReadByte();
    // When the low five bits are all set, the identifier uses the high-tag-number form and a
    // second octet follows; 0x9F 0x22 gives 0x9F22.
    if ((first & 0x1F) != 0x1F)
        return first;
    const int second = ReadByte();
    // Bit 8 of the second octet would announce a third identifier octet, which this reader does
    // not accept.
    if (second & 0x80)
        failOutOfRange(__LINE__, kUnsupportedTag);
    return first * 256 + second;
}

void Asn1Reader::CheckTag(int expected)
{
    int found;
    size_t octets;
    if (expected <= kMaxOneByteTag) {
        // The octet is compared as it is; a first octet of the two-byte form simply differs.
        found = ReadByte();
        octets = 1;
    } else if (expected > kMaxTwoByteTag) {
        failOutOfRange(__LINE__, kUnsupportedTag);
    } else {
        // Check(2) comes first, so a lone first octet fails as truncation before anything is
        // consumed.
        Check(2);
        found = ReadByte() * 256;
        found += ReadByte();
        octets = 2;
    }
    if (found != expected) {
        // Subtracting octets steps back to where the tag began, so the message reports the tag's
        // own position.
        failParse(__LINE__, "Expected tag " + intToHex(expected) + " but got tag " + intToHex(found) +
                                " at position " + std::to_string(position - octets));
    }
}

bool Asn1Reader::PeekTag(int expected) const
{
    // Nothing is consumed here; when too few bytes remain the answer is false rather than an
    // exception.
    if (expected <= kMaxOneByteTag)
        return HasData(1) && bufferStart[position] == expected;
    if (expected > kMaxTwoByteTag)
        failOutOfRange(__LINE__, kUnsupportedTag);
    return HasData(2) && bufferStart[position] * 256 + bufferStart[position + 1] == expected;
}

size_t Asn1Reader::ReadLength()
{
    const unsigned char first = ReadByte();
    if (first < 0x80)
        return first;
    // A first octet of exactly 0x80 is the indefinite form, which would need end-of-contents
    // octets.
    if (first == 0x80)
        failOutOfRange(__LINE__, "Indefinite length encoding is not supported");
    // 0x81 to 0x83 announce one to three length octets; anything above 0x83 announces more.
    if (first > 0x83)
        failOutOfRange(__LINE__, "Data sizes above 2^24 are not supported");
    // Long form (X.690 8.1.3.5); non-minimal encodings are accepted.
    size_t length = 0;
    // With 0x82 0x01 0x2C, two octets are read: (0x01 << 8) | 0x2C = 300.
    for (unsigned octets = first & 0x7F; octets > 0; --octets)
        length = (length << 8) | ReadByte();
    return length;
}

void Asn1Reader::SkipElement()
{
    const size_t length = ReadLength();
    // Checking before advancing keeps position <= windowEnd; on failure, the tag and length octets
    // stay consumed.
    Check(length);
    position += length;
}

ByteArray_constSlice Asn1Reader::ReadValue()
{
    const size_t length = ReadLength();
    Check(length);
    const ByteArray_constSlice value(bufferStart + position, length);
    position += length;
    return value;
}

Asn1Reader Asn1Reader::GetSubReader()
{
    const size_t length = ReadLength();
    Check(length);
    // The sub-reader shares bufferStart and bufferSize and starts at the same absolute position,
    // so its Position and getSubSlice indices match the parent's.
    const Asn1Reader sub(bufferStart, bufferSize, position, position + length);
    position += length;
    return sub;
}

ByteArray_constSlice Asn1Reader::GetBytes(int tag)
{
    CheckTag(tag);
    return ReadValue();
}

Asn1Reader Asn1Reader::CheckTagAndGetSubReader(int tag)
{
    CheckTag(tag);
    return GetSubReader();
}

ByteArray_constSlice Asn1Reader::GetEncodedValue(int tag)
{
    // start is taken before CheckTag so that the slice begins at the identifier octets.
    const size_t start = position;
    CheckTag(tag);
    SkipElement();
    return ByteArray_constSlice(bufferStart + start, position - start);
}

ByteArray_constSlice Asn1Reader::getSubSlice(size_t start, size_t end) const
{
    // start is checked only against end; both are absolute buffer indices, not offsets into the
    // window.
    if (end < start)
        throw std::out_of_range("Start index is greater than end index in sub-slice of Asn1Reader.");
    if (end > windowEnd)
        throw std::out_of_range("End index of sub-slice of Asn1Reader exceeds size of reader.");
    return ByteArray_constSlice(bufferStart + start, end - start);
}

} // namespace asn1
