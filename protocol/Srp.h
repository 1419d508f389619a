#pragma once
// The arithmetic of the SRP-6a key agreement (RFC 5054 2.5-2.6) as this protocol uses it. The roles are
// those the protocol gives: the client takes the verifier's part. It derives v = g^x from the password data
// (x = H(data)), answers the server's A with B = k*v + g^b and computes S = (A * v^u)^b with u = H(A || B).
//
// Numbers are hashed in their minimal form, never padded to the modulus: the protocol's own variant uses the
// minimal two's-complement bytes (a 00 in front when the top bit is set), the standard variant the plain bytes.
// The object keeps no per-exchange state; each step's secret lives only inside that step.

#include "cpp_modules/ByteArray.h"
#include "cpp_modules/SecureByteArray.h"
#include "crypto/bigint/biginteger.h"
#include "crypto/bigint/bigintegermodn.h"

class HasherFactory;
class RandomNumberGenerator;

class Srp {
public:
    // The protocol's variant: k = H(c2(N) || c2(g)), numbers in two's-complement form.
    static Srp TorviVersion(ByteArray_constSlice const& nBytes, ByteArray_constSlice const& gBytes,
                            RandomNumberGenerator* random, HasherFactory* hasherFactory);
    // RFC 5054: k = H(N || PAD(g)), numbers in plain form. std::out_of_range "Data too long for padding" when
    // g has more bytes than N.
    static Srp StandardVersion(ByteArray_constSlice const& nBytes, ByteArray_constSlice const& gBytes,
                               RandomNumberGenerator* random, HasherFactory* hasherFactory);

    // g and k are taken modulo N. Neither pointer is owned; both must outlive the object.
    Srp(ByteArray_constSlice const& nBytes, ByteArray_constSlice const& gBytes, ByteArray_constSlice const& kBytes,
        RandomNumberGenerator* random, HasherFactory* hasherFactory, bool twosComplement);

    // The verifier's step: B and S for the server's A. std::out_of_range "A must not be equal to 0 mod N".
    void Step2(ByteArray_constSlice const& aPublic, ByteArray_constSlice const& passwordData, ByteArray& bPublicOut,
               SecureByteArray& secretOut) const;
    // The user's first step: a fresh a and A = g^a.
    void Step1(SecureByteArray& aOut, ByteArray& aPublicOut) const;
    // The user's step: S = (B - k*g^x)^(a + u*x), sums and products modulo N. std::out_of_range
    // "B must not be equal to 0 mod N".
    void Step3(ByteArray_constSlice const& a, ByteArray_constSlice const& aPublic, ByteArray_constSlice const& bPublic,
               ByteArray_constSlice const& passwordData, SecureByteArray& secretOut) const;

    // H(bytes of first || bytes of second) as a number with modulus N, not reduced.
    BigIntegerModN Hash(BigIntegerModN const& first, BigIntegerModN const& second) const;
    BigIntegerModN Hash(BigIntegerModN const& value) const;
    BigIntegerModN Hash(ByteArray_constSlice const& first, ByteArray_constSlice const& second) const;
    BigIntegerModN Hash(ByteArray_constSlice const& bytes) const;
    // A number read from count fresh random bytes, with modulus N, not reduced.
    BigIntegerModN Random(unsigned count) const;
    // The object's form of the number's bytes.
    ByteArray ToBytes(BigIntegerModN const& value) const;

private:
    RandomNumberGenerator* random;
    HasherFactory* hasherFactory;
    BigInteger N;
    BigIntegerModN g;
    BigIntegerModN k;
    bool twosComplement;
};
