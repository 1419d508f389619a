// The token's objects from the certificate store: what each certificate gives, their attributes, and the
// refresh at every find that keeps handles, drops vanished objects and adds new ones.
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "CertTokenFixture.h"

namespace {

using certtoken::bytesOf;
using certtoken::CertTokenFixture;
using testp11::Bytes;
namespace fs = std::filesystem;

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
    std::string roots() const { return home + "/.kelvo/root_certificates"; }

    // The objects among `all`, in its order, whose attributes, read back, equal every entry of the template.
    std::vector<CK_OBJECT_HANDLE> matching(const std::vector<CK_OBJECT_HANDLE>& all,
                                           const std::vector<CK_ATTRIBUTE>& templ)
    {
        std::vector<CK_OBJECT_HANDLE> found;
        for (CK_OBJECT_HANDLE h : all) {
            bool matches = true;
            for (const CK_ATTRIBUTE& entry : templ) {
                CK_RV rv = CKR_OK;
                const Bytes value = attribute(h, entry.type, &rv);
                const auto* asked = static_cast<const CK_BYTE*>(entry.pValue);
                matches = matches && rv == CKR_OK && value == Bytes(asked, asked + entry.ulValueLen);
            }
            if (matches)
                found.push_back(h);
        }
        return found;
    }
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

// A find returns, in the order of the unfiltered find, exactly the objects whose attributes, read back, equal
// every entry of its template.
TEST_F(StoreObjects, FindsMatchTheirTemplates)
{
    addUser(userCertificate());
    addIntermediate(caCertificate("Mellemliggende"));
    const ByteArray root = caCertificate("Rod 1");
    addRoot(root);
    addRoot(caCertificate("Rod 2"));
    const std::vector<CK_OBJECT_HANDLE> all = find();
    ASSERT_EQ(all.size(), 8u);

    CK_OBJECT_CLASS certificate = CKO_CERTIFICATE, trust = CKO_NSS_TRUST, privateKey = CKO_PRIVATE_KEY,
                    publicKey = CKO_PUBLIC_KEY;
    Bytes rootId = bytesOf(Sha256::Hash(root));
    Bytes userLabel = attribute(all[0], CKA_LABEL);
    CK_BBOOL yes = CK_TRUE;
    CK_BYTE vendor = 0;
    const auto is = [](CK_OBJECT_CLASS& c) { return CK_ATTRIBUTE{CKA_CLASS, &c, sizeof c}; };
    const CK_ATTRIBUTE hasRootId{CKA_ID, rootId.data(), rootId.size()};
    const std::vector<std::vector<CK_ATTRIBUTE>> templates = {
        {},
        {is(certificate)},
        {is(trust)},
        {is(privateKey)},
        {is(certificate), is(certificate)},
        {is(certificate), is(publicKey)},
        {{CKA_CLASS, &certificate, 4}},
        {is(certificate), hasRootId},
        {hasRootId},
        {hasRootId, is(trust)},
        {is(certificate), {CKA_LABEL, userLabel.data(), userLabel.size()}},
        {{CKA_TOKEN, &yes, sizeof yes}},
        {{CKA_VENDOR_DEFINED | 7, &vendor, 1}},
    };
    for (std::size_t i = 0; i < templates.size(); ++i)
        EXPECT_EQ(find(templates[i]), matching(all, templates[i])) << "template " << i;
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

// A find that names a class meets the store as it is after a certificate file was added, and after one was
// removed: a class alone, and a class with another attribute, find exactly the objects of the unfiltered find
// that match, each once.
TEST_F(StoreObjects, ClassFindsSeeTheStoreAfterItChanged)
{
    const std::string first = addRoot(caCertificate("Rod 1"));
    CK_OBJECT_CLASS classes[] = {CKO_CERTIFICATE, CKO_NSS_TRUST, CKO_PRIVATE_KEY, CKO_PUBLIC_KEY};
    CK_BBOOL yes = CK_TRUE;
    std::vector<std::vector<CK_ATTRIBUTE>> templates;
    for (CK_OBJECT_CLASS& c : classes) {
        const CK_ATTRIBUTE is{CKA_CLASS, &c, sizeof c};
        templates.push_back({is});
        templates.push_back({is, {CKA_TOKEN, &yes, sizeof yes}});
    }
    const auto expectTheStoreAsItIs = [&](const char* store, std::size_t objects) {
        SCOPED_TRACE(store);
        const std::vector<CK_OBJECT_HANDLE> all = find();
        ASSERT_EQ(all.size(), objects);
        for (std::size_t i = 0; i < templates.size(); ++i)
            EXPECT_EQ(find(templates[i]), matching(all, templates[i])) << "template " << i;
    };
    expectTheStoreAsItIs("one root", 2);
    addUser(userCertificate());
    addRoot(caCertificate("Rod 2"));
    expectTheStoreAsItIs("a user certificate and a root added", 7);
    std::remove(first.c_str());
    expectTheStoreAsItIs("the first root removed", 5);
}

// Changes that leave a folder's own files alone but change what the folder is, made within the same second
// as the find before them: the next find sees them all.
TEST_F(StoreObjects, FindsSeeTheStoreAsItIsNow)
{
    struct Row {
        const char* change;
        std::function<void()> before; // the store at the first find, beside its one root
        std::function<void()> make;   // the change; afterwards the store holds two other roots
    };
    const auto twoRootsIn = [](const std::string& folder) {
        fs::create_directories(folder);
        for (const char* name : {"Rod A", "Rod B"}) {
            const ByteArray der = caCertificate(name);
            std::ofstream(folder + "/" + certtoken::lowerHex(Sha256::Hash(der)) + ".cer", std::ios::binary)
                .write(reinterpret_cast<const char*>(der.data()), der.size());
        }
    };
    const Row rows[] = {
        {"the roots' folder made after the find", [&] { fs::remove_all(roots()); }, [&] { twoRootsIn(roots()); }},
        {"the store replaced by another", [] {},
         [&] {
             fs::rename(home + "/.kelvo", home + "/.kelvo-old");
             twoRootsIn(roots());
         }},
        {"the roots' folder a link pointed elsewhere",
         [&] {
             fs::rename(roots(), home + "/roots-a");
             fs::create_directory_symlink(home + "/roots-a", roots());
         },
         [&] {
             twoRootsIn(home + "/roots-b");
             fs::create_directory_symlink(home + "/roots-b", roots() + ".new");
             fs::rename(roots() + ".new", roots());
         }},
        {"the home folder named anew", [] {},
         [&] {
             twoRootsIn(home + "/other-home/.kelvo/root_certificates");
             setenv("HOME", (home + "/other-home").c_str(), 1);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.change);
        for (const char* name : {"/roots-a", "/roots-b", "/other-home", "/.kelvo-old"})
            fs::remove_all(home + name);
        TearDown();
        SetUp();
        addRoot(caCertificate("Rod"));
        row.before();
        const std::vector<CK_OBJECT_HANDLE> first = find();
        row.make();
        const std::vector<CK_OBJECT_HANDLE> now = find();
        setenv("HOME", home.c_str(), 1);
        EXPECT_EQ(now.size(), 4u);
        for (CK_OBJECT_HANDLE h : now)
            EXPECT_EQ(std::count(first.begin(), first.end(), h), 0) << "a handle of the store before";
    }
}

// Where the folders cannot be watched (here: no /proc, so no mount table, in a mount namespace of a child
// process), their times decide; a change in the same second as the find before it is still seen. The child
// reports by its exit status: 0 when every find saw the store as it was.
TEST_F(StoreObjects, WithoutAWatchTheFoldersTimesDecide)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            umount2("/proc", MNT_DETACH) != 0)
            _exit(2);
        CK_C_INITIALIZE_ARGS args = certtoken::osLocking();
        CK_SESSION_HANDLE s = 0;
        if (p11->C_Initialize(&args) != CKR_OK || p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &s))
            _exit(3);
        const std::string added = addRoot(caCertificate("Rod"));
        bool seen = find({}, s).size() == 2;
        addIntermediate(caCertificate("Mellem"));
        seen = seen && find({}, s).size() == 3;
        std::remove(added.c_str());
        seen = seen && find({}, s).size() == 1;
        _exit(seen && !HasFailure() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "no mount namespace of its own here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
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
