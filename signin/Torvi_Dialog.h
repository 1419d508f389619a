#pragma once

#include "signin/Torvi_Window.h"

#include <exception>

class QDialogButtonBox;
class QEventLoop;
class QPushButton;
class Ui_Torvi_Dialog;

// The dialog base of every window that asks the user: an accept and a cancel button in a button box, and a
// blocking wait for the answer. The buttons never close the window; the caller closes it.
class Torvi_Dialog : public Torvi_Window {
    Q_OBJECT
public:
    explicit Torvi_Dialog(QWidget* parent = nullptr);
    ~Torvi_Dialog() override;

    // Replaces the box's buttons by the accept button with the given text and the cancel button "&Afbryd".
    void connectButtonBox(QDialogButtonBox* box, QString const& acceptText);
    // The same with the accept text "&Log på".
    void connectButtonBox(QDialogButtonBox* box);

    // Runs a nested event loop until the accept button, the cancel button, Escape or the window's close button
    // ends it. Returns for the accept button; throws CancelException otherwise, or the failure that a slot
    // handed over with failPendingWait. A click made before the call does not count.
    // Requires connectButtonBox. Main thread only.
    void waitForButtonPress();

protected:
    // The dialog's translated "Der opstod en uventet fejl (%0)" with the exception's what() in place of %0.
    // Our what() texts are UTF-8.
    static QString withWhatText(QString text, std::exception const& e);

    // For a slot that fails while a wait may be pending: no exception may pass through the toolkit's event
    // dispatch, so the slot hands its failure here. A pending wait ends and throws it; without one, the next
    // wait throws it at once.
    void failPendingWait(std::exception_ptr failure);
    bool isWaiting() const { return waitLoop != nullptr; }

    QPushButton* acceptButton = nullptr;
    QPushButton* rejectButton = nullptr;

private slots:
    void acceptClicked();
    void rejectClicked();

private:
    void makeButtons(QDialogButtonBox* box, QString const& acceptText);

    Ui_Torvi_Dialog* ui;
    // -1 no answer yet, 1 accept clicked, 0 cancel clicked. Not named result: that would hide QDialog::result().
    int buttonResult = -1;
    QEventLoop* waitLoop = nullptr;
    std::exception_ptr pendingFailure;
};
