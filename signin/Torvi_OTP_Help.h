#pragma once

#include "signin/Torvi_Dialog.h"

class Ui_Torvi_OTP_Help;
class Ui_Torvi_OTP_CardNumber_Help;

// Where to find the key on the code card. Run modally from the code-card dialog; "Luk" closes it.
class Torvi_OTP_Help : public Torvi_Dialog {
    Q_OBJECT
public:
    explicit Torvi_OTP_Help(QWidget* parent = nullptr);
    ~Torvi_OTP_Help() override;

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void on_pushButton_clicked();

private:
    Ui_Torvi_OTP_Help* ui;
};

// Where to find the card number on the code card.
class Torvi_OTP_CardNumber_Help : public Torvi_Dialog {
    Q_OBJECT
public:
    explicit Torvi_OTP_CardNumber_Help(QWidget* parent = nullptr);
    ~Torvi_OTP_CardNumber_Help() override;

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void on_pushButton_clicked();

private:
    Ui_Torvi_OTP_CardNumber_Help* ui;
};
