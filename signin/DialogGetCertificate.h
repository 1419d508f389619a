#pragma once

#include "signin/SignInFields.h"
#include "signin/Torvi_Dialog.h"
#include "signin/UserIdAndPasswordAndNewestOnlyProvider.h"

class Ui_DialogGetCertificate;

// The certificate download's sign-in: user name, password and whether to fetch only the newest certificate.
// Modal: it blocks the configuration program's main window while open.
class DialogGetCertificate : public Torvi_Dialog, public UserIdAndPasswordAndNewestOnlyProvider {
    Q_OBJECT
public:
    explicit DialogGetCertificate(QWidget* parent = nullptr);
    ~DialogGetCertificate() override;

    void getUserIdAndPasswordAndNewestOnly(QString& userId, QString& password, bool& newestOnly) override;
    void setError(QString const& message, std::exception const& e) override;
    void setUnexpectedError(std::exception const& e) override;
    void showDialog() override;
    void closeDialog() override;
    void showBusy() override;
    void hideBusy() override;

private slots:
    void on_btnPasswordHelp_clicked();
    void on_btnUserIdHelp_clicked();
    void on_txtUserName_textChanged(QString const& text);
    void on_txtPassword_textChanged(QString const& text);

private:
    SignInFields fields() const;
    void resetDialog();

    Ui_DialogGetCertificate* ui;
};
