/*
 * Shows the user-id and password window of a sign-in and hands both typed texts back:
 * getUserIdAndPassword waits in waitForButtonPress and only then reads the two fields. Showing and
 * clearing errors goes through a SignInFields value built afresh on each call over the two fields,
 * the scrolled error label and the spoken name of the user field. An edit in either field resets
 * it again, and the two "?" buttons each run a help window modally.
 */
#include "signin/Torvi_Login.h"

#include "signin/Torvi_Login_Help.h"
#include "signin/ui_Torvi_Login.h"

namespace {

QString const userFieldName = QStringLiteral(
    "Bruger I D. Indtast bruger I D her. Dette kan være C P R nummer, kelvo nummer eller selvvalgt bruger I D.");

} // namespace

Torvi_Login::Torvi_Login(QWidget* parent)
    : Torvi_Dialog(parent)
    , ui(new Ui_Torvi_Login)
{
    ui->setupUi(this);
    makeTopLevelWindow();
    setFixedSize(width(), height());
    for (QWidget* label : {ui->lbUser, ui->lbInfo, ui->lbPassword, ui->lbPasswordInfo})
        setTorviFont(label);
    ui->lbPasswordInfo->setText(QString());
    setTorviFont(ui->btPassword);
    setTorviFont(ui->btUser);
    connectButtonBox(ui->buttonBox, tr("&Næste"));
    paintGradient(ui->coloredFrame, height());
    // setWidget turns on background filling for the label it takes; the transparent palettes let
    // the frame's gradient show through both the scroll area and the label.
    ui->scrollArea->setPalette(QPalette(Qt::transparent));
    ui->lbPasswordInfo->setPalette(QPalette(Qt::transparent));
    // The scroll area deletes its empty contents widget when it takes the error label.
    ui->scrollArea->setWidget(ui->lbPasswordInfo);
    // Nulled so that nothing reaches the deleted widget through the form.
    ui->scrollAreaWidgetContents = nullptr;
}

Torvi_Login::~Torvi_Login()
{
    delete ui;
}

void Torvi_Login::getUserIdAndPassword(QString& userId, QString& password)
{
    waitForButtonPress();
    userId = ui->tbUser->text();
    password = ui->tbPassword->text();
}

SignInFields Torvi_Login::fields() const
{
    return {ui->tbUser, ui->tbPassword, ui->lbPasswordInfo, userFieldName};
}

void Torvi_Login::setError(QString const& message, std::exception const&)
{
    fields().showError(message, message);
}

void Torvi_Login::setUnexpectedError(std::exception const& e)
{
    // The shown text carries e.what(); the spoken name gets a fixed sentence without it.
    fields().showError(withWhatText(tr("Der opstod en uventet fejl (%0)"), e),
                       QStringLiteral("Der opstod en uventet fejl."));
}

void Torvi_Login::resetDialog()
{
    fields().reset();
}

void Torvi_Login::showDialog()
{
    setVisible(true);
    bringToFront();
}

void Torvi_Login::closeDialog()
{
    done(1);
}

void Torvi_Login::showBusy()
{
    showBusyImpl();
}

void Torvi_Login::hideBusy()
{
    hideBusyImpl();
}

void Torvi_Login::on_tbPassword_textChanged(QString const&)
{
    resetDialog();
}

void Torvi_Login::on_tbUser_textChanged(QString const&)
{
    resetDialog();
}

void Torvi_Login::on_btUser_clicked()
{
    Torvi_Login_Username_Help help(nullptr);
    help.exec();
}

void Torvi_Login::on_btPassword_clicked()
{
    Torvi_Login_Password_Help help(nullptr);
    help.exec();
}
