// The certificate details window against OpenSSL's reading of the same certificate.
#include "KelvoTestSupport.h"
#include "kelvo/CertificateDetailViewer.h"
#include "kelvo/DialogShowCertificateDetailsLinux.h"
#include "kelvo/DialogShowCertificates.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QTest>
#include <QTreeWidget>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>

using namespace kelvotest;
using signintest::child;
using signintest::screenshot;
using testcerts::CertSpec;
using testcerts::utf8;

namespace {

// Evaluated during static initialisation, so the time zone and locale are pinned before any test
// runs. The Danish date strings checked below depend on that.
const bool pinned = (pinTimeZoneAndLocale(), true);

QString openSslDigest(const ByteArray& der, const EVP_MD* md)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The digest covers the whole DER, so the expected fingerprint is the hash of exactly the
    // bytes the window was given.
    EXPECT_EQ(EVP_Digest(der.data(), der.size(), digest, &length, md, nullptr), 1);
    // QByteArray::toHex gives lowercase hex, which the labels are compared against.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

// The serial number's INTEGER content bytes as OpenSSL encodes them (sign byte included).
QString openSslSerial(const ByteArray& der)
{
    const unsigned char* p = der.data();
    std::unique_ptr<X509, decltype(&X509_free)> x509(d2i_X509(nullptr, &p, long(der.size())), X509_free);
    EXPECT_NE(x509, nullptr);
    unsigned char* encoded = nullptr;
    // i2d_ASN1_INTEGER allocates the full encoding, tag and length included, into encoded. The hex
    // taken from it skips two bytes, which is right only for a one-byte length, as checked on the
    // next line.
    const int length = i2d_ASN1_INTEGER(X509_get0_serialNumber(x509.get()), &encoded);
    EXPECT_GT(length, 2);
    EXPECT_LT(encoded[1], 0x80) << "short length form";
    const QString hex = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(encoded) + 2, length - 2).toHex());
    OPENSSL_free(encoded);
    return hex;
}

QString text(QWidget* window, const char* label)
{
    return child<QLabel>(window, label)->text();
}

class CertificateDetails : public StoreTest {};

