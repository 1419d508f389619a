/*
 * Builds the two modal help windows of the code-card dialog, each from its own form whose setupUi
 * also sets the texts. The shared help-window look is then laid over its header and text labels.
 * "Luk" accepts, and on a language change each window rebuilds its texts from its form.
 */
#include "signin/Torvi_OTP_Help.h"

#include "signin/HelpWindowLook.h"
#include "signin/ui_Torvi_OTP_Help.h"

#include <QEvent>

Torvi_OTP_Help::Torvi_OTP_Help(QWidget* parent)
    : Torvi_Dialog(parent)
    , ui(new Ui_Torvi_OTP_Help)
{
    ui->setupUi(this);
    // The key help's second line is split over two labels, and all four text labels get the look.
    finishHelpWindow(this, ui->coloredFrame, ui->lbHeader, {ui->lbLine1, ui->lbLine2start, ui->lbLine2end, ui->label_4});
}

Torvi_OTP_Help::~Torvi_OTP_Help()
{
    delete ui;
}

void Torvi_OTP_Help::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}

void Torvi_OTP_Help::on_pushButton_clicked()
{
    accept();
}

Torvi_OTP_CardNumber_Help::Torvi_OTP_CardNumber_Help(QWidget* parent)
    : Torvi_Dialog(parent)
    , ui(new Ui_Torvi_OTP_CardNumber_Help)
{
    ui->setupUi(this);
    finishHelpWindow(this, ui->coloredFrame, ui->lbHeader, {ui->lbLine1, ui->lbLine2, ui->label_4});
}

Torvi_OTP_CardNumber_Help::~Torvi_OTP_CardNumber_Help()
{
    delete ui;
}

void Torvi_OTP_CardNumber_Help::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}

void Torvi_OTP_CardNumber_Help::on_pushButton_clicked()
{
    accept();
}
