#pragma once
#include "cpp_modules/ByteArray.h"

#include <list>

// The policy identifiers of a certificatePolicies extension (RFC 5280 4.2.1.4) as OID content bytes, in
// encoding order; qualifiers are dropped.
class CertificatePolicies : public std::list<ByteArray> {
public:
    // Reads the extnValue content of the extension.
    static CertificatePolicies Parse(const ByteArray_constSlice& extensionValue);

    // Compares bytes, not arcs: since an arc encoded with a leading 01 octet can only be the arc 1, a
    // policy OID prefix matches that OID and the identifiers below it.
    bool hasPolicyIdentifierThatStartsWith(const ByteArray_constSlice& prefix) const;
    bool isOcesPerson() const;
    bool isOcesMedarbejder() const;
    bool isOcesVirksomhed() const;
};
