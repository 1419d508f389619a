#pragma once
#include "cpp_modules/ByteArray.h"

#include <list>

namespace asn1 {
class Asn1Reader;
}

// One certificate Extension (RFC 5280 4.1): the OID's content bytes, the criticality and the content of
// extnValue, which is the DER of the extension's own structure.
class Extension {
public:
    static Extension Parse(asn1::Asn1Reader& reader);

    ByteArray oid;
    bool critical = false;
    ByteArray value;
};

// The extensions of a certificate in encoding order; duplicates are kept.
class Extensions : public std::list<Extension> {
public:
    static Extensions Parse(asn1::Asn1Reader& reader);

    // The first extension with exactly these OID content bytes, or null; valid while the list lives unchanged.
    const Extension* FindExtension(const ByteArray_constSlice& oid) const;
};