TEST_F(CertificateDetails, ValuesMatchOpenSslAndMissingOnesShowNA)
{
    struct Case {
        const char* label;
        CertSpec spec;
        std::map<std::string, QString> expected;
    };
    CertSpec full;
    // Because the top bit is set, the DER INTEGER gets a leading 00 byte, so the window must show
    // "0080a1b2c3d4e5f60718".
    full.serialHex = "80a1b2c3d4e5f60718"; // top bit set: encoded with a leading 00
    full.subject = {utf8("CN", "Anna Andersen"), utf8("O", "Kelvo Kunde"), utf8("OU", "Salg")};
    full.issuer = {utf8("CN", "Kelvo Test CA"), utf8("O", "Kelvo"), utf8("OU", "Udstedelse")};
    full.subjectAltName = "email:anna@example.dk";
    full.policies = personPolicy;
    full.notBefore = "20250630233000Z";
    full.notAfter = "20300131233000Z";
    CertSpec sparse;
    sparse.serialHex = "0102";
    sparse.subject = {utf8("CN", "Bo Berg")};
    sparse.issuer = {utf8("O", "Kun Organisation")};
    // This certificate has an alternative name, but it holds only a DNS entry, so the e-mail label
    // must still read N/A.
    CertSpec emptyAltName = sparse;
    emptyAltName.subjectAltName = "DNS:bo.example.dk";

    const std::vector<Case> cases = {
        {"full", full,
         {{"lblIssuedToCN", "Anna Andersen"}, {"lblIssuedToO", "Kelvo Kunde"}, {"lblIssuedToOU", "Salg"},
          {"lblIssuedToEmailAddress", "anna@example.dk"}, {"lblIssuedByCN", "Kelvo Test CA"},
          {"lblIssuedByO", "Kelvo"}, {"lblIssuedByOU", "Udstedelse"}}},
        {"sparse", sparse,
         {{"lblIssuedToCN", "Bo Berg"}, {"lblIssuedToO", "N/A"}, {"lblIssuedToOU", "N/A"},
          {"lblIssuedToEmailAddress", "N/A"}, {"lblIssuedByCN", "N/A"}, {"lblIssuedByO", "Kun Organisation"},
          {"lblIssuedByOU", "N/A"}}},
        {"alternative name without e-mail", emptyAltName, {{"lblIssuedToEmailAddress", "N/A"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ByteArray der = certificate(c.spec);
        // A zero byte in the DER makes sure a fingerprint that stopped at the first zero byte
        // would not match.
        ASSERT_NE(std::find(der.data(), der.data() + der.size(), 0), der.data() + der.size())
            << "fingerprints cover zero bytes too";
        DialogShowCertificateDetailsLinux window(der);
        for (const auto& [label, value] : c.expected)
            EXPECT_EQ(text(&window, label.c_str()), value) << label;
        // For the sparse serial 0102 the encoding is the content bytes 0102 unchanged, with no
        // sign byte added.
        EXPECT_EQ(text(&window, "lblIssuedToSN"), openSslSerial(der));
        EXPECT_EQ(text(&window, "lblFingerprintsSHA1"), openSslDigest(der, EVP_sha1()));
        EXPECT_EQ(text(&window, "lblFingerprintsMD5"), openSslDigest(der, EVP_md5()));
        if (std::string(c.label) == "full") {
            EXPECT_EQ(text(&window, "lblIssuedToSN"), QStringLiteral("0080a1b2c3d4e5f60718"));
            // 23:30 UTC is the next day one hour east of UTC.
            EXPECT_TRUE(text(&window, "lblValidityIssuedOn").contains(QStringLiteral("1. juli 2025")))
                << text(&window, "lblValidityIssuedOn").toStdString();
            EXPECT_TRUE(text(&window, "lblValidityExpiresOn").contains(QStringLiteral("1. februar 2030")))
                << text(&window, "lblValidityExpiresOn").toStdString();
            EXPECT_EQ(window.windowTitle(), QStringLiteral("Certificate Details"));
            // The window is shown first so that the screenshot captures a laid-out dialog.
            window.show();
            screenshot(&window, "kelvo_DialogShowCertificateDetailsLinux");
        }
    }
}

TEST_F(CertificateDetails, RefusedDerLeavesTheConstructor)
{
    ByteArray der = certificate(CertSpec());
    // Dropping the last byte truncates the outer SEQUENCE, and the constructor must throw rather
    // than build a window.
    der.resize(der.size() - 1);
    EXPECT_ANY_THROW(DialogShowCertificateDetailsLinux window(der));
}

TEST_F(CertificateDetails, CloseEndsTheRunWithZero)
{
    DialogShowCertificateDetailsLinux window(certificate(CertSpec()));
    // later runs the click after exec has entered its modal loop; a click made before exec would
    // have no dialog run to end.
    signintest::later([&] {
        child<QDialogButtonBox>(&window, "buttonBox")->button(QDialogButtonBox::Close)->click();
    });
    EXPECT_EQ(window.exec(), 0);
}

TEST_F(CertificateDetails, EachRequestGetsItsOwnViewer)
{
    // Instance returns a new viewer on every call, and the caller owns it, so each unique_ptr
    // deletes its own.
    std::unique_ptr<CertificateDetailViewer> first(CertificateDetailViewer::Instance());
    std::unique_ptr<CertificateDetailViewer> second(CertificateDetailViewer::Instance());
    EXPECT_NE(first.get(), second.get());
}

TEST_F(CertificateDetails, ListOpensTheChosenRowsDetailsByButtonAndDoubleClick)
{
    for (const char* name : {"Anna Andersen", "Bo Berg"}) {
        CertSpec spec;
        spec.subject = {utf8("CN", name)};
        install(certificate(spec));
    }
    DialogShowCertificates list(store.get());
    signintest::showActive(&list);
    auto* tree = child<QTreeWidget>(&list, "treeViewCertificates");
    QString shown;
    auto readAndClose = [&shown](QWidget* window) {
        shown = text(window, "lblIssuedToCN");
        child<QDialogButtonBox>(window, "buttonBox")->button(QDialogButtonBox::Close)->click();
    };
    {
        // ModalScript hands each modal window that opens to the next function in its list and
        // records it in seen().
        ModalScript script({readAndClose});
        signintest::click(child<QPushButton>(&list, "btnShowDetails"));
        ASSERT_EQ(script.seen().size(), 1u);
        EXPECT_EQ(script.seen()[0].className, QStringLiteral("DialogShowCertificateDetailsLinux"));
        // No row was chosen, so the button opens the first row's details.
        EXPECT_EQ(shown, tree->topLevelItem(0)->text(0));
    }
    {
        ModalScript script({readAndClose});
        QTreeWidgetItem* second = tree->topLevelItem(1);
        // Making the second row current and then double-clicking it checks that the double click
        // opens the row under the pointer.
        tree->setCurrentItem(second);
        const QPoint centre = tree->visualItemRect(second).center();
        // An item view takes a double click only after the press that began it.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
        ASSERT_EQ(script.seen().size(), 1u);
        EXPECT_EQ(shown, second->text(0));
    }
    // Closing the details dialog must leave the certificate list open.
    EXPECT_TRUE(list.isVisible());
}

} // namespace
