#pragma once
#include "Asn1/Asn1ParseError.h"
#include "cpp_modules/ByteArray.h"

#include <cstddef>

namespace asn1 {

// Forward-only DER reader over a window of a caller-owned buffer (X.690, definite lengths only).
//
// Supports one- and two-octet identifiers (a two-octet tag is carried as first * 256 + second) and lengths
// of at most three length octets, that is values below 2^24. It never copies: values, elements and
// sub-readers are views into the buffer, which must outlive every reader and slice taken from it.
//
// Positions are absolute indices into the whole buffer; a sub-reader keeps the buffer and narrows the
// window. Invariant: position <= windowEnd <= bufferSize. Every bounds check compares a count with the
// space left (n > windowEnd - position), so no length can wrap.
//
// Truncation and unsupported forms throw std::out_of_range; a wrong tag or left-over data throws
// parse_error. Bytes consumed before a failure stay consumed.
class Asn1Reader {
public:
    explicit Asn1Reader(const ByteArray_constSlice& data, size_t start = 0);
    // A reader never owns its bytes: a temporary buffer would be gone before the first read.
    explicit Asn1Reader(ByteArray&& data, size_t start = 0) = delete;

    size_t Position() const { return position; }

    bool HasData(size_t n) const { return n <= windowEnd - position; }
    bool IsEnd() const { return position == windowEnd; }
    void CheckEnd() const;
    void Check(size_t n) const;

    unsigned char PeekByte(size_t i) const;
    unsigned char ReadByte();

    int ReadTag();
    void CheckTag(int expected);
    bool PeekTag(int expected) const;
    size_t ReadLength();

    // These four expect the tag to have been read already.
    void SkipElement();
    ByteArray_constSlice ReadValue();
    Asn1Reader GetSubReader();

    ByteArray_constSlice GetBytes(int tag);
    Asn1Reader CheckTagAndGetSubReader(int tag);
    // The whole element, identifier and length octets included.
    ByteArray_constSlice GetEncodedValue(int tag);

    // The bytes [start, end) of the underlying buffer, by absolute index; end may not pass the window.
    ByteArray_constSlice getSubSlice(size_t start, size_t end) const;

private:
    Asn1Reader(const unsigned char* bufferStart, size_t bufferSize, size_t position, size_t windowEnd);

    const unsigned char* bufferStart;
    size_t bufferSize;
    size_t position;
    size_t windowEnd;
};

} // namespace asn1
