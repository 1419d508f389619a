// The token's objects from the certificate store: what each certificate gives, their attributes, and the
// refresh at every find that keeps handles, drops vanished objects and adds new ones.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "CertTokenFixture.h"

namespace {

using certtoken::CertTokenFixture;
using testp11::Bytes;

Bytes bytesOf(const ByteArray& b) { return Bytes(b.data(), b.data() + b.size()); }

Bytes digest(const EVP_MD* md, const ByteArray& der)
{
    Bytes out(EVP_MD_get_size(md));
    unsigned length = 0;
    EVP_Digest(der.data(), der.size(), out.data(), &length, md, nullptr);
    return out;
}

// The DER of one of the certificate's names, as OpenSSL reads it.
Bytes nameOf(const ByteArray& der, X509_NAME* (*which)(const X509*))
{
    const unsigned char* in = der.data();
    X509* certificate = d2i_X509(nullptr, &in, static_cast<long>(der.size()));
    unsigned char* out = nullptr;
    const int length = certificate ? i2d_X509_NAME(which(certificate), &out) : -1;
    Bytes name(out, out + std::max(length, 0));
    OPENSSL_free(out);
    X509_free(certificate);
    return name;
}

class StoreObjects : public CertTokenFixture {
protected:
    CK_OBJECT_CLASS objectClass(CK_OBJECT_HANDLE h) { return ulongAttribute(h, CKA_CLASS); }
};

TEST_F(StoreObjects, EmptyStoreOffersNothing)
{
    EXPECT_TRUE(find().empty());
}

TEST_F(StoreObjects, EachKindOfCertificateGivesItsObjectsWithOneIdAndLabel)
{
    const ByteArray user = userCertificate();
    const ByteArray intermediate = caCertificate("Mellemliggende");
    const ByteArray root = caCertificate("Rod");
    addUser(user);
    addIntermediate(intermediate);
    addRoot(root);

    const std::vector<CK_OBJECT_HANDLE> all = find();
    ASSERT_EQ(all.size(), 6u);
    // User: private key, certificate, public key, with consecutive handles; then the intermediate's
    // certificate; then the root's certificate and trust object.
    const CK_OBJECT_CLASS expected[] = {CKO_PRIVATE_KEY, CKO_CERTIFICATE, CKO_PUBLIC_KEY,
                                        CKO_CERTIFICATE, CKO_CERTIFICATE, CKO_NSS_TRUST};
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(objectClass(all[i]), expected[i]) << i;
        EXPECT_EQ(all[i], all[0] + i);
    }
    const Bytes userId = bytesOf(Sha256::Hash(user));
    const Bytes label = attribute(all[0], CKA_LABEL);
    const std::string labelText(label.begin(), label.end());
    EXPECT_NE(labelText.find("Test Bruger"), std::string::npos) << labelText;
    EXPECT_NE(labelText.find("; Gyldigt fra: "), std::string::npos) << labelText;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(attribute(all[i], CKA_ID), userId);
        EXPECT_EQ(attribute(all[i], CKA_LABEL), label);
    }
    EXPECT_EQ(attribute(all[4], CKA_ID), attribute(all[5], CKA_ID));
    EXPECT_EQ(attribute(all[4], CKA_ID), bytesOf(Sha256::Hash(root)));

    // The certificate's own values.
    EXPECT_EQ(attribute(all[1], CKA_VALUE), bytesOf(user));
    EXPECT_EQ(ulongAttribute(all[1], CKA_CERTIFICATE_TYPE), CKC_X_509);
    EXPECT_EQ(attribute(all[1], CKA_SERIAL_NUMBER), (Bytes{0x02, 0x03, 0x00, 0x80, 0x01}));
    EXPECT_EQ(attribute(all[1], CKA_URL), Bytes{});

    // The keys carry the certificate's modulus, without a leading zero octet.
    const Bytes modulus = attribute(all[0], CKA_MODULUS);
    EXPECT_EQ(modulus.size(), 256u);
    EXPECT_NE(modulus[0], 0);
    EXPECT_EQ(attribute(all[2], CKA_MODULUS), modulus);
    EXPECT_EQ(attribute(all[2], CKA_PUBLIC_EXPONENT), (Bytes{0x01, 0x00, 0x01}));
    EXPECT_EQ(ulongAttribute(all[2], CKA_MODULUS_BITS), 2048u);
    CK_RV rv = CKR_OK;
    attribute(all[0], CKA_MODULUS_BITS, &rv);
    EXPECT_EQ(rv, CKR_ATTRIBUTE_TYPE_INVALID);
    attribute(all[0], CKA_PRIVATE_EXPONENT, &rv);
    EXPECT_EQ(rv, CKR_ATTRIBUTE_SENSITIVE);

    // The root's trust: trusted issuer for servers, clients and e-mail; not for code.
    EXPECT_EQ(ulongAttribute(all[5], CKA_TRUST_SERVER_AUTH), CKT_NSS_TRUSTED_DELEGATOR);
    EXPECT_EQ(ulongAttribute(all[5], CKA_TRUST_CLIENT_AUTH), CKT_NSS_TRUSTED_DELEGATOR);
    EXPECT_EQ(ulongAttribute(all[5], CKA_TRUST_EMAIL_PROTECTION), CKT_NSS_TRUSTED_DELEGATOR);
    EXPECT_EQ(ulongAttribute(all[5], CKA_TRUST_CODE_SIGNING), CKT_NSS_UNTRUSTED);
    EXPECT_EQ(attribute(all[5], CKA_CERT_SHA1_HASH), digest(EVP_sha1(), root));
    EXPECT_EQ(attribute(all[5], CKA_CERT_MD5_HASH), digest(EVP_md5(), root));
    attribute(all[5], CKA_TRUST_KEY_AGREEMENT, &rv);
    EXPECT_EQ(rv, CKR_ATTRIBUTE_TYPE_INVALID);

    // Read-only, every one of them.
    CK_BYTE newLabel[] = "x";
    CK_ATTRIBUTE set{CKA_LABEL, newLabel, 1};
    for (CK_OBJECT_HANDLE h : all)
        EXPECT_EQ(p11->C_SetAttributeValue(session, h, &set, 1), CKR_ATTRIBUTE_READ_ONLY) << h;
}

