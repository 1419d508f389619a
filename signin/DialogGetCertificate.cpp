/*
 * Implements the certificate-download sign-in as a Torvi_Dialog. The constructor builds the form
 * and its buttons. getUserIdAndPasswordAndNewestOnly blocks in the base class's wait and then
 * reads the three fields. Errors and resets go through a SignInFields made fresh from the form's
 * widgets on each call. Typing in either field clears a shown error through its text-changed slot,
 * so an error stays visible only until the user edits.
 */
#include "signin/DialogGetCertificate.h"

#include "logging/SimpleLogManager.h"
#include "signin/Torvi_Login_Help.h"
#include "signin/ui_DialogGetCertificate.h"

using Qoz::Torvi::Logging::ITorviLogger;
using Qoz::Torvi::Logging::SimpleLogManager;

namespace {

ITorviLogger* const logger = SimpleLogManager::GetInstance().GetLogger("signin/DialogGetCertificate.cpp");

// The screen-reader name of the user-id field while no error is shown; after an error SignInFields
// speaks it again at the end.
QString const userFieldName = QStringLiteral(
    "Brugernavn. Indtast dit brugernavn her. Dette kan være C P R nummer, kelvo nummer eller selvvalgt bruger I D");

} // namespace

DialogGetCertificate::DialogGetCertificate(QWidget* parent)
    : Torvi_Dialog(parent)
    , ui(new Ui_DialogGetCertificate)
{
    logger->Trace(__LINE__, QStringLiteral("%1 enter").arg(QStringLiteral("DialogGetCertificate")));
    setModal(true);
    ui->setupUi(this);
    // Fixes the window at the size setupUi gave it.
    setFixedSize(width(), height());
    // The gradient runs over 250 pixels, a little past the window's bottom.
    paintGradient(ui->coloredFrame, 250);
    for (QWidget* widget : std::initializer_list<QWidget*>{ui->lblUsername, ui->lbInfo, ui->labelLoginChoices,
                                                          ui->lblPassword, ui->cbGetNewestCertOnly,
                                                          ui->btnPasswordHelp, ui->btnUserIdHelp})
        setTorviFont(widget);
    // Puts the base class's accept and cancel buttons in place of the form's own;
    // waitForButtonPress throws logic_error without them.
    connectButtonBox(ui->buttonBox, tr("&Hent certifikat"));
}

DialogGetCertificate::~DialogGetCertificate()
{
    logger->Trace(__LINE__, QStringLiteral("%1 enter").arg(QStringLiteral("~DialogGetCertificate")));
    delete ui;
}

void DialogGetCertificate::getUserIdAndPasswordAndNewestOnly(QString& userId, QString& password, bool& newestOnly)
{
    // Throws CancelException on cancel, Escape or close, so the three out-parameters are written
    // only after accept.
    waitForButtonPress();
    userId = ui->txtUserName->text();
    password = ui->txtPassword->text();
    newestOnly = ui->cbGetNewestCertOnly->isChecked();
}

SignInFields DialogGetCertificate::fields() const
{
    return {ui->txtUserName, ui->txtPassword, ui->lbInfo, userFieldName};
}

void DialogGetCertificate::setError(QString const& message, std::exception const&)
{
    // The message is both shown and spoken; the exception is not used.
    fields().showError(message, message);
}

void DialogGetCertificate::setUnexpectedError(std::exception const& e)
{
    fields().showError(withWhatText(tr("Der opstod en uventet fejl (%0)"), e),
                       QStringLiteral("Der opstod en uventet fejl."));
}

void DialogGetCertificate::resetDialog()
{
    fields().reset();
}

void DialogGetCertificate::showDialog()
{
    setVisible(true);
}

void DialogGetCertificate::closeDialog()
{
    done(1);
}

void DialogGetCertificate::showBusy()
{
    showBusyImpl();
}

void DialogGetCertificate::hideBusy()
{
    hideBusyImpl();
}

void DialogGetCertificate::on_btnPasswordHelp_clicked()
{
    Torvi_Login_Password_Help help(nullptr);
    help.exec();
}

void DialogGetCertificate::on_btnUserIdHelp_clicked()
{
    Torvi_Login_Username_Help help(nullptr);
    help.exec();
}

void DialogGetCertificate::on_txtUserName_textChanged(QString const&)
{
    resetDialog();
}

void DialogGetCertificate::on_txtPassword_textChanged(QString const&)
{
    resetDialog();
}
