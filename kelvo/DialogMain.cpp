/*
 * Main window of the configuration program. The constructor builds the generated form into a
 * fixed-size top-level window, and each button slot runs its work through reportingFailures, which
 * catches the failures shown there before they reach Qt's event loop. Showing certificates reloads
 * the store and then picks one of two modal dialogs, depending on whether the store is empty. The
 * download button hands off to the protocol runner, and Quit ends the application's event loop.
 * Language changes retranslate the form while it still exists.
 */
#include "kelvo/DialogMain.h"

#include "certificates/CertificateHandler.h"
#include "kelvo/DialogNoCertificatesInstalled.h"
#include "kelvo/DialogShowCertificates.h"
#include "kelvo/ui_DialogMain.h"
#include "logging/SimpleLogManager.h"
#include "protocol/ProtocolExceptions.h"
#include "runner/ProtocolRunner.h"
#include "runner/Services.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>

#include <exception>

using Qoz::Torvi::Logging::ITorviLogger;
using Qoz::Torvi::Logging::SimpleLogManager;

namespace {

ITorviLogger* const logger = SimpleLogManager::GetInstance().GetLogger("kelvo/dialogmain");

} // namespace

DialogMain::DialogMain(Services* services, QWidget* parent)
    : Torvi_Dialog(parent)
    , ui(new Ui_DialogMain)
    , services(services)
{
    ui->setupUi(this);
    // An ordinary top-level window with the window manager's decorations, not a dialog.
    makeTopLevelWindow();
    // Freezes the window at the size the form laid out, after makeTopLevelWindow, so the user
    // cannot resize it.
    setFixedSize(width(), height());
    paintGradient(ui->coloredFrame, 240);
    for (QWidget* widget : std::initializer_list<QWidget*>{ui->label, ui->label_2, ui->label_3,
                                                          ui->pbGetServerCertificate, ui->pbQuit,
                                                          ui->pbShowClientCertificates})
        setTorviFont(widget);
}

DialogMain::~DialogMain()
{
    // ui is cleared after deletion so that a change event arriving during teardown skips
    // retranslateUi.
    delete ui;
    ui = nullptr;
}

template <typename Action>
void DialogMain::reportingFailures(Action action)
{
    try {
        action();
    } catch (const CancelException&) {
        // The user cancelled, or the runner has told them already.
    } catch (const LocalizedException& e) {
        // A localized failure shows its own localizedMessage. Any other std::exception shows only
        // a generic text, and its details go only to the log.
        logger->Error(__LINE__, QString::fromUtf8(e.what()));
        QMessageBox::critical(this, tr("Fejl"), e.localizedMessage, QMessageBox::Ok, QMessageBox::NoButton);
    } catch (const std::exception& e) {
        logger->Error(__LINE__, QString::fromUtf8(e.what()));
        QMessageBox::critical(this, tr("Uventet fejl"), tr("Uventet fejl"), QMessageBox::Ok, QMessageBox::NoButton);
    }
}

void DialogMain::on_pbShowClientCertificates_clicked()
{
    logger->Trace(__LINE__, "on_pbShowClientCertificates_clicked");
    logger->Trace(__LINE__, QStringLiteral("%1 enter").arg(QStringLiteral("on_pbShowClientCertificates_clicked")));
    reportingFailures([this] { showClientCertificates(); });
}

void DialogMain::showClientCertificates()
{
    CertificateHandler* store = services->certHandler();
    // Reloads first so that the empty check below sees the store's current contents.
    store->loadClientCertificates();
    int result;
    // With no certificates the explanatory dialog opens. Otherwise the list opens, and it reloads
    // the store again when it fills.
    if (store->certificates().isEmpty()) {
        logger->Info(__LINE__, "Showing dialog dlgNoCertsInstalled.");
        DialogNoCertificatesInstalled window(this);
        result = window.exec();
    } else {
        logger->Info(__LINE__, "Showing dialog dlgShowCertificates.");
        DialogShowCertificates window(store, this);
        result = window.exec();
    }
    logger->Info(__LINE__, QStringLiteral("Dialog exec return code: %1").arg(result));
}

void DialogMain::on_pbGetServerCertificate_clicked()
{
    logger->Trace(__LINE__, QStringLiteral("%1 enter").arg(QStringLiteral("on_pbGetServerCertificate_clicked")));
    reportingFailures([this] { services->protocolRunner()->downloadCertificates(); });
}

void DialogMain::on_pbQuit_clicked()
{
    logger->Info(__LINE__, "Quitting application, the Quit Button was pressed.");
    // Ends the event loop started in runMainWindow, which then returns its exit code.
    QCoreApplication::quit();
}

void DialogMain::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && ui)
        ui->retranslateUi(this);
}
