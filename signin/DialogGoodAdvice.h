#pragma once

#include "signin/Torvi_Dialog.h"

class Ui_DialogGoodAdvice;

// One piece of security advice before a sign-in: a text, a link to read more and a box to ask for no more.
// Closing it in any way is no cancel.
class DialogGoodAdvice : public Torvi_Dialog {
    Q_OBJECT
public:
    // index 0 to 4 picks the advice; a larger index shows the last, a negative one the first.
    DialogGoodAdvice(int index, QWidget* parent = nullptr);
    ~DialogGoodAdvice() override;

    // Shows the window and returns when it is closed: by OK, Escape or the close button.
    virtual void showDialog();
    void waitForOkButtonPress();
    bool isNoMoreAdviceCheckBoxChecked() const;

    // The address behind each advice's link.
    static QString adviceAddress(int index);

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void on_btnOK_clicked();

private:
    Ui_DialogGoodAdvice* ui;
};
