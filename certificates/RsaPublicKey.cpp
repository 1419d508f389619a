/*
 * Reads RSA public keys from DER, either a bare RSAPublicKey or one wrapped in a
 * SubjectPublicKeyInfo, and checks raw signatures by modular exponentiation. FromPublicKeyInfo
 * unwraps the algorithm and the BIT STRING and passes the inner bytes to FromRsaPublicKey, which
 * builds the key through the constructor.
 */
#include "certificates/RsaPublicKey.h"

#include "Asn1/Asn1Reader.h"

namespace {

const int kSequence = 0x30;
const int kInteger = 0x02;
const int kBitString = 0x03;
const int kNull = 0x05;
const int kObjectIdentifier = 0x06;

} // namespace

// The exponent is built from the modulus member, so modulus must stay declared before exponent in
// the class. Members are initialised in declaration order, so swapping the two fields would pass
// an unconstructed modulus.
RsaPublicKey::RsaPublicKey(const ByteArray_constSlice& modulusBytes, const ByteArray_constSlice& exponentBytes)
    : modulus(BigInteger::FromBytes(modulusBytes)),
      exponent(BigInteger::FromBytes(exponentBytes), modulus)
{
}

RsaPublicKey RsaPublicKey::FromRsaPublicKey(const ByteArray_constSlice& der)
{
    asn1::Asn1Reader input(der);
    asn1::Asn1Reader sequence = input.CheckTagAndGetSubReader(kSequence);
    const ByteArray_constSlice modulus = sequence.GetBytes(kInteger);
    const ByteArray_constSlice exponent = sequence.GetBytes(kInteger);
    sequence.CheckEnd();
    // Bytes after the SEQUENCE are refused, so the input must hold exactly one key.
    input.CheckEnd();
    return RsaPublicKey(modulus, exponent);
}

RsaPublicKey RsaPublicKey::FromPublicKeyInfo(const ByteArray_constSlice& der)
{
    asn1::Asn1Reader input(der);
    asn1::Asn1Reader info = input.CheckTagAndGetSubReader(kSequence);
    asn1::Asn1Reader algorithm = info.CheckTagAndGetSubReader(kSequence);
    algorithm.GetBytes(kObjectIdentifier);
    algorithm.GetBytes(kNull);
    algorithm.CheckEnd();

    const ByteArray_constSlice bits = info.GetBytes(kBitString);
    // The first content octet counts the unused bits (X.690 8.6.2.2); an RSA key has none to speak of.
    asn1::Asn1Reader bitReader(bits);
    bitReader.ReadByte();
    // The key's DER starts after the unused-bits octet and runs to the end of the BIT STRING
    // content.
    const RsaPublicKey key = FromRsaPublicKey(bitReader.getSubSlice(1, bits.size()));

    info.CheckEnd();
    input.CheckEnd();
    return key;
}

bool RsaPublicKey::VerifyRaw(const ByteArray_constSlice& message, const ByteArray_constSlice& signature) const
{
    const BigIntegerModN s(signature, modulus);
    const BigIntegerModN m(message, modulus);
    return (s ^ exponent) == m;
}
