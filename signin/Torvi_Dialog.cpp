/*
 * Implements the shared button box and the blocking wait of the asking dialogs. makeButtons puts
 * in fresh accept and cancel buttons whose clicks only set buttonResult. waitForButtonPress runs a
 * nested loop that those clicks, a rejection or failPendingWait end, and then turns the outcome
 * into a return or an exception. pendingFailure carries a slot's failure across the loop, and
 * waitLoop tells whether a wait is running.
 */
#include "signin/Torvi_Dialog.h"

#include "protocol/ProtocolExceptions.h"
#include "signin/ui_Torvi_Dialog.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QPushButton>

#include <stdexcept>
#include <utility>

Torvi_Dialog::Torvi_Dialog(QWidget* parent)
    : Torvi_Window(parent)
    , ui(new Ui_Torvi_Dialog)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog);
}

Torvi_Dialog::~Torvi_Dialog()
{
    delete ui;
}

void Torvi_Dialog::connectButtonBox(QDialogButtonBox* box, QString const& acceptText)
{
    makeButtons(box, acceptText);
    acceptButton->setAccessibleName(acceptText + QStringLiteral(". Tryk for at fortsætte"));
}

void Torvi_Dialog::connectButtonBox(QDialogButtonBox* box)
{
    makeButtons(box, tr("&Log på"));
    acceptButton->setAccessibleName(QStringLiteral("Log på. Tryk for at logge på"));
}

void Torvi_Dialog::makeButtons(QDialogButtonBox* box, QString const& acceptText)
{
    // Removes and deletes the form's own buttons, so the box ends up holding only these two.
    for (QAbstractButton* button : box->buttons()) {
        box->removeButton(button);
        delete button;
    }
    // The box owns both buttons once they are added. Its accepted() and rejected() stay unconnected: a click
    // ends a wait but never closes the window.
    acceptButton = new QPushButton(acceptText);
    setTorviFont(acceptButton);
    acceptButton->setDefault(true);
    box->addButton(acceptButton, QDialogButtonBox::AcceptRole);
    rejectButton = new QPushButton(tr("&Afbryd"));
    setTorviFont(rejectButton);
    box->addButton(rejectButton, QDialogButtonBox::RejectRole);
    // Connected here, before any wait connects its quit, so buttonResult is already set when the
    // loop ends.
    connect(acceptButton, &QPushButton::clicked, this, &Torvi_Dialog::acceptClicked);
    connect(rejectButton, &QPushButton::clicked, this, &Torvi_Dialog::rejectClicked);
    rejectButton->setAccessibleName(QStringLiteral("Afbryd. Tryk for at afbryde"));
}

void Torvi_Dialog::waitForButtonPress()
{
    if (!acceptButton || !rejectButton)
        throw std::logic_error("waitForButtonPress needs the buttons of connectButtonBox");
    // A failure handed over while no wait ran is thrown before waiting; std::exchange clears it,
    // so it is thrown only once.
    if (pendingFailure)
        std::rethrow_exception(std::exchange(pendingFailure, nullptr));

    buttonResult = -1;
    QEventLoop loop;
    connect(acceptButton, &QPushButton::clicked, &loop, &QEventLoop::quit);
    connect(rejectButton, &QPushButton::clicked, &loop, &QEventLoop::quit);
    // Escape and the close button reject the dialog; Qt hides it and the answer stays -1.
    connect(this, &QDialog::rejected, &loop, &QEventLoop::quit);
    // Published so failPendingWait can end this loop; cleared after exec, so a later failure is
    // kept for the next call instead.
    waitLoop = &loop;
    loop.exec(QEventLoop::AllEvents);
    waitLoop = nullptr;

    if (pendingFailure)
        std::rethrow_exception(std::exchange(pendingFailure, nullptr));
    // Example: cancel sets 0 and Escape leaves -1; both throw CancelException.
    if (buttonResult != 1)
        throw CancelException();
}

QString Torvi_Dialog::withWhatText(QString text, std::exception const& e)
{
    // Every "%0" in the text is replaced; no other placeholder is handled.
    return text.replace(QStringLiteral("%0"), QString::fromUtf8(e.what()));
}

void Torvi_Dialog::failPendingWait(std::exception_ptr failure)
{
    pendingFailure = std::move(failure);
    if (waitLoop)
        waitLoop->quit();
}

void Torvi_Dialog::acceptClicked()
{
    buttonResult = 1;
}

void Torvi_Dialog::rejectClicked()
{
    buttonResult = 0;
}