TEST_F(StoreObjects, EveryObjectCarriesItsCertificatesOwnSubjectAndIssuer)
{
    testcerts::CertSpec spec;
    spec.subject = {testcerts::utf8("CN", "Navne Bruger")};
    spec.issuer = {testcerts::utf8("CN", "Kelvo Udsteder"), testcerts::utf8("O", "Kelvo Test")};
    spec.key = certtoken::environment().key;
    const ByteArray user = testcerts::makeCertificate(spec);
    spec.subject = {testcerts::utf8("CN", "Navne Rod")};
    spec.issuer = {testcerts::utf8("CN", "Anden Udsteder")};
    spec.ca = true;
    const ByteArray root = testcerts::makeCertificate(spec);
    addUser(user);
    addRoot(root);

    const std::vector<CK_OBJECT_HANDLE> all = find();
    ASSERT_EQ(all.size(), 5u); // private key, certificate, public key; root certificate, trust
    const Bytes subject = nameOf(user, X509_get_subject_name), issuer = nameOf(user, X509_get_issuer_name);
    ASSERT_NE(subject, issuer);
    for (CK_OBJECT_HANDLE h : {all[0], all[1], all[2]})
        EXPECT_EQ(attribute(h, CKA_SUBJECT), subject) << h;
    EXPECT_EQ(attribute(all[1], CKA_ISSUER), issuer);
    EXPECT_EQ(attribute(all[3], CKA_SUBJECT), nameOf(root, X509_get_subject_name));
    EXPECT_EQ(attribute(all[3], CKA_ISSUER), nameOf(root, X509_get_issuer_name));
    // NSS finds the trust of a certificate by its issuer and serial number.
    EXPECT_EQ(attribute(all[4], CKA_ISSUER), nameOf(root, X509_get_issuer_name));
    EXPECT_EQ(attribute(all[4], CKA_SERIAL_NUMBER), attribute(all[3], CKA_SERIAL_NUMBER));
}

