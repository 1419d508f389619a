#include "certificates/CertificateSignature.h"
#include "certificates/X509Certificate.h"
#include "TestCertificates.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace {

using namespace testcerts;

TEST(CertificateSignature, SelfSignedRootsVerifyForEachDigest)
{
    const Key key = rsaKey();
    for (const EVP_MD* digest : {EVP_sha1(), EVP_sha224(), EVP_sha256(), EVP_sha384(), EVP_sha512()}) {
        CertSpec root;
        root.ca = true;
        root.key = key;
        root.digest = digest;
        EXPECT_TRUE(CertificateSignature::IsSelfSigned(makeCertificate(root))) << EVP_MD_get0_name(digest);
    }
}

TEST(CertificateSignature, IssuedCertificatesVerifyOnlyUnderTheirIssuer)
{
    const Key caKey = rsaKey();
    CertSpec user;
    user.issuer = {utf8("CN", "Issuing CA")};
    user.issuerKey = caKey;
    const ByteArray der = makeCertificate(user);
    EXPECT_TRUE(CertificateSignature::VerifiesUnder(der, RsaPublicKey::FromPublicKeyInfo(publicKeyInfo(caKey))));
    EXPECT_FALSE(CertificateSignature::VerifiesUnder(der, RsaPublicKey::FromPublicKeyInfo(publicKeyInfo(rsaKey()))));
    // Not self-issued, though its signature is fine under the issuer's key.
    EXPECT_FALSE(CertificateSignature::IsSelfSigned(der));
}

TEST(CertificateSignature, ForgedAndAlteredRootsAreRefused)
{
    // A root that names itself as issuer but was signed by another key.
    CertSpec forged;
    forged.ca = true;
    forged.issuerKey = rsaKey();
    EXPECT_FALSE(CertificateSignature::IsSelfSigned(makeCertificate(forged)));

    CertSpec genuine;
    genuine.subject = {utf8("CN", "Genuine Root")};
    const ByteArray der = makeCertificate(genuine);
    ASSERT_TRUE(CertificateSignature::IsSelfSigned(der));

    // One changed byte in the signed part (inside the subject and issuer name texts), then in the signature.
    const std::string text = "Genuine Root";
    const std::string all(reinterpret_cast<const char*>(der.data()), der.size());
    ByteArray alteredName = der;
    const size_t issuerAt = all.find(text);
    const size_t subjectAt = all.find(text, issuerAt + 1);
    alteredName[issuerAt] = 'g';
    alteredName[subjectAt] = 'g';
    EXPECT_TRUE(X509Certificate::Parse(alteredName).issuer.equals(X509Certificate::Parse(alteredName).subject));
    EXPECT_FALSE(CertificateSignature::IsSelfSigned(alteredName));

    ByteArray alteredSignature = der;
    alteredSignature[der.size() - 1] ^= 0x01;
    EXPECT_FALSE(CertificateSignature::IsSelfSigned(alteredSignature));
}

TEST(CertificateSignature, NonRsaKeysAndGarbageAreRefused)
{
    CertSpec ec;
    ec.key = ecKey();
    EXPECT_ANY_THROW(CertificateSignature::IsSelfSigned(makeCertificate(ec)));
    EXPECT_ANY_THROW(CertificateSignature::IsSelfSigned(ByteArray::fromHex("3000")));
}

} // namespace
