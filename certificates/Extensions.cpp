/*
 * Parses an Extensions SEQUENCE into Extension records of OID, critical flag and OCTET STRING
 * content, and finds an extension by the content bytes of its OID.
 */
#include "certificates/Extensions.h"

#include "Asn1/Asn1Reader.h"

#include <stdexcept>

namespace {

const int kSequence = 0x30;
const int kBoolean = 0x01;
const int kObjectIdentifier = 0x06;
const int kOctetString = 0x04;

} // namespace

Extension Extension::Parse(asn1::Asn1Reader& reader)
{
    asn1::Asn1Reader sequence = reader.CheckTagAndGetSubReader(kSequence);
    Extension extension;
    extension.oid = ByteArray(sequence.GetBytes(kObjectIdentifier));
    // When the BOOLEAN is absent, critical keeps the value Extension is constructed with.
    if (sequence.PeekTag(kBoolean)) {
        const ByteArray_constSlice flag = sequence.GetBytes(kBoolean);
        if (flag.size() != 1)
            throw std::out_of_range("Invalid length of BOOLEAN");
        // Any nonzero octet counts as true.
        extension.critical = flag[0] != 0;
    }
    extension.value = ByteArray(sequence.GetBytes(kOctetString));
    sequence.CheckEnd();
    return extension;
}

Extensions Extensions::Parse(asn1::Asn1Reader& reader)
{
    asn1::Asn1Reader sequence = reader.CheckTagAndGetSubReader(kSequence);
    Extensions extensions;
    // An empty SEQUENCE yields an empty list rather than an error.
    while (!sequence.IsEnd())
        extensions.push_back(Extension::Parse(sequence));
    sequence.CheckEnd();
    return extensions;
}

const Extension* Extensions::FindExtension(const ByteArray_constSlice& oid) const
{
    for (const Extension& extension : *this) {
        // The first extension with the OID is returned; a later duplicate is never reached.
        if (extension.oid == oid)
            return &extension;
    }
    return nullptr;
}
