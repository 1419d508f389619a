#pragma once

#include "signin/Torvi_Dialog.h"

class Ui_Torvi_Login_Help;

// The help windows of the user-id and password fields of both sign-in dialogs. Each "?" click runs a new one
// modally; "Luk", Escape and the close button close it.
class Torvi_Login_Username_Help : public Torvi_Dialog {
    Q_OBJECT
public:
    explicit Torvi_Login_Username_Help(QWidget* parent = nullptr);
    ~Torvi_Login_Username_Help() override;

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void on_pushButton_clicked();

private:
    Ui_Torvi_Login_Help* ui;
};

class Torvi_Login_Password_Help : public Torvi_Dialog {
    Q_OBJECT
public:
    explicit Torvi_Login_Password_Help(QWidget* parent = nullptr);
    ~Torvi_Login_Password_Help() override;

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void on_pushButton_clicked();

private:
    Ui_Torvi_Login_Help* ui;
};
