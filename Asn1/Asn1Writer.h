#pragma once
#include "cpp_modules/ByteArray.h"

namespace asn1 {

// Appends DER identifier octets, definite lengths and raw values to a caller-owned buffer. A complete
// element is WriteTag, WriteLength(value size), WriteValue; the writer keeps no state between calls.
// A failing call appends nothing.
class Asn1Writer {
public:
    explicit Asn1Writer(ByteArray& output) : output(output) {}

    // One octet up to 0xFF, two octets (high, low) up to 0xFFFF.
    void WriteTag(int tag);
    // Shortest definite form (X.690 8.1.3); lengths of 2^24 and above are refused.
    void WriteLength(size_t length);
    void WriteValue(const ByteArray_constSlice& value);

private:
    ByteArray& output;
};

} // namespace asn1
