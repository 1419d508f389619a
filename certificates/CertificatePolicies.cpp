/*
 * Reads a certificatePolicies extension into a list of policy OID content bytes. The OCES checks
 * then test that list against fixed byte prefixes through hasPolicyIdentifierThatStartsWith.
 */
#include "certificates/CertificatePolicies.h"

#include "Asn1/Asn1Reader.h"

#include <cstring>

namespace {

const int kSequence = 0x30;
const int kObjectIdentifier = 0x06;

// OCES policy arcs 1.2.208.169.1.1.1.{1,2,3}.
const char kPersonPolicy[] = "2a8150812901010101";
const char kEmployeePolicy[] = "2a8150812901010102";
const char kCompanyPolicy[] = "2a8150812901010103";

} // namespace

CertificatePolicies CertificatePolicies::Parse(const ByteArray_constSlice& extensionValue)
{
    asn1::Asn1Reader input(extensionValue);
    asn1::Asn1Reader policies = input.CheckTagAndGetSubReader(kSequence);
    CertificatePolicies result;
    while (!policies.IsEnd()) {
        asn1::Asn1Reader information = policies.CheckTagAndGetSubReader(kSequence);
        // GetBytes yields the content without its tag and length, the same form as the hex
        // prefixes, so the two can be compared byte for byte.
        result.push_back(ByteArray(information.GetBytes(kObjectIdentifier)));
        // The optional qualifiers are skipped. CheckEnd then rejects any further element inside a
        // PolicyInformation.
        if (information.PeekTag(kSequence))
            information.GetBytes(kSequence); // policyQualifiers
        information.CheckEnd();
    }
    policies.CheckEnd();
    input.CheckEnd();
    return result;
}

bool CertificatePolicies::hasPolicyIdentifierThatStartsWith(const ByteArray_constSlice& prefix) const
{
    for (const ByteArray& policy : *this) {
        // An empty prefix matches any identifier, but a list with no identifiers matches nothing.
        if (policy.size() >= prefix.size() &&
            (prefix.size() == 0 || std::memcmp(policy.data(), prefix.data(), prefix.size()) == 0))
            return true;
    }
    return false;
}

bool CertificatePolicies::isOcesPerson() const
{
    return hasPolicyIdentifierThatStartsWith(ByteArray::fromHex(kPersonPolicy));
}

bool CertificatePolicies::isOcesMedarbejder() const
{
    return hasPolicyIdentifierThatStartsWith(ByteArray::fromHex(kEmployeePolicy));
}

bool CertificatePolicies::isOcesVirksomhed() const
{
    return hasPolicyIdentifierThatStartsWith(ByteArray::fromHex(kCompanyPolicy));
}
