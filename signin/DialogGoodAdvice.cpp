/*
 * Shows one of five fixed security-advice texts, with a link to its page and a check box asking
 * for no more advice. The table holds each advice's visible text, link caption, page path and the
 * texts a screen reader speaks. adviceAt clamps any index into the table, so the constructor and
 * adviceAddress never read past it. showDialog makes the window visible and blocks in its own
 * nested event loop until OK or a rejection ends it; the caller then reads the check box.
 */
#include "signin/DialogGoodAdvice.h"

#include "logging/SimpleLogManager.h"
#include "signin/HtmlLink.h"
#include "signin/ui_DialogGoodAdvice.h"

#include <QEvent>
#include <QEventLoop>

#include <algorithm>
#include <iterator>

using Qoz::Torvi::Logging::ITorviLogger;
using Qoz::Torvi::Logging::SimpleLogManager;

namespace {

ITorviLogger* const logger = SimpleLogManager::GetInstance().GetLogger("signin/DialogGoodAdvice.cpp");

// The operator's public web site, where each advice's page tells more.
char const adviceSite[] = "https://www.kelvo.example";

// All texts are UTF-8 and read with QString::fromUtf8; path is appended to the site address to
// form the link's address.
struct Advice {
    char const* text;
    char const* linkText;
    char const* path;
    char const* accessibleText;
    char const* accessibleLinkText;
};

Advice const adviceTable[] = {
    {"Kom godt i gang med sikker e-mail med Kelvo.", "Læs mere om sikker e-mail med Kelvo",
     "/sider/sikkerhedsraad/sikker_e-mail/kom_godt_i_gang_med_sikker_e-mail/",
     "Kom godt i gang med sikker e-mail med Kelvo.", "Læs mere om sikker e-mail med Kelvo"},
    {"Husk at opdatere din computer.", "Læs mere om, hvordan du holder din computer opdateret",
     "/sider/sikkerhedsraad/sikker_e-mail/husk_at_opdatere_din_computer/", "Husk at opdatere din computer.",
     "Læs mere om, hvordan du holder din computer opdateret"},
    {"Lav en kompleks personlig adgangskode.", "Læs mere om kravene til din adgangskode",
     "/sider/sikkerhedsraad/sikker_e-mail/lav_en_kompleks_adgangskode/", "Lav en kompleks personlig adgangskode.",
     "Læs mere om kravene til din adgangskode"},
    {"Pas på dit Kelvo. Hold din personlige adgangskode hemmelig og dit nøglekort utilgængeligt for andre.",
     "Læs mere om sikkerheden omkring din adgangskode", "/sider/sikkerhedsraad/sikker_e-mail/pas_paa_dit_kelvo/",
     "Pas på dit Kelvo. Hold din personlige adgangskode hemmelig og dit nøglekort utilgængeligt for andre.",
     "Læs mere om sikkerheden omkring din adgangskode"},
    {"Misbrug af Kelvo. Spær omgående dit Kelvo ved mistanke om misbrug.", "Læs mere om spærring af Kelvo",
     "/sider/sikkerhedsraad/sikker_e-mail/misbrug_af_kelvo/",
     "Misbrug af Kelvo. Spær omgående dit Kelvo ved mistanke om misbrug.", "Læs mere om spærring af Kelvo"},
};

int const adviceCount = int(std::size(adviceTable));

// Example: index 7 gives adviceTable[4] and index -2 gives adviceTable[0].
Advice const& adviceAt(int index)
{
    return adviceTable[std::clamp(index, 0, adviceCount - 1)];
}

} // namespace

DialogGoodAdvice::DialogGoodAdvice(int index, QWidget* parent)
    : Torvi_Dialog(parent)
    , ui(new Ui_DialogGoodAdvice)
{
    logger->Trace(__LINE__, QStringLiteral("%1 enter").arg(QStringLiteral("DialogGoodAdvice")));
    ui->setupUi(this);
    makeTopLevelWindow();
    Advice const& advice = adviceAt(index);
    setModal(true);
    setFixedSize(width(), height());
    // As in the sign-in dialogs, the gradient runs over 250 pixels whatever the window's height.
    paintGradient(ui->coloredFrame, 250);
    ui->adviceLabel->setText(QString::fromUtf8(advice.text));
    // If the joined address is not a valid absolute https URL, httpsLink shows the escaped address
    // as plain text instead of a link.
    ui->linkLabel->setText(httpsLink(adviceAddress(index), QString::fromUtf8(advice.linkText)));
    for (QWidget* widget : std::initializer_list<QWidget*>{ui->adviceLabel, ui->linkLabel,
                                                          ui->showNoMoreAdviceCheckBox, ui->btnOK})
        setTorviFont(widget);
    // The OK button's spoken name starts with the advice itself, so a screen reader reading the
    // button also reads the advice.
    ui->btnOK->setAccessibleName(
        QString::fromUtf8(advice.accessibleText)
        + QStringLiteral(" Tryk her for at fortsætte, eller tryk Tab for at komme til et link, hvor du kan læse mere"));
    ui->linkLabel->setAccessibleName(QString::fromUtf8(advice.accessibleLinkText)
                                     + QStringLiteral(". Tryk Tab efterfulgt af Enter for at åbne linket i en browser."));
}

DialogGoodAdvice::~DialogGoodAdvice()
{
    logger->Trace(__LINE__, QStringLiteral("%1 enter").arg(QStringLiteral("~DialogGoodAdvice")));
    delete ui;
}

QString DialogGoodAdvice::adviceAddress(int index)
{
    return QString::fromLatin1(adviceSite) + QString::fromLatin1(adviceAt(index).path);
}

void DialogGoodAdvice::showDialog()
{
    setVisible(true);
    // The window is shown and raised before the wait, so the user can see what the wait is for.
    bringToFront();
    waitForOkButtonPress();
}

void DialogGoodAdvice::waitForOkButtonPress()
{
    QEventLoop loop;
    // on_btnOK_clicked is reached through the form's name-based connection made in setupUi, so
    // done(1) hides the window and this quit then ends the wait.
    connect(ui->btnOK, &QPushButton::clicked, &loop, &QEventLoop::quit);
    // Escape and the close button reject the dialog; this ends the wait too, and no cancel is
    // reported to the caller.
    connect(this, &QDialog::rejected, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::AllEvents);
}

bool DialogGoodAdvice::isNoMoreAdviceCheckBoxChecked() const
{
    return ui->showNoMoreAdviceCheckBox->isChecked();
}

void DialogGoodAdvice::on_btnOK_clicked()
{
    logger->Trace(__LINE__, QStringLiteral("%1 enter").arg(QStringLiteral("on_btnOK_clicked")));
    done(1);
}

void DialogGoodAdvice::changeEvent(QEvent* event)
{
    // The base handler runs first; on a language change the form's texts are then read again from
    // the installed translators.
    QWidget::changeEvent(event);
    logger->Trace(__LINE__, QStringLiteral("%1 enter").arg(QStringLiteral("changeEvent")));
    if (event->type() == QEvent::LanguageChange) {
        logger->Info(__LINE__, "Language change event triggered.");
        ui->retranslateUi(this);
    } else {
        // Every other kind of change event is logged too.
        logger->Info(__LINE__, "Default case, un recognized event.");
    }
}
