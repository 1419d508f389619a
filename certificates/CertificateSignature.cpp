#include "certificates/CertificateSignature.h"

#include "Asn1/Asn1Reader.h"
#include "certificates/X509Certificate.h"
#include "certificates/Digest.h"
#include "crypto/hashes/HashMechanism.h"

#include <cstring>

namespace {

const int kSequence = 0x30;
const int kBitString = 0x03;
const int kNull = 0x05;
const int kObjectIdentifier = 0x06;

// The signature algorithms of RFC 8017 A.2.4 with the DER prefix of their DigestInfo (RFC 8017 9.2, note 1)
// and the hash mechanism id of the crypto library.
struct SignatureAlgorithm {
    const char* oidHex;
    unsigned hashId;
    const char* digestInfoPrefixHex;
};

const SignatureAlgorithm kAlgorithms[] = {
    {"2A864886F70D010105", HASH_SHA1, "3021300906052B0E03021A05000414"},              // sha1WithRSAEncryption
    {"2A864886F70D01010E", HASH_SHA224, "302D300D06096086480165030402040500041C"},    // sha224WithRSAEncryption
    {"2A864886F70D01010B", HASH_SHA256, "3031300D060960864801650304020105000420"},    // sha256WithRSAEncryption
    {"2A864886F70D01010C", HASH_SHA384, "3041300D060960864801650304020205000430"},    // sha384WithRSAEncryption
    {"2A864886F70D01010D", HASH_SHA512, "3051300D060960864801650304020305000440"},    // sha512WithRSAEncryption
};

// The three parts of Certificate ::= SEQUENCE { tbsCertificate, signatureAlgorithm, signatureValue }.
struct SignedParts {
    ByteArray_constSlice tbs;
    ByteArray_constSlice algorithm; // content of the AlgorithmIdentifier
    ByteArray_constSlice signature; // BIT STRING content after the unused-bits octet
    bool wholeOctets;
};

SignedParts splitCertificate(const ByteArray_constSlice& der)
{
    asn1::Asn1Reader input(der);
    asn1::Asn1Reader certificate = input.CheckTagAndGetSubReader(kSequence);
    SignedParts parts;
    parts.tbs = certificate.GetEncodedValue(kSequence);
    parts.algorithm = certificate.GetBytes(kSequence);
    const ByteArray_constSlice bits = certificate.GetBytes(kBitString);
    // The first content octet counts the unused bits of the last octet (X.690 8.6.2.2).
    parts.wholeOctets = bits.size() >= 1 && bits[0] == 0;
    parts.signature = parts.wholeOctets ? ByteArray_constSlice(bits.data() + 1, bits.size() - 1) : ByteArray_constSlice();
    certificate.CheckEnd();
    input.CheckEnd();
    return parts;
}

const SignatureAlgorithm* findAlgorithm(const ByteArray_constSlice& algorithmIdentifier)
{
    // AlgorithmIdentifier content: the OID, then NULL parameters or none (RFC 4055 5).
    asn1::Asn1Reader reader(algorithmIdentifier);
    const ByteArray_constSlice oid = reader.GetBytes(kObjectIdentifier);
    if (reader.PeekTag(kNull) && reader.GetBytes(kNull).size() != 0)
        return nullptr;
    if (!reader.IsEnd())
        return nullptr;
    for (const SignatureAlgorithm& algorithm : kAlgorithms) {
        if (oid == ByteArray::fromHex(algorithm.oidHex))
            return &algorithm;
    }
    return nullptr;
}

} // namespace

namespace CertificateSignature {

bool VerifiesUnder(const ByteArray_constSlice& certificateDer, const RsaPublicKey& issuerKey)
{
    const X509Certificate parsed = X509Certificate::Parse(certificateDer);
    const SignedParts parts = splitCertificate(certificateDer);
    if (!parts.wholeOctets || !(parts.algorithm == convert(parsed.signatureAlgorithm)))
        return false;
    const SignatureAlgorithm* algorithm = findAlgorithm(parts.algorithm);
    if (!algorithm)
        return false;

    // RFC 8017 8.2.2: the signature is exactly k octets and, as a number, below n.
    const size_t k = issuerKey.modulus.size();
    if (parts.signature.size() != k)
        return false;
    const BigInteger s = BigInteger::FromBytes(parts.signature);
    if (!(s < issuerKey.modulus))
        return false;
    const ByteArray recovered = (BigIntegerModN(s, issuerKey.modulus) ^ issuerKey.exponent).ToBytes();

    // EM = 00 || 01 || PS || 00 || T with PS at least 8 octets of FF and T the DigestInfo (RFC 8017 9.2).
    const ByteArray digest = Digest(algorithm->hashId, parts.tbs);
    const ByteArray prefix = ByteArray::fromHex(algorithm->digestInfoPrefixHex);
    const size_t tLen = prefix.size() + digest.size();
    if (k < tLen + 11)
        return false;
    ByteArray expected(k, 0xFF);
    expected[0] = 0x00;
    expected[1] = 0x01;
    expected[k - tLen - 1] = 0x00;
    std::memcpy(&expected[k - tLen], prefix.data(), prefix.size());
    std::memcpy(&expected[k - digest.size()], digest.data(), digest.size());

    // The recovered value's minimal bytes, placed right-aligned in k octets, compared whole.
    ByteArray encoded(k, 0x00);
    if (recovered.size() > k)
        return false;
    if (recovered.size() != 0)
        std::memcpy(&encoded[k - recovered.size()], recovered.data(), recovered.size());
    return encoded == expected;
}

bool IsSelfSigned(const ByteArray_constSlice& certificateDer)
{
    const X509Certificate certificate = X509Certificate::Parse(certificateDer);
    if (!certificate.issuer.equals(certificate.subject))
        return false;
    return VerifiesUnder(certificateDer, RsaPublicKey::FromPublicKeyInfo(certificate.subjectPublicKeyInfo));
}

} // namespace CertificateSignature
