#pragma once

#include "signin/Torvi_Dialog.h"

class Ui_DialogNoCertificatesInstalled;

// Tells the user that no certificate is installed and how to fetch one. exec() gives 1 for OK, 0 for Escape
// or the title bar's close button.
class DialogNoCertificatesInstalled : public Torvi_Dialog {
    Q_OBJECT
public:
    explicit DialogNoCertificatesInstalled(QWidget* parent = nullptr);
    ~DialogNoCertificatesInstalled() override;

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void on_btnOK_clicked();

private:
    Ui_DialogNoCertificatesInstalled* ui;
};
