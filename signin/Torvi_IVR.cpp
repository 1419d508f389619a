#include "signin/Torvi_IVR.h"

#include "protocol/LongTermProtocol.h"
#include "signin/ui_Torvi_IVR.h"


Torvi_IVR::Torvi_IVR(QString const&, LongTermProtocol* protocol, QWidget* parent)
    : Torvi_Dialog(parent)
    , ui(new Ui_Torvi_IVR)
    , protocol(protocol)
{
    ui->setupUi(this);
    makeTopLevelWindow();
    setFixedSize(width(), height());
    for (QWidget* widget : std::initializer_list<QWidget*>{ui->lbEnterKey, ui->lbKey, ui->btPhoneMe})
        setTorviFontBold(widget);
    setTorviFont(ui->lbInfo);
    setTorviFont(ui->lbError);
    ui->lbError->setStyleSheet(errorTextStyle());
    ui->lbError->setText(QString());
    connectButtonBox(ui->buttonBox);
    paintGradient(ui->coloredFrame, height());
}

Torvi_IVR::~Torvi_IVR()
{
    delete ui;
}

QString Torvi_IVR::getOTP()
{
    waitForButtonPress();
    return ui->tbKeyValue->text();
}

void Torvi_IVR::setChallenge(QString const&, QString const&, int)
{
    // The key is read out by telephone: there is no card and no key number to show.
}

void Torvi_IVR::setError(QString const& message, std::exception const&)
{
    showErrorText(message, message + QStringLiteral(". Indtast nøgle igen."));
}

void Torvi_IVR::setUnexpectedError(std::exception const& e)
{
    showErrorText(withWhatText(tr("Der opstod en uventet fejl (%0)"), e),
                  QStringLiteral("Der opstod en uventet fejl. Indtast nøgle igen."));
}

void Torvi_IVR::showErrorText(QString const& text, QString const& keyFieldAccessibleName)
{
    // Clearing a non-empty field runs the typing handler, which removes an error: so the error comes after it.
    ui->tbKeyValue->clear();
    addTorviRedLine(ui->tbKeyValue);
    ui->tbKeyValue->setFocus();
    ui->lbError->setStyleSheet(errorTextStyle());
    ui->lbError->setText(text);
    ui->tbKeyValue->setAccessibleName(keyFieldAccessibleName);
}

void Torvi_IVR::showDialog()
{
    setVisible(true);
    bringToFront();
    setFocus();
    ui->btPhoneMe->setFocus();
    announceFocus(ui->btPhoneMe);
}

void Torvi_IVR::closeDialog()
{
    done(1);
}

void Torvi_IVR::showBusy()
{
    showBusyImpl();
}

void Torvi_IVR::hideBusy()
{
    hideBusyImpl();
}

void Torvi_IVR::on_btPhoneMe_clicked()
{
    showBusy();
    try {
        protocol->TriggerIvr();
    } catch (...) {
        // No exception may pass through the event dispatch: the pending getOTP throws it to its caller, who
        // ends the busy state and shows the error.
        failPendingWait(std::current_exception());
        if (!isWaiting())
            hideBusy();
        return;
    }
    hideBusy();
    ui->tbKeyValue->setFocus();
    announceFocus(ui->tbKeyValue);
}

void Torvi_IVR::on_tbKeyValue_textChanged(QString const&)
{
    removeTorviRedLine(ui->tbKeyValue);
    ui->lbError->setStyleSheet(QString());
    ui->lbError->setText(QString());
}
