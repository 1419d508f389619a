#pragma once
// Assembles an outgoing protocol message from (tag, value) entries and writes it in clear or sealed in an
// envelope. Entries keep their order; a tag may repeat. Serialising leaves the builder as it was.

#include "cpp_modules/ByteArray.h"

#include <vector>

class MessageBuilder {
public:
    explicit MessageBuilder(int type);

    void AddOctetString(int tag, ByteArray_constSlice const& bytes);
    // bytes are the INTEGER's contents as passed (big-endian two's complement, prepared by the caller).
    void AddInteger(int tag, ByteArray_constSlice const& bytes);
    // The value in its shortest two's-complement form: 10 -> 0A, 0x80 -> 00 80, 0xFFFFFFFF -> 00 FF FF FF FF.
    void AddInteger(int tag, unsigned value);
    void AddValue(int tag, int universalTag, ByteArray_constSlice const& bytes);

    // Appends SEQUENCE { [tag] { universal element } ... } to out. Throws std::out_of_range at the DER
    // limits (a length of 2^24 or more, a tag above 0xFFFF).
    void WriteAsn1(ByteArray& out) const;
    // LE32 type || SEQUENCE.
    ByteArray Build() const;
    // The SEQUENCE sealed with EncTrans::Encrypt under the type and the sequence number.
    ByteArray BuildEncrypted(unsigned sequenceNumber, ByteArray_constSlice const& iv,
                             ByteArray_constSlice const& sessionKey) const;

private:
    struct Entry {
        ByteArray value;
        int universalTag;
        int contextTag;
    };

    int type;
    std::vector<Entry> entries;
};
