/*
 * Runs the code-card window of a sign-in: setChallenge shows which card and key to use and how
 * many keys remain, and getOTP waits for a button press and returns the typed key. The key number
 * is kept so the field's spoken name can be rewritten on every state change: a new challenge, an
 * error, and each edit. An error clears the field, outlines it in red and shows a message until
 * the next edit removes it.
 */
#include "signin/Torvi_OTP.h"

#include "signin/Torvi_OTP_Help.h"
#include "signin/ui_Torvi_OTP.h"

#include <QEvent>

// Example: "1234567890" gives "1234-567-890", while a nine-character "123456789" comes back
// unchanged.
QString formatCardId(QString const& cardId)
{
    if (cardId.size() != 10)
        return cardId;
    return cardId.left(4) + QLatin1Char('-') + cardId.mid(4, 3) + QLatin1Char('-') + cardId.right(3);
}

Torvi_OTP::Torvi_OTP(QWidget* parent)
    : Torvi_Dialog(parent)
    , ui(new Ui_Torvi_OTP)
{
    ui->setupUi(this);
    makeTopLevelWindow();
    for (QWidget* widget : std::initializer_list<QWidget*>{ui->lbInfo, ui->lbKeyCardNumber, ui->lbOTPNumberValue,
                                                          ui->lbError, ui->btHelpKeyCardNumber, ui->tbKeyValue,
                                                          ui->btHelpKey})
        setTorviFont(widget);
    setTorviFontBold(ui->lbEnterKey);
    connectButtonBox(ui->buttonBox);
    setFixedSize(width(), height());
    paintGradient(ui->coloredFrame, height());
    ui->lbError->setText(QString());
    ui->tbKeyValue->setFocus();
}

Torvi_OTP::~Torvi_OTP()
{
    delete ui;
}

void Torvi_OTP::setChallenge(QString const& cardId, QString const& keyNumber, int keysLeft)
{
    QString const card = formatCardId(cardId);
    ui->lbKeyCardNumber->setText(QStringLiteral("Nøglekort: %1").arg(card));
    ui->lbOTPNumberValue->setText(keyNumber);
    // Three wordings by count: 0 says this is the card's last key, 1 uses the singular, and any
    // other value, 7 for instance, fills %1 to give "Du har 7 nøgler tilbage."
    if (keysLeft == 0)
        ui->lbInfo->setText(tr("Sidste nøgle på dette kort.<br>Brug nyt kort næste gang."));
    else if (keysLeft == 1)
        ui->lbInfo->setText(tr("Du har 1 nøgle tilbage."));
    else
        ui->lbInfo->setText(tr("Du har %1 nøgler tilbage.").arg(keysLeft));
    // Kept for the error and edit handlers, which repeat it in the field's spoken name.
    this->keyNumber = keyNumber;
    ui->tbKeyValue->setAccessibleName(QStringLiteral("Indtast nøgle. Du skal bruge kode nummer ") + keyNumber
                                      + QStringLiteral(" fra nøglekortet ") + card + QStringLiteral(". "));
    // The runner's first challenge comes before showDialog and already shows the window.
    bringToFront();
    focusKeyField();
}

QString Torvi_OTP::getOTP()
{
    waitForButtonPress();
    return ui->tbKeyValue->text();
}

void Torvi_OTP::setError(QString const& message, std::exception const&)
{
    showErrorText(message, message + QStringLiteral(". Indtast nøgle igen. Du skal bruge kode nummer ") + keyNumber);
}

void Torvi_OTP::setUnexpectedError(std::exception const& e)
{
    showErrorText(withWhatText(tr("Der opstod en uventet fejl (%0)"), e),
                  QStringLiteral("Der opstod en uventet fejl. Indtast nøgle igen. Du skal bruge kode nummer ")
                      + keyNumber);
}

void Torvi_OTP::showErrorText(QString const& text, QString const& keyFieldAccessibleName)
{
    // Clearing a non-empty field runs the typing handler, which removes an error: so the error comes after it.
    ui->tbKeyValue->clear();
    addTorviRedLine(ui->tbKeyValue);
    ui->lbError->setStyleSheet(errorTextStyle());
    ui->lbError->setText(text);
    ui->tbKeyValue->setAccessibleName(keyFieldAccessibleName);
    // Focus is set last, after the spoken name has changed, so the focus lands on the field with
    // its error sentence already in place.
    ui->tbKeyValue->setFocus();
}

void Torvi_OTP::showDialog()
{
    setVisible(true);
    bringToFront();
    focusKeyField();
}

void Torvi_OTP::focusKeyField()
{
    // The window first, then the field, in the same order in which announceFocus reports them.
    setFocus();
    ui->tbKeyValue->setFocus();
    announceFocus(ui->tbKeyValue);
}

void Torvi_OTP::closeDialog()
{
    done(1);
}

void Torvi_OTP::showBusy()
{
    showBusyImpl();
}

void Torvi_OTP::hideBusy()
{
    hideBusyImpl();
}

void Torvi_OTP::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}

void Torvi_OTP::on_btHelpKey_clicked()
{
    // Having no parent, the help is a window of its own; exec blocks here until it closes.
    Torvi_OTP_Help help(nullptr);
    help.exec();
}

void Torvi_OTP::on_btHelpKeyCardNumber_clicked()
{
    Torvi_OTP_CardNumber_Help help(nullptr);
    help.exec();
}

void Torvi_OTP::on_tbKeyValue_textChanged(QString const&)
{
    removeTorviRedLine(ui->tbKeyValue);
    ui->lbError->setStyleSheet(QString());
    ui->lbError->setText(QString());
    // Turns the spoken name back from an error sentence into the plain prompt with the key number.
    ui->tbKeyValue->setAccessibleName(QStringLiteral("Nøgle. Indtast din nøgle her. Du skal bruge kode nummer ")
                                      + keyNumber);
    ui->tbKeyValue->setFocus();
}
