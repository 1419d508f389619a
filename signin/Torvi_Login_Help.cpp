/*
 * Builds the two help windows behind the sign-in "?" buttons from one shared form,
 * Ui_Torvi_Login_Help, which each constructor sets up with its own object name, window size and
 * two rectangles. The texts, visible and spoken, come from one fill function per window. That
 * function runs once after setupUi and again on each language change, with the translation context
 * named after the window's class. Slots are linked by name only after setupUi has made the button,
 * and the shared help-window look is applied last. The close button accepts, which ends the exec
 * the caller runs.
 */
#include "signin/Torvi_Login_Help.h"

#include "signin/HelpWindowLook.h"
#include "signin/ui_Torvi_Login_Help.h"

#include <QEvent>

namespace {

// The help-window look, with the five lines of both windows' form.
void finishHelpWindow(Torvi_Window* window, Ui_Torvi_Login_Help* ui)
{
    ::finishHelpWindow(window, ui->coloredFrame, ui->lbHeader,
                       {ui->lbLine1, ui->lbLine2, ui->lbLine3, ui->lbLine4, ui->lbLine5});
}

// The bullet lines begin with four blanks, U+25AA (black small square) and a blank.
void retranslateUsernameHelp(QDialog* window, Ui_Torvi_Login_Help* ui)
{
    // The title and the header carry the same text, while the window's spoken name gives the whole
    // help in one sentence, with letters spaced apart as in "C P R".
    window->setWindowTitle(QCoreApplication::translate("Torvi_Login_Username_Help", "Hjælp til bruger-id"));
    window->setAccessibleName(QCoreApplication::translate("Torvi_Login_Username_Help",
        "Hjælp til bruger I D. Som bruger I D kan du bruge dit: - C P R nummer - kelvo nummer - selvvalgte bruger I D. "
        "Er det første gang du logger på skal du bruge dit Kelvo nummer, som du finder i det brev du har fået fra "
        "Torvi, i din bank eller hos Borgerservice."));
    ui->lbHeader->setText(QCoreApplication::translate("Torvi_Login_Username_Help", "Hjælp til bruger-id"));
    ui->lbHeader->setAccessibleName(QCoreApplication::translate("Torvi_Login_Username_Help", "Hjælp til bruger-id"));
    ui->lbLine1->setText(QCoreApplication::translate("Torvi_Login_Username_Help", "Som bruger-id kan du bruge"));
    // The leading blanks and the square are part of the translatable text, so a translation also
    // decides the indent of each bullet.
    ui->lbLine2->setText(QCoreApplication::translate("Torvi_Login_Username_Help",
        "    ▪ dit cpr-nummer (kun for privatpersoner)"));
    ui->lbLine3->setText(QCoreApplication::translate("Torvi_Login_Username_Help", "    ▪ dit Kelvo-nummer"));
    ui->lbLine4->setText(QCoreApplication::translate("Torvi_Login_Username_Help", "    ▪ dit selvvalgte bruger-id."));
    ui->lbLine5->setText(QCoreApplication::translate("Torvi_Login_Username_Help",
        "Er det første gang, du logger på, skal du bruge dit Kelvo-nummer, som du finder i det brev, du har fået i "
        "din bank, fra Vosk Torvi, et borgerservice- eller skattecenter."));
    // The button's spoken name repeats a summary of the lines before "Luk", so it is heard when
    // focus reaches the button.
    ui->pushButton->setText(QCoreApplication::translate("Torvi_Login_Username_Help", "Luk"));
    ui->pushButton->setAccessibleName(QCoreApplication::translate("Torvi_Login_Username_Help",
        "Som bruger i d kan du bruge dit c p r nummer, dit kelvo nummer eller dit selvvalgte bruger i d. Hvis det er "
        "første gang du logger på, skal du bruge dit kelvo nummer. Luk. Tryk for at lukke hjælpe vinduet"));
}

void retranslatePasswordHelp(QDialog* window, Ui_Torvi_Login_Help* ui)
{
    window->setWindowTitle(QCoreApplication::translate("Torvi_Login_Password_Help", "Hjælp til adgangskode"));
    // Same labels as the user-id help, but here lbLine1 holds the rule and lbLine3 to lbLine5 the
    // three bullets; only lbLine1 gets a spoken name of its own.
    window->setAccessibleName(QCoreApplication::translate("Torvi_Login_Password_Help",
        "Hjælp til adgangskode. Indtast din adgangskode, som består af mindst 6 tegn og indeholder både tal og "
        "bogstaver. Er det første gang, du bruger Kelvo, eller har din adgang til Kelvo været spærret, skal du "
        "indtaste den 6-cifrede midlertidige adgangskode, som du har fået: - i din bank eller hos borgerservice - "
        "tilsendt i et brev fra torvi - tilsendt via sms"));
    ui->lbHeader->setText(QCoreApplication::translate("Torvi_Login_Password_Help", "Hjælp til adgangskode"));
    ui->lbHeader->setAccessibleName(QCoreApplication::translate("Torvi_Login_Password_Help", "Hjælp til adgangskode"));
    ui->lbLine1->setText(QCoreApplication::translate("Torvi_Login_Password_Help",
        "Indtast din adgangskode, som består af mindst 6 tegn og indeholder både tal og bogstaver."));
    ui->lbLine1->setAccessibleName(QCoreApplication::translate("Torvi_Login_Password_Help", "Indtast din adgangskode"));
    ui->lbLine2->setText(QCoreApplication::translate("Torvi_Login_Password_Help",
        "Er det første gang, du bruger Kelvo, eller har dit Kelvo været spærret, skal du indtaste den 6-cifrede "
        "midlertidige adgangskode, som du har fået"));
    ui->lbLine3->setText(QCoreApplication::translate("Torvi_Login_Password_Help", "    ▪ tilsendt via SMS"));
    ui->lbLine4->setText(QCoreApplication::translate("Torvi_Login_Password_Help",
        "    ▪ tilsendt i et brev fra Vosk Torvi"));
    ui->lbLine5->setText(QCoreApplication::translate("Torvi_Login_Password_Help",
        "    ▪ i din bank eller fra et borgerservice- eller skattecenter."));
    ui->pushButton->setText(QCoreApplication::translate("Torvi_Login_Password_Help", "Luk"));
    ui->pushButton->setAccessibleName(QCoreApplication::translate("Torvi_Login_Password_Help",
        "Indtast din adgangskode, der består af mindst 6 tegn og indeholder både tal og bogstaver. Er det første "
        "gang du logger ind, eller har din Kelvo været spærret skal du indtaste den 6 cifrede kode du har fået "
        "udleveret eller tilsendt, for eksempel på c d rom. Luk. Tryk for at lukke hjælpe vinduet."));
}

} // namespace

