#pragma once
// RSA blinding (RFC 8017 5.1.2 note; Chaum): the server performs the private-key operation on r^e * m mod n
// and never sees m; the client removes r from the result. The unblinded result is accepted only if it verifies
// under the public key (result^e mod n = m), which also refuses a server that used another key than the one
// announced.

#include "cpp_modules/ByteArray.h"
#include "crypto/bigint/biginteger.h"
#include "crypto/bigint/bigintegermodn.h"

class RandomNumberGenerator;
class RsaPublicKey;

class SignatureBlinder {
public:
    // r is drawn from four bytes more than the modulus holds. ProtocolException when m is not below n.
    static SignatureBlinder Blind(RandomNumberGenerator* random, RsaPublicKey const& key, ByteArray_constSlice m);

    // t = r^-1 * s mod n, left-padded with zero bytes to the modulus length. ProtocolException unless
    // t^e mod n = m.
    ByteArray Unblind(ByteArray_constSlice const& s) const;

    // r^e * m mod n in plain form (not padded to the modulus length), for sending.
    ByteArray blinded;

private:
    SignatureBlinder(BigIntegerModN const& r, BigInteger const& n, BigIntegerModN const& e, BigIntegerModN const& m);

    BigIntegerModN r;
    BigInteger n;
    BigIntegerModN e;
    BigIntegerModN m;
};
