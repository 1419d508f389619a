#include "certificates/CertificateSignature.h"
#include "certificates/X509Certificate.h"
#include "TestCertificates.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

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

// The certificate signed anew over its to-be-signed part with the inner algorithm identifier's last OID byte
// replaced; the outer identifier and the digest of the signature stay SHA-256 with RSA.
ByteArray resignedWithInnerAlgorithm(const ByteArray& der, const Key& key, unsigned char innerLastOidByte)
{
    const ByteArray sha256WithRsa = ByteArray::fromHex("06092A864886F70D01010B0500");
    const std::string all(reinterpret_cast<const char*>(der.data()), der.size());
    const std::string oid(reinterpret_cast<const char*>(sha256WithRsa.data()), sha256WithRsa.size());
    const size_t inner = all.find(oid);
    const size_t outer = all.find(oid, inner + 1);
    EXPECT_NE(outer, std::string::npos);
    // Certificate and to-be-signed headers: both SEQUENCEs with two-octet lengths.
    const size_t tbsStart = 4;
    const size_t tbsLength = 4 + (size_t(der[tbsStart + 2]) << 8 | der[tbsStart + 3]);
    ByteArray tbs(der.data() + tbsStart, der.data() + tbsStart + tbsLength);
    tbs[inner - tbsStart + 10] = innerLastOidByte;

    EVP_MD_CTX* context = EVP_MD_CTX_new();
    size_t length = 0;
    EXPECT_EQ(EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key.get()), 1);
    EXPECT_EQ(EVP_DigestSign(context, nullptr, &length, tbs.data(), tbs.size()), 1);
    ByteArray signature(length + 1, 0x00); // the BIT STRING's unused-bits octet first
    EXPECT_EQ(EVP_DigestSign(context, signature.data() + 1, &length, tbs.data(), tbs.size()), 1);
    EVP_MD_CTX_free(context);
    return tlv(0x30, concat({tbs, tlv(0x30, sha256WithRsa), tlv(0x03, signature)}));
}

// A signature is accepted only under the algorithm both identifiers name: an inner identifier that differs
// from the outer one refuses the certificate even though the signature itself verifies.
TEST(CertificateSignature, InnerAndOuterAlgorithmsMustAgree)
{
    const Key key = rsaKey();
    CertSpec root;
    root.key = key;
    const ByteArray der = makeCertificate(root);
    const struct {
        const char* inner;
        unsigned char lastOidByte;
        bool accepted;
    } rows[] = {
        {"sha256WithRSAEncryption, as the outer", 0x0B, true},
        {"sha1WithRSAEncryption", 0x05, false},
        {"sha384WithRSAEncryption", 0x0C, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.inner);
        const ByteArray resigned = resignedWithInnerAlgorithm(der, key, row.lastOidByte);
        EXPECT_EQ(CertificateSignature::IsSelfSigned(resigned), row.accepted);
    }
}

TEST(CertificateSignature, NonRsaKeysAndGarbageAreRefused)
{
    CertSpec ec;
    ec.key = ecKey();
    EXPECT_ANY_THROW(CertificateSignature::IsSelfSigned(makeCertificate(ec)));
    EXPECT_ANY_THROW(CertificateSignature::IsSelfSigned(ByteArray::fromHex("3000")));
}

} // namespace
