// libFuzzer entry: the DER reader over arbitrary input, then the certificate, OCES and key parsers.
#include "FuzzSupport.h"

#include "Asn1/Asn1Reader.h"
#include "certificates/CertificatePolicies.h"
#include "certificates/OcesCertificate.h"
#include "certificates/RsaPublicKey.h"
#include "certificates/X509Certificate.h"

#include <cstddef>
#include <cstdint>

using fuzzsupport::tolerate;

namespace {

const int kMaxDepth = 64;
const int kConstructed = 0x20;

// Walks every element, entering constructed ones, so that each reader operation meets every shape.
void walk(asn1::Asn1Reader& reader, int depth)
{
    while (!reader.IsEnd()) {
        const int tag = reader.ReadTag();
        // For a value above 0xFF, the identifier octet is taken from the bits above the low byte.
        const int firstOctet = tag > 0xFF ? tag >> 8 : tag;
        // Below kMaxDepth, a constructed element is entered; at that depth it is read as one
        // value, which bounds the recursion on deeply nested input.
        if ((firstOctet & kConstructed) && depth < kMaxDepth) {
            asn1::Asn1Reader inner = reader.GetSubReader();
            walk(inner, depth + 1);
            // CheckEnd runs on the inner reader after the walk, so its end check also meets every
            // shape.
            inner.CheckEnd();
        } else {
            reader.ReadValue();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const ByteArray_constSlice input(data, size);
    tolerate([&] {
        asn1::Asn1Reader reader(input);
        walk(reader, 0);
    });
    tolerate([&] {
        // The parsed certificate's accessors are called, and their results discarded, so their
        // code runs on whatever the parser accepted.
        const X509Certificate certificate = X509Certificate::Parse(input);
        certificate.subject.toString();
        certificate.issuer.toString();
        certificate.encodedSerialNumber();
        certificate.getEmailAddressFromSubjectAlternativeName();
    });
    tolerate([&] { OcesCertificate::Parse(input); });
    tolerate([&] { RsaPublicKey::FromPublicKeyInfo(input); });
    // isOcesPerson runs on the parsed policies, so its code also meets fuzzed input.
    tolerate([&] { CertificatePolicies::Parse(input).isOcesPerson(); });
    return 0;
}
