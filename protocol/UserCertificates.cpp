/*
 * Parse copies the answer into the result and walks its outer SEQUENCE chain by chain. For each
 * chain it reads the state with readState and the certificate list with readCertificates, then
 * stores one UserCertificateChain in answer order. After its content, each reader is checked for
 * left-over bytes, innermost first; an empty outer SEQUENCE gives no chains and an empty list
 * gives a chain without certificates.
 */
#include "protocol/UserCertificates.h"

#include "Asn1/Asn1Reader.h"
#include "logging/SimpleLogManager.h"
#include "protocol/ProtocolExceptions.h"

#include <QDebug>

using Qoz::Torvi::Logging::ITorviLogger;
using Qoz::Torvi::Logging::SimpleLogManager;

namespace {

ITorviLogger* const logger = SimpleLogManager::GetInstance().GetLogger("protocol/UserCertificates.cpp");

constexpr int kSequence = 0x30;
constexpr int kInteger = 0x02;
constexpr int kOctetString = 0x04;
// Context-specific constructed tags [1] and [2] of the chain layout.
constexpr int kStateTag = 0xA1;
constexpr int kCertificatesTag = 0xA2;

bool readState(asn1::Asn1Reader& chain)
{
    asn1::Asn1Reader stateElement = chain.CheckTagAndGetSubReader(kStateTag);
    ByteArray_constSlice const value = stateElement.GetBytes(kInteger);
    // The INTEGER must be exactly one byte, 1 or 2, so a two-byte 00 01 is refused as well.
    if (value.size() != 1 || (value[0] != 1 && value[0] != 2)) {
        logger->Error(__LINE__, "Invalid CertificateChain state");
        throw ProtocolException("Invalid CertificateChain state");
    }
    stateElement.CheckEnd();
    return value[0] == 2;
}

std::vector<ByteArray_constSlice> readCertificates(asn1::Asn1Reader& chain)
{
    asn1::Asn1Reader element = chain.CheckTagAndGetSubReader(kCertificatesTag);
    asn1::Asn1Reader wrapper = element.CheckTagAndGetSubReader(kOctetString);
    asn1::Asn1Reader list = wrapper.CheckTagAndGetSubReader(kSequence);
    std::vector<ByteArray_constSlice> certificates;
    while (!list.IsEnd()) {
        asn1::Asn1Reader holder = list.CheckTagAndGetSubReader(kOctetString);
        // Each OCTET STRING holder must contain exactly one SEQUENCE; the encoded certificate is
        // kept as a slice.
        certificates.push_back(holder.GetEncodedValue(kSequence));
        holder.CheckEnd();
    }
    list.CheckEnd();
    wrapper.CheckEnd();
    element.CheckEnd();
    return certificates;
}

} // namespace

UserCertificateChain::UserCertificateChain(bool state, std::vector<ByteArray_constSlice> const& certificates)
    : state(state)
    , certificates(certificates.begin(), certificates.end())
{
}

UserCertificates UserCertificates::Parse(ByteArray_constSlice const& data)
{
    UserCertificates result;
    // The slices read below point into this copy; UserCertificateChain copies them into its own
    // ByteArrays at emplace_back, so the chains do not refer to this buffer.
    result.bytes = ByteArray(data);
    asn1::Asn1Reader reader(result.bytes);
    asn1::Asn1Reader chains = reader.CheckTagAndGetSubReader(kSequence);
    while (!chains.IsEnd()) {
        asn1::Asn1Reader chain = chains.CheckTagAndGetSubReader(kSequence);
        bool const state = readState(chain);
        std::vector<ByteArray_constSlice> const certificates = readCertificates(chain);
        chain.CheckEnd();
        result.chains_.emplace_back(state, certificates);
    }
    chains.CheckEnd();
    reader.CheckEnd();
    return result;
}

void UserCertificates::Print() const
{
    logger->Trace(__LINE__, "UserCertificates::Print enter");
    for (UserCertificateChain const& chain : chains_) {
        for (ByteArray const& certificate : chain.certificates)
            qDebug() << "Cert = " << QString::fromStdString(certificate.toHex(false));
    }
}
