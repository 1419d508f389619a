#pragma once
// A small DER object tree for writing (X.690 8.1): constructed elements own their children through shared
// pointers, and every element's length is computed from its children before it is written, so the output
// is produced in one pass with definite lengths.

#include "Asn1/Asn1Writer.h"
#include "cpp_modules/ByteArray.h"

#include <memory>
#include <vector>

namespace asn1 {

class Asn1Object {
public:
    explicit Asn1Object(int tag)
        : tag(tag)
    {
    }
    virtual unsigned GetInnerLength() const = 0;
    virtual void WriteInner(Asn1Writer& writer) const = 0;
    virtual ~Asn1Object() = default;

    // Identifier, length and contents.
    void Write(Asn1Writer& writer) const;
    ByteArray Encode() const;
    // Identifier octets + length octets + contents. Throws std::out_of_range for contents of 2^24 bytes or
    // more, and for a tag above 0xFFFF; the length is tested first.
    unsigned GetLength() const;

    int tag;
};

class Asn1PrimitiveObject : public Asn1Object {
public:
    Asn1PrimitiveObject(int tag, ByteArray_constSlice const& value)
        : Asn1Object(tag)
        , value(value)
    {
    }
    unsigned GetInnerLength() const override;
    void WriteInner(Asn1Writer& writer) const override;

    ByteArray value;
};

class Asn1ConstructedObject : public Asn1Object {
public:
    explicit Asn1ConstructedObject(int tag)
        : Asn1Object(tag)
    {
    }
    unsigned GetInnerLength() const override;
    void WriteInner(Asn1Writer& writer) const override;

    void Add(std::shared_ptr<Asn1Object const> child);
    // Each appends a new child and returns a non-owning pointer to it, valid while this object lives.
    Asn1PrimitiveObject* AddPrimitiveObject(int tag, ByteArray_constSlice const& value);
    Asn1PrimitiveObject* AddPrimitiveObject(int tag, const unsigned char* data, unsigned length);
    Asn1ConstructedObject* AddConstructedObject(int tag);

    std::vector<std::shared_ptr<Asn1Object const>> children;
};

} // namespace asn1