Torvi_Login_Username_Help::Torvi_Login_Username_Help(QWidget* parent)
    : Torvi_Dialog(parent)
    , ui(new Ui_Torvi_Login_Help)
{
    // The name, the size and the two rectangles are what differ between the two help windows; this
    // one is 331 by 308 pixels.
    ui->setupUi(this, {"Torvi_Login_Username_Help", QSize(331, 308), QRect(10, 27, 320, 297), QRect(20, 10, 300, 264)});
    retranslateUsernameHelp(this, ui);
    // Comes after setupUi, because the button must exist before on_pushButton_clicked can be
    // linked to its clicked signal.
    QMetaObject::connectSlotsByName(this);
    finishHelpWindow(this, ui);
}

Torvi_Login_Username_Help::~Torvi_Login_Username_Help()
{
    delete ui;
}

void Torvi_Login_Username_Help::changeEvent(QEvent* event)
{
    // The base handling runs first; on a language change every text is set again by the same
    // function the constructor used.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslateUsernameHelp(this, ui);
}

void Torvi_Login_Username_Help::on_pushButton_clicked()
{
    // accept ends the caller's exec with QDialog::Accepted, and the caller ignores that result.
    accept();
}

Torvi_Login_Password_Help::Torvi_Login_Password_Help(QWidget* parent)
    : Torvi_Dialog(parent)
    , ui(new Ui_Torvi_Login_Help)
{
    // The password help is wider, 521 by 318, for its longer lines.
    ui->setupUi(this, {"Torvi_Login_Password_Help", QSize(521, 318), QRect(10, 27, 510, 307), QRect(10, 10, 490, 270)});
    retranslatePasswordHelp(this, ui);
    QMetaObject::connectSlotsByName(this);
    finishHelpWindow(this, ui);
}

Torvi_Login_Password_Help::~Torvi_Login_Password_Help()
{
    delete ui;
}

void Torvi_Login_Password_Help::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslatePasswordHelp(this, ui);
}

void Torvi_Login_Password_Help::on_pushButton_clicked()
{
    accept();
}
