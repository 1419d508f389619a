/*
 * Collects (context tag, universal tag, contents) entries in a vector and serialises them on
 * demand through WriteAsn1. Build calls it after a clear LE32 type prefix. BuildEncrypted calls it
 * on a fresh buffer and passes the type to the envelope instead.
 */
#include "protocol/MessageBuilder.h"

#include "Asn1/Asn1Object.h"
#include "protocol/EncTrans.h"

namespace {

constexpr int kSequenceTag = 0x30;
constexpr int kIntegerTag = 0x02;
constexpr int kOctetStringTag = 0x04;

} // namespace

MessageBuilder::MessageBuilder(int type)
    : type(type)
{
}

void MessageBuilder::AddOctetString(int tag, ByteArray_constSlice const& bytes)
{
    AddValue(tag, kOctetStringTag, bytes);
}

void MessageBuilder::AddInteger(int tag, ByteArray_constSlice const& bytes)
{
    AddValue(tag, kIntegerTag, bytes);
}

void MessageBuilder::AddInteger(int tag, unsigned value)
{
    // Shortest big-endian two's complement of a non-negative value: enough bytes that the top bit of the
    // first one is clear (X.690 8.3.2).
    unsigned char bytes[5];
    size_t length = 1;
    // Grows while the bits from the current length's top bit upward are not zero: for 0x80, 0x80
    // >> 7 = 1, so two bytes are used; five bytes at most.
    while (length < 5 && (value >> (8 * length - 1)) != 0)
        ++length;
    for (size_t i = 0; i < length; ++i) {
        size_t const shift = 8 * (length - 1 - i);
        // Only the leading pad byte of a five-byte value has a shift of 32; it is set to 0
        // directly, since shifting a 32-bit unsigned by 32 is undefined.
        bytes[i] = shift >= 32 ? 0 : static_cast<unsigned char>(value >> shift);
    }
    AddValue(tag, kIntegerTag, ByteArray_constSlice(bytes, length));
}

void MessageBuilder::AddValue(int tag, int universalTag, ByteArray_constSlice const& bytes)
{
    entries.push_back(Entry{ByteArray(bytes), universalTag, tag});
}

void MessageBuilder::WriteAsn1(ByteArray& out) const
{
    asn1::Asn1ConstructedObject root(kSequenceTag);
    for (Entry const& entry : entries)
        root.AddConstructedObject(entry.contextTag)->AddPrimitiveObject(entry.universalTag, entry.value);
    // Lengths are checked (GetLength) before anything is written, so a refused message leaves out unchanged.
    out.reserve(out.size() + root.GetLength());
    asn1::Asn1Writer writer(out);
    root.Write(writer);
}

ByteArray MessageBuilder::Build() const
{
    ByteArray out;
    // The type goes in clear only here; inside an envelope it travels in the envelope, not in the
    // payload.
    appendLendianInt(out, uint32_t(type));
    WriteAsn1(out);
    return out;
}

ByteArray MessageBuilder::BuildEncrypted(unsigned sequenceNumber, ByteArray_constSlice const& iv,
                                         ByteArray_constSlice const& sessionKey) const
{
    ByteArray sequence;
    WriteAsn1(sequence);
    return EncTrans::Encrypt(unsigned(type), sequenceNumber, sequence, iv, sessionKey);
}
