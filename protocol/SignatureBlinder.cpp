/*
 * Blind draws a random factor r below the modulus, keeps r, n, the exponent and the message in the
 * returned object, and stores r^e * m mod n in its blinded field. Unblind on that same object
 * later takes the server's answer, removes r and checks the result against the stored message
 * before returning it.
 */
#include "protocol/SignatureBlinder.h"

#include "certificates/RsaPublicKey.h"
#include "cpp_modules/SecureByteArray.h"
#include "crypto/generator/RandomNumberGenerator.h"
#include "logging/SimpleLogManager.h"
#include "protocol/ProtocolExceptions.h"

using Qoz::Torvi::Logging::ITorviLogger;
using Qoz::Torvi::Logging::SimpleLogManager;

namespace {

ITorviLogger* const logger = SimpleLogManager::GetInstance().GetLogger("protocol/SignatureBlinder.cpp");

// Extra random bytes beyond the modulus length, so that r mod n is close to uniform.
constexpr unsigned kExtraRandomBytes = 4;

[[noreturn]] void refuse(int line, const char* text)
{
    logger->Error(line, text);
    throw ProtocolException(text);
}

} // namespace

SignatureBlinder::SignatureBlinder(BigIntegerModN const& r, BigInteger const& n, BigIntegerModN const& e,
                                   BigIntegerModN const& m)
    : r(r)
    , n(n)
    , e(e)
    , m(m)
{
}

SignatureBlinder SignatureBlinder::Blind(RandomNumberGenerator* random, RsaPublicKey const& key, ByteArray_constSlice m)
{
    BigInteger const& n = key.modulus;
    BigInteger const data = BigInteger::FromBytes(m);
    // Equal or larger data would be reduced modulo n, and the check in Unblind would then compare
    // against a different number than the one given.
    if (!(data < n))
        refuse(__LINE__, "Data to blind is not below the modulus");

    // With a 256-byte modulus this draws 260 bytes.
    const SecureByteArray randomBytes = random->GenerateBytes(n.size() + kExtraRandomBytes);
    // Reduced at once; the value modulo n is the same blinding factor.
    BigIntegerModN const r(BigInteger::FromBytes(randomBytes), n);
    BigIntegerModN const message(data, n);

    SignatureBlinder blinder(r, n, key.exponent, message);
    blinder.blinded = ((r ^ key.exponent) * message).ToBytes();
    return blinder;
}

ByteArray SignatureBlinder::Unblind(ByteArray_constSlice const& s) const
{
    BigIntegerModN const result = r.inverse() * BigIntegerModN(BigInteger::FromBytes(s), n);
    if (!((result ^ e) == m))
        refuse(__LINE__, "Unblinded result does not verify under the public key");

    ByteArray const bytes = result.ToBytes();
    // Example: with a 256-byte modulus and a 255-byte result, one zero byte goes in front.
    ByteArray padded(n.size() - bytes.size(), 0);
    padded.append(bytes.begin(), bytes.end());
    return padded;
}
