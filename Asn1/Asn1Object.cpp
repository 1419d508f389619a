/*
 * Encodes a tree of ASN.1 elements as DER bytes. Encode sizes the output with GetLength, then
 * Write emits the tag, the length and the contents, recursing through WriteInner into each child
 * in order. A constructed element's inner length is the sum of its children's GetLength. Any
 * content past 0xFFFFFF bytes is reported as 0x1000000, so the check in GetLength or in
 * WriteLength throws std::out_of_range. Because Write asks for GetInnerLength at every level, a
 * child's size is summed once for each element above it.
 */
#include "Asn1/Asn1Object.h"

#include "logging/SimpleLogManager.h"

#include <QString>

#include <stdexcept>

using Qoz::Torvi::Logging::ITorviLogger;
using Qoz::Torvi::Logging::SimpleLogManager;

namespace asn1 {

namespace {

ITorviLogger* const logger = SimpleLogManager::GetInstance().GetLogger("Asn1/Asn1Object.cpp");

constexpr unsigned kMaxInnerLength = 0xFFFFFF;

// Size of the length field: the short form below 0x80, otherwise one prefix octet plus one to
// three value octets. For example, 300 gives 3 (0x82 0x01 0x2C), which matches what
// Asn1Writer::WriteLength emits.
unsigned lengthOctets(unsigned inner)
{
    if (inner < 0x80)
        return 1;
    if (inner < 0x100)
        return 2;
    if (inner < 0x10000)
        return 3;
    return 4;
}

} // namespace

void Asn1Object::Write(Asn1Writer& writer) const
{
    writer.WriteTag(tag);
    writer.WriteLength(GetInnerLength());
    WriteInner(writer);
}

ByteArray Asn1Object::Encode() const
{
    ByteArray out;
    // GetLength runs before any byte is written, so an oversized tree or tag throws while the
    // output is still empty.
    out.reserve(GetLength());
    Asn1Writer writer(out);
    Write(writer);
    return out;
}

unsigned Asn1Object::GetLength() const
{
    unsigned const inner = GetInnerLength();
    if (inner > kMaxInnerLength) {
        logger->Error(__LINE__, QStringLiteral("Lengths larger than 2^24 are not supported (length=%1)").arg(inner));
        throw std::out_of_range("Lengths larger than 2^24 are not supported");
    }
    unsigned const unsignedTag = static_cast<unsigned>(tag);
    if (unsignedTag > 0xFFFF) {
        logger->Error(__LINE__, "Three-byte tags not supported");
        throw std::out_of_range("Three-byte tags not supported");
    }
    // Tags up to 0xFF take one octet and tags up to 0xFFFF take two, matching how
    // Asn1Writer::WriteTag emits them.
    unsigned const tagOctets = unsignedTag <= 0xFF ? 1 : 2;
    return tagOctets + lengthOctets(inner) + inner;
}

unsigned Asn1PrimitiveObject::GetInnerLength() const
{
    // A value of 2^32 bytes or more cannot be held by a 32-bit length; report it as too long.
    return value.size() > kMaxInnerLength ? kMaxInnerLength + 1 : unsigned(value.size());
}

void Asn1PrimitiveObject::WriteInner(Asn1Writer& writer) const
{
    writer.WriteValue(value);
}

unsigned Asn1ConstructedObject::GetInnerLength() const
{
    // Each child is at most 2^24 + 5 bytes, so the sum stays far from wrapping until it passes the limit;
    // stop adding once it has.
    unsigned sum = 0;
    for (auto const& child : children) {
        sum += child->GetLength();
        if (sum > kMaxInnerLength)
            return kMaxInnerLength + 1;
    }
    return sum;
}

void Asn1ConstructedObject::WriteInner(Asn1Writer& writer) const
{
    for (auto const& child : children)
        child->Write(writer);
}

void Asn1ConstructedObject::Add(std::shared_ptr<Asn1Object const> child)
{
    children.push_back(std::move(child));
}

Asn1PrimitiveObject* Asn1ConstructedObject::AddPrimitiveObject(int tag, ByteArray_constSlice const& value)
{
    auto child = std::make_shared<Asn1PrimitiveObject>(tag, value);
    // The raw pointer is taken before the move, because child is empty afterwards; the shared_ptr
    // in children keeps the object alive.
    Asn1PrimitiveObject* const raw = child.get();
    children.push_back(std::move(child));
    return raw;
}

Asn1PrimitiveObject* Asn1ConstructedObject::AddPrimitiveObject(int tag, const unsigned char* data, unsigned length)
{
    return AddPrimitiveObject(tag, ByteArray_constSlice(data, length));
}

Asn1ConstructedObject* Asn1ConstructedObject::AddConstructedObject(int tag)
{
    auto child = std::make_shared<Asn1ConstructedObject>(tag);
    Asn1ConstructedObject* const raw = child.get();
    children.push_back(std::move(child));
    return raw;
}

} // namespace asn1
