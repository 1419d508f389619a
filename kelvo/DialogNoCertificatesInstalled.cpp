/*
 * Small modal notice shown when the store holds no certificates. The constructor lays out the
 * generated form at a fixed 491 by 148 size with the house gradient and font, OK accepts, and a
 * language change retranslates the form. Every entry point is traced through logEnter.
 */
#include "kelvo/DialogNoCertificatesInstalled.h"

#include "kelvo/ui_DialogNoCertificatesInstalled.h"
#include "logging/SimpleLogManager.h"

#include <QEvent>

using Qoz::Torvi::Logging::ITorviLogger;
using Qoz::Torvi::Logging::SimpleLogManager;

namespace {

ITorviLogger* const logger = SimpleLogManager::GetInstance().GetLogger("kelvo/dialognocertificatesinstalled");

void logEnter(const char* operation)
{
    logger->Trace(__LINE__, QStringLiteral("%1 enter").arg(QLatin1String(operation)));
}

} // namespace

DialogNoCertificatesInstalled::DialogNoCertificatesInstalled(QWidget* parent)
    : Torvi_Dialog(parent)
    , ui(new Ui_DialogNoCertificatesInstalled)
{
    logEnter("DialogNoCertificatesInstalled");
    ui->setupUi(this);
    setModal(true);
    setFixedSize(491, 148);
    paintGradient(ui->coloredFrame, 160);
    setTorviFont(ui->label);
    setTorviFont(ui->btnOK);
}

DialogNoCertificatesInstalled::~DialogNoCertificatesInstalled()
{
    logEnter("~DialogNoCertificatesInstalled");
    delete ui;
    // Cleared so that a later changeEvent during teardown finds no form to retranslate.
    ui = nullptr;
}

void DialogNoCertificatesInstalled::on_btnOK_clicked()
{
    logEnter("on_btnOK_clicked");
    // accept() ends a modal exec() with the result 1.
    accept();
}

void DialogNoCertificatesInstalled::changeEvent(QEvent* event)
{
    logEnter("changeEvent");
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && ui) {
        logger->Info(__LINE__, "Language change event triggered.");
        ui->retranslateUi(this);
    } else {
        logger->Info(__LINE__, "Default case, un recognized event.");
    }
}
