/*
 * Details dialog for a single certificate, filled entirely in its constructor. The DER bytes are
 * parsed, the names, serial, e-mail address and validity dates go into labels, and SHA-1 and MD5
 * fingerprints are computed over the raw DER. Missing name parts show N/A. If anything in the
 * constructor throws, the form is freed and the exception is rethrown, so no half-built dialog is
 * shown.
 */
#include "kelvo/DialogShowCertificateDetailsLinux.h"

#include "certificates/OcesCertificate.h"
#include "kelvo/LocalDateText.h"
#include "kelvo/ui_DialogShowCertificateDetailsLinux.h"
#include "logging/SimpleLogManager.h"
#include "signin/Torvi_Window.h"

#include <QCryptographicHash>
#include <QEvent>

using Qoz::Torvi::Logging::ITorviLogger;
using Qoz::Torvi::Logging::SimpleLogManager;

namespace {

ITorviLogger* const logger = SimpleLogManager::GetInstance().GetLogger("gui/dialogshowcertificatedetailslinux");

// Shown for a name attribute or e-mail address the certificate lacks; the same in every language.
const QString notAvailable = QStringLiteral("N/A");

QString valueOrNotAvailable(const QString* value)
{
    // A null attribute pointer is shown as N/A. An empty string is shown as it is.
    return value ? *value : notAvailable;
}

QString lowerHex(const QByteArray& bytes)
{
    // toHex gives two lowercase digits per byte with no separators; for example, bytes 0x0A 0xFF
    // become 0aff.
    return QString::fromLatin1(bytes.toHex());
}

} // namespace

DialogShowCertificateDetailsLinux::DialogShowCertificateDetailsLinux(const ByteArray_constSlice& der,
                                                                     QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_DialogShowCertificateDetailsLinux)
{
    logger->Trace(__LINE__, "DialogShowCertificateDetailsLinux enter");
    // The whole construction is guarded so that the form, held through a raw pointer, is released
    // on any failure.
    try {
        ui->setupUi(this);
        // Parsing comes after setupUi, so a parse failure still leaves ui set for the catch below
        // to free.
        const OcesCertificate parsed = OcesCertificate::Parse(der);
        const X509Certificate& certificate = parsed.certificate;

        for (QWidget* widget : std::initializer_list<QWidget*>{ui->lbIssuedTo, ui->lbIssuedBy, ui->lbValidity,
                                                              ui->lbFingerprints, ui->tabWidget, ui->buttonBox})
            Torvi_Window::setTorviFontBold(widget);
        for (QWidget* widget : std::initializer_list<QWidget*>{
                 ui->lblIssuedToCN, ui->lblIssuedToO, ui->lblIssuedToOU, ui->lblIssuedToSN,
                 ui->lblIssuedToEmailAddress, ui->lblIssuedByCN, ui->lblIssuedByO, ui->lblIssuedByOU,
                 ui->lblValidityIssuedOn, ui->lblValidityExpiresOn, ui->lblFingerprintsSHA1, ui->lblFingerprintsMD5})
            Torvi_Window::setTorviFont(widget);

        ui->lblIssuedToCN->setText(valueOrNotAvailable(certificate.subject.commonName()));
        ui->lblIssuedToO->setText(valueOrNotAvailable(certificate.subject.organizationName()));
        ui->lblIssuedToOU->setText(valueOrNotAvailable(certificate.subject.organizationalUnitName()));
        // The content bytes as encoded, so a positive serial with its top bit set keeps its leading 00.
        ui->lblIssuedToSN->setText(lowerHex(certificate.serialNumber));
        // Unlike the name fields, an empty address is treated as absent and shows N/A.
        ui->lblIssuedToEmailAddress->setText(parsed.email && !parsed.email->isEmpty() ? *parsed.email
                                                                                       : notAvailable);
        ui->lblIssuedByCN->setText(valueOrNotAvailable(certificate.issuer.commonName()));
        ui->lblIssuedByO->setText(valueOrNotAvailable(certificate.issuer.organizationName()));
        ui->lblIssuedByOU->setText(valueOrNotAvailable(certificate.issuer.organizationalUnitName()));
        ui->lblValidityIssuedOn->setText(localLongDateText(certificate.notBefore));
        ui->lblValidityExpiresOn->setText(localLongDateText(certificate.notAfter));
        // Both fingerprints hash the complete DER encoding, not only the parsed fields. Each shows
        // as lowercase hex: 40 digits for SHA-1 and 32 for MD5.
        const QByteArray bytes = convert(der);
        ui->lblFingerprintsSHA1->setText(lowerHex(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1)));
        ui->lblFingerprintsMD5->setText(lowerHex(QCryptographicHash::hash(bytes, QCryptographicHash::Md5)));
    } catch (...) {
        // No destructor runs for a constructor that throws.
        delete ui;
        ui = nullptr;
        throw;
    }
    logger->Trace(__LINE__, "DialogShowCertificateDetailsLinux leaving");
}

DialogShowCertificateDetailsLinux::~DialogShowCertificateDetailsLinux()
{
    logger->Trace(__LINE__, "~DialogShowCertificateDetailsLinux enter");
    delete ui;
    ui = nullptr;
}

void DialogShowCertificateDetailsLinux::changeEvent(QEvent* event)
{
    logger->Trace(__LINE__, "changeEvent enter");
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && ui) {
        logger->Info(__LINE__, "Language changed event triggered.");
        ui->retranslateUi(this);
    }
}
