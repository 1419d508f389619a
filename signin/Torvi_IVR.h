#pragma once

#include "signin/OtpProvider.h"
#include "signin/Torvi_Dialog.h"

class LongTermProtocol;
class Ui_Torvi_IVR;

// The one-time code read out by telephone: "Send nøgle" asks the server to call the user, who types the key
// that is read out. A failed call request ends the pending getOTP with that request's exception.
class Torvi_IVR : public Torvi_Dialog, public OtpProvider {
    Q_OBJECT
public:
    // The text is not used. The protocol object is the running operation's; the caller keeps it alive for as
    // long as this window lives.
    Torvi_IVR(QString const& text, LongTermProtocol* protocol, QWidget* parent = nullptr);
    ~Torvi_IVR() override;

    QString getOTP() override;
    void setChallenge(QString const& cardId, QString const& keyNumber, int keysLeft) override;
    void setError(QString const& message, std::exception const& e) override;
    void setUnexpectedError(std::exception const& e) override;
    void showDialog() override;
    void closeDialog() override;
    void showBusy() override;
    void hideBusy() override;

private slots:
    void on_btPhoneMe_clicked();
    void on_tbKeyValue_textChanged(QString const& text);

private:
    void showErrorText(QString const& text, QString const& keyFieldAccessibleName);

    Ui_Torvi_IVR* ui;
    LongTermProtocol* protocol;
};
