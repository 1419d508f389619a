#pragma once

#include "signin/OtpProvider.h"
#include "signin/Torvi_Dialog.h"

class Ui_Torvi_OTP;

// "X470395162" -> "X470-395-162": a card number of exactly ten characters in groups of 4, 3 and 3; any other
// length unchanged. Only the length is looked at.
QString formatCardId(QString const& cardId);

// The one-time code from a printed code card: shows the card number, the number of the key to enter and how
// many keys are left, and takes the key. Help windows behind its two "?" buttons.
class Torvi_OTP : public Torvi_Dialog, public OtpProvider {
    Q_OBJECT
public:
    explicit Torvi_OTP(QWidget* parent = nullptr);
    ~Torvi_OTP() override;

    void setChallenge(QString const& cardId, QString const& keyNumber, int keysLeft) override;
    QString getOTP() override;
    void setError(QString const& message, std::exception const& e) override;
    void setUnexpectedError(std::exception const& e) override;
    void showDialog() override;
    void closeDialog() override;
    void showBusy() override;
    void hideBusy() override;

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void on_btHelpKey_clicked();
    void on_btHelpKeyCardNumber_clicked();
    void on_tbKeyValue_textChanged(QString const& text);

private:
    void showErrorText(QString const& text, QString const& keyFieldAccessibleName);
    void focusKeyField();

    Ui_Torvi_OTP* ui;
    QString keyNumber;
};
