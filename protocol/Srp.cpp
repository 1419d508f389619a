/*
 * Builds an Srp object from the group parameters N and g, with k hashed from them in one of two
 * byte forms, and then carries out the exchange. Step1 draws the user's secret a and A, Step2
 * answers A with B and the shared S, and Step3 derives S from a, A, B and the password data. Every
 * hash input and every output goes through ToBytes, so the form chosen at construction is used
 * throughout.
 */
#include "protocol/Srp.h"

#include "crypto/generator/RandomNumberGenerator.h"
#include "crypto/hashers/HasherFactory.h"
#include "logging/SimpleLogManager.h"

#include <stdexcept>

using Qoz::Torvi::Logging::ITorviLogger;
using Qoz::Torvi::Logging::SimpleLogManager;

namespace {

ITorviLogger* const logger = SimpleLogManager::GetInstance().GetLogger("protocol/Srp.cpp");

// Every secret exponent is drawn from this many random bytes.
constexpr unsigned kSecretLength = 32;

// Logs at the caller's line, then throws std::out_of_range, the exception that callers of the
// factories and steps see for a refused value.
[[noreturn]] void refuse(int line, const char* text)
{
    logger->Error(line, text);
    throw std::out_of_range(text);
}

// The value reduced modulo N.
BigIntegerModN reduced(ByteArray_constSlice const& bytes, BigInteger const& modulus)
{
    return BigIntegerModN(BigInteger::FromBytes(bytes), modulus);
}

} // namespace

Srp Srp::TorviVersion(ByteArray_constSlice const& nBytes, ByteArray_constSlice const& gBytes,
                      RandomNumberGenerator* random, HasherFactory* hasherFactory)
{
    // Read as numbers first, so leading zero bytes of the given N do not reach the hash.
    ByteArray const n = BigInteger::FromBytes(nBytes).ToComplement2Bytes();
    ByteArray const g = BigInteger::FromBytes(gBytes).ToComplement2Bytes();
    ByteArray const k = hasherFactory->Hash(n, g);
    return Srp(nBytes, gBytes, k, random, hasherFactory, true);
}

Srp Srp::StandardVersion(ByteArray_constSlice const& nBytes, ByteArray_constSlice const& gBytes,
                         RandomNumberGenerator* random, HasherFactory* hasherFactory)
{
    // Example: a 128-byte N and a 1-byte g give 127 zero bytes followed by g.
    if (gBytes.size() > nBytes.size())
        refuse(__LINE__, "Data too long for padding");
    ByteArray paddedG(nBytes.size() - gBytes.size(), 0);
    paddedG.append(gBytes.begin(), gBytes.end());
    // N's bytes go into the hash exactly as given, leading zeros included.
    ByteArray const k = hasherFactory->Hash(nBytes, paddedG);
    return Srp(nBytes, gBytes, k, random, hasherFactory, false);
}

// g and k are reduced with N, which the class declares before them, so N is already set when they
// are built; reordering those fields would break this.
Srp::Srp(ByteArray_constSlice const& nBytes, ByteArray_constSlice const& gBytes, ByteArray_constSlice const& kBytes,
         RandomNumberGenerator* random, HasherFactory* hasherFactory, bool twosComplement)
    : random(random)
    , hasherFactory(hasherFactory)
    , N(BigInteger::FromBytes(nBytes))
    , g(reduced(gBytes, N))
    , k(reduced(kBytes, N))
    , twosComplement(twosComplement)
{
}

void Srp::Step2(ByteArray_constSlice const& aPublic, ByteArray_constSlice const& passwordData, ByteArray& bPublicOut,
                SecureByteArray& secretOut) const
{
    BigIntegerModN const A = reduced(aPublic, N);
    // A = 0 mod N would make S = 0 whatever the password (RFC 5054 2.5.4).
    if (A == 0)
        refuse(__LINE__, "A must not be equal to 0 mod N");
    BigIntegerModN const x = Hash(passwordData);
    // The verifier is derived anew from the password data on each call; nothing is stored between
    // exchanges.
    BigIntegerModN const v = g ^ x;
    BigIntegerModN const b = Random(kSecretLength);
    BigIntegerModN const B = k * v + (g ^ b);
    BigIntegerModN const u = Hash(A, B);
    BigIntegerModN const S = (A * (v ^ u)) ^ b;
    // B and S come out in the object's form, so a leading zero byte can appear only in the
    // two's-complement variant.
    bPublicOut = ToBytes(B);
    secretOut = ToBytes(S);
}

void Srp::Step1(SecureByteArray& aOut, ByteArray& aPublicOut) const
{
    // a comes from 32 random bytes and is returned in the object's form, so the caller can pass it
    // back to Step3 unchanged.
    BigIntegerModN const a = Random(kSecretLength);
    aOut = ToBytes(a);
    aPublicOut = ToBytes(g ^ a);
}

void Srp::Step3(ByteArray_constSlice const& a, ByteArray_constSlice const& aPublic, ByteArray_constSlice const& bPublic,
                ByteArray_constSlice const& passwordData, SecureByteArray& secretOut) const
{
    BigIntegerModN const B = reduced(bPublic, N);
    if (B == 0)
        refuse(__LINE__, "B must not be equal to 0 mod N");
    BigIntegerModN const A = reduced(aPublic, N);
    BigIntegerModN const u = Hash(A, B);
    BigIntegerModN const x = Hash(passwordData);
    // a is read back from its bytes and reduced modulo N before u*x is added.
    BigIntegerModN const exponent = reduced(a, N) + u * x;
    // B - k*g^x takes away the k*v part that Step2 added to g^b.
    secretOut = ToBytes((B - k * (g ^ x)) ^ exponent);
}

BigIntegerModN Srp::Hash(BigIntegerModN const& first, BigIntegerModN const& second) const
{
    return Hash(ToBytes(first), ToBytes(second));
}

BigIntegerModN Srp::Hash(BigIntegerModN const& value) const
{
    return Hash(ToBytes(value));
}

BigIntegerModN Srp::Hash(ByteArray_constSlice const& first, ByteArray_constSlice const& second) const
{
    return BigIntegerModN(hasherFactory->Hash(first, second), N);
}

BigIntegerModN Srp::Hash(ByteArray_constSlice const& bytes) const
{
    // Hashes the password data among others: the digest is as secret as they are.
    const SecureByteArray digest = hasherFactory->Hash(bytes);
    return BigIntegerModN(digest, N);
}

BigIntegerModN Srp::Random(unsigned count) const
{
    const SecureByteArray bytes = random->GenerateBytes(count);
    return BigIntegerModN(bytes, N);
}

ByteArray Srp::ToBytes(BigIntegerModN const& value) const
{
    // true for TorviVersion, false for StandardVersion.
    return twosComplement ? value.ToComplement2Bytes() : value.ToBytes();
}