TEST_F(StoreObjects, FindsKeepHandlesDropVanishedAndAddNew)
{
    const std::string first = addRoot(caCertificate("Rod 1"));
    addRoot(caCertificate("Rod 2"));
    const std::vector<CK_OBJECT_HANDLE> before = find();
    ASSERT_EQ(before.size(), 4u);
    EXPECT_EQ(find(), before);

    std::remove(first.c_str());
    addUser(userCertificate());
    const std::vector<CK_OBJECT_HANDLE> after = find();
    ASSERT_EQ(after.size(), 5u);
    CK_RV rv = CKR_OK;
    const auto kept = [&](CK_OBJECT_HANDLE h) { return std::find(after.begin(), after.end(), h) != after.end(); };
    // Directory order decides which root came first; one pair of handles stays, one is gone.
    const bool firstKept = kept(before[0]);
    EXPECT_NE(firstKept, kept(before[2]));
    const CK_OBJECT_HANDLE gone = firstKept ? before[2] : before[0];
    attribute(gone, CKA_CLASS, &rv);
    EXPECT_EQ(rv, CKR_OBJECT_HANDLE_INVALID);
    for (CK_OBJECT_HANDLE h : after) {
        if (std::find(before.begin(), before.end(), h) == before.end()) {
            EXPECT_GT(h, before.back()); // new objects get higher handles
        }
    }
}

TEST_F(StoreObjects, AnUnusableFileIsSkippedAndTheRestIsOffered)
{
    addUser(userCertificate());
    write("root_certificates/0000.cer", ByteArray::fromHex("3003020101"));
    // A certificate of another key type gives no key objects, and is skipped whole.
    testcerts::CertSpec ec;
    ec.key = testcerts::ecKey();
    addUser(testcerts::makeCertificate(ec), "ec");
    EXPECT_EQ(find().size(), 3u);
}

TEST_F(StoreObjects, TokenRefusesWritesAndTheSecurityOfficer)
{
    ASSERT_EQ(p11->C_CloseSession(session), CKR_OK); // no read-only session, so the officer may try
    CK_SESSION_HANDLE rw = 0;
    ASSERT_EQ(p11->C_OpenSession(0, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &rw), CKR_OK);
    CK_UTF8CHAR pin[] = "1234";
    EXPECT_EQ(p11->C_Login(rw, CKU_SO, pin, 4), CKR_PIN_INCORRECT);
    EXPECT_EQ(p11->C_Login(rw, CKU_USER, pin, 4), CKR_OK);
    EXPECT_EQ(p11->C_SetPIN(rw, pin, 4, pin, 4), CKR_TOKEN_WRITE_PROTECTED);
    CK_OBJECT_CLASS data = CKO_DATA;
    CK_BBOOL yes = CK_TRUE;
    CK_ATTRIBUTE templ[] = {{CKA_CLASS, &data, sizeof data}, {CKA_TOKEN, &yes, sizeof yes}};
    CK_OBJECT_HANDLE created = 0;
    EXPECT_EQ(p11->C_CreateObject(rw, templ, 2, &created), CKR_TOKEN_WRITE_PROTECTED);
    addRoot(caCertificate("Rod"));
    const std::vector<CK_OBJECT_HANDLE> all = find({}, rw);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(p11->C_DestroyObject(rw, all[0]), CKR_TOKEN_WRITE_PROTECTED);
    EXPECT_EQ(find({}, rw), all);
}

} // namespace
