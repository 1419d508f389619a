#pragma once

#include "signin/SignInFields.h"
#include "signin/Torvi_Dialog.h"
#include "signin/UserIdAndPasswordProvider.h"

class Ui_Torvi_Login;

// The sign-in of an RSA operation: user id and password, with help windows behind the "?" buttons.
// A plain top-level window that blocks no other window.
class Torvi_Login : public Torvi_Dialog, public UserIdAndPasswordProvider {
    Q_OBJECT
public:
    explicit Torvi_Login(QWidget* parent = nullptr);
    ~Torvi_Login() override;

    void getUserIdAndPassword(QString& userId, QString& password) override;
    void setError(QString const& message, std::exception const& e) override;
    void setUnexpectedError(std::exception const& e) override;
    void showDialog() override;
    void closeDialog() override;
    void showBusy() override;
    void hideBusy() override;

private slots:
    void on_tbPassword_textChanged(QString const& text);
    void on_tbUser_textChanged(QString const& text);
    void on_btUser_clicked();
    void on_btPassword_clicked();

private:
    SignInFields fields() const;
    void resetDialog();

    Ui_Torvi_Login* ui;
};
