// The RSA parameter table that the server-held key runs too (RsaParameterCases.h), on a session key.
#include <memory>

#include "RsaKeys.h"
#include "RsaParameterCases.h"

namespace {

using testp11::OpenSslRsa;

// Adapts the session calls to RsaKeyUnderTest so that the shared table drives a software session
// key; privateOperations keeps the default -1, so the table's check that a refusal comes before
// the private-key operation is skipped for this class.
class SessionKey : public testp11::RsaKeyUnderTest {
public:
    SessionKey(P11Session* session, P11Obj* key) : session_(session), key_(key) {}
    CK_RV signInit(CK_MECHANISM* mechanism) override { return P11Session_signInit(session_, key_, mechanism); }
    CK_RV sign(CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out, CK_ULONG* outLen) override
    {
        return P11Session_sign(session_, in, inLen, out, outLen);
    }
    CK_RV signUpdate(CK_BYTE* in, CK_ULONG inLen) override { return P11Session_signUpdate(session_, in, inLen); }
    CK_RV signFinal(CK_BYTE* out, CK_ULONG* outLen) override { return P11Session_signFinal(session_, out, outLen); }
    // P11Session_decryptInit takes the mechanism before the key, the reverse of
    // P11Session_signInit.
    CK_RV decryptInit(CK_MECHANISM* mechanism) override { return P11Session_decryptInit(session_, mechanism, key_); }
    CK_RV decrypt(CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out, CK_ULONG* outLen) override
    {
        return P11Session_decrypt(session_, in, inLen, out, outLen);
    }

private:
    P11Session* session_;
    P11Obj* key_;
};

class RsaParameters : public testp11::RsaKeyFixture {
protected:
    void SetUp() override
    {
        RsaKeyFixture::SetUp();
        // The session key is built from the parts of the same 2048-bit OpenSSL key, which the
        // table asserts is 256 bytes wide.
        key = std::make_unique<SessionKey>(session, keyPair(testp11::partsOf(openSsl.get())).privateKey);
    }

    const OpenSslRsa openSsl{2048};
    std::unique_ptr<SessionKey> key;
};

TEST_F(RsaParameters, TheTableOfBothKeyClasses) { testp11::expectRsaParameterCases(*key, openSsl); }

// Runs SHA-1 PKCS#1 v1.5 over more than 4 GiB of zeros in one signUpdate on this key.
TEST_F(RsaParameters, SignsUpdatesOver4GiB) { testp11::expectSigningOver4GiB(*key, openSsl); }

} // namespace
