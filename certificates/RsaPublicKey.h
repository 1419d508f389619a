#pragma once
#include "cpp_modules/ByteArray.h"
#include "crypto/bigint/biginteger.h"
#include "crypto/bigint/bigintegermodn.h"

// An RSA public key (RFC 8017 A.1.1). The exponent is held modulo the modulus and shares its storage, so a
// key is used by one thread at a time.
class RsaPublicKey {
public:
    // Big-endian unsigned bytes; a leading 00 sign byte does not change the value.
    RsaPublicKey(const ByteArray_constSlice& modulusBytes, const ByteArray_constSlice& exponentBytes);

    // RSAPublicKey ::= SEQUENCE { modulus INTEGER, publicExponent INTEGER }, filling the input exactly.
    static RsaPublicKey FromRsaPublicKey(const ByteArray_constSlice& der);
    // A SubjectPublicKeyInfo whose AlgorithmIdentifier has NULL parameters and whose BIT STRING holds an
    // RSAPublicKey. The algorithm OID itself is not compared.
    static RsaPublicKey FromPublicKeyInfo(const ByteArray_constSlice& der);

    // signature^e mod n == message, with no padding check; a message not below n never verifies.
    bool VerifyRaw(const ByteArray_constSlice& message, const ByteArray_constSlice& signature) const;

    BigInteger modulus;
    BigIntegerModN exponent;
};
