#pragma once
// A parsed protocol message: a type and a DER SEQUENCE of elements, kept as a tag-indexed table of raw values.
//
// Wire format in clear: LE32 type || SEQUENCE { element* }. Inside an envelope the payload is the SEQUENCE
// alone and the type travels in the envelope. Each element is normally [n] { INTEGER | OCTET STRING }; the
// table keeps the contents of that inner element. A primitive element at the top level is kept as it is.

#include "cpp_modules/ByteArray.h"

#include <QString>

#include <cstdint>
#include <map>

namespace asn1 {
class Asn1Reader;
}

class Message {
public:
    // Throws std::out_of_range "Message too short" for 3 bytes or fewer, and what the DER reader throws.
    static Message Parse(ByteArray_constSlice const& data);
    // Opens the envelope (EncTrans::Decrypt, whose refusals pass through) and parses its SEQUENCE.
    static Message ParseEncrypted(ByteArray_constSlice const& envelope, unsigned expectedSequenceNumber,
                                  ByteArray_constSlice const& sessionKey);
    // The little-endian word of the first four bytes; std::out_of_range "Message too short" (not logged).
    static unsigned GetMessageType(ByteArray_constSlice const& data);

    // Fills the table from the SEQUENCE at the reader's position; nothing may follow the SEQUENCE.
    void ReadAsn1(asn1::Asn1Reader& reader);

    uint32_t type() const { return type_; }
    // Elements, duplicates included.
    size_t size() const { return values.size(); }
    bool hasValue(int tag) const;

    // The getters read the first element with the tag, in arrival order, and throw std::out_of_range
    // "No such tag: 0xNN" when there is none. Slices stay valid while the message lives.
    ByteArray_constSlice getSingleValue(int tag) const;
    // An unsigned integer of up to 32 bits in minimal two's complement (a single byte is taken as 0..255).
    uint32_t getShortInt(int tag) const;
    // Exactly one byte; true when it is not 0.
    bool getBoolean(int tag) const;
    // UTF-8 up to the first zero byte.
    QString getQStringFromUtf8(int tag) const;
    // The number of DER elements in the value, read as the contents of a SEQUENCE.
    int getSequenceCount(int tag) const;

    void Print() const;

private:
    Message() = default;

    uint32_t type_ = 0;
    std::multimap<int, ByteArray> values;
    ByteArray plaintext;
};
