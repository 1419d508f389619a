#pragma once
// The certificate chains of a download answer:
//   SEQUENCE OF SEQUENCE {
//     [1] { INTEGER state (1 or 2) },
//     [2] { OCTET STRING { SEQUENCE OF OCTET STRING { Certificate } } } }
// Nothing may follow an element inside its parent, nor the outer SEQUENCE.

#include "cpp_modules/ByteArray.h"

#include <vector>

class UserCertificateChain {
public:
    // state is false for state 1, true for state 2. The certificates are copied.
    UserCertificateChain(bool state, std::vector<ByteArray_constSlice> const& certificates);

    bool state;
    // The complete DER of each certificate, in the order of the answer.
    std::vector<ByteArray> certificates;
};

class UserCertificates {
public:
    UserCertificates() = default;

    // Throws ProtocolException "Invalid CertificateChain state", asn1::parse_error for a wrong tag or left-over
    // bytes, and std::out_of_range for truncated input.
    static UserCertificates Parse(ByteArray_constSlice const& data);

    std::vector<UserCertificateChain> const& chains() const { return chains_; }
    // Each certificate's DER in hexadecimal to Qt's debug output.
    void Print() const;

private:
    std::vector<UserCertificateChain> chains_;
    ByteArray bytes;
};
