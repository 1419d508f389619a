// The runner's message boxes: one operation per box, each with its fixed texts. A box takes a fresh provider
// from the factory, shows with no parent window, and returns when the user has closed it.
#include "runner/ProtocolRunner.h"

#include "protocol/ProtocolExceptions.h"
#include "runner/MessageBoxProvider.h"
#include "signin/HtmlLink.h"

#include <memory>

namespace {

// The web sites that several texts send the user to.
const char kServiceDomain[] = "www.kelvo.example";
// The addresses are put into the translated texts through arg after tr, so translations keep the
// %1 and %2 placeholders and never contain the addresses themselves.
const char kTaxAuthorityDomain[] = "www.skatteportal.example";
const char kBusinessPortalDomain[] = "www.erhvervsportal.example";

// Where to fetch a newer version: a link to Kelvo's home page at the server's address when that is a valid
// https address, otherwise the address as plain text; nothing when the server named none.
QString updateText(const char* sentence, const QString& address)
{
    // An address of only spaces counts as none, so the box gets an empty informative text and
    // shows no update line.
    if (address.trimmed().isEmpty())
        return QString();
    // The callers mark sentence with QT_TR_NOOP so that it is collected for translation. tr
    // translates it here, at run time, before the link fills its %1.
    return ProtocolRunner::tr(sentence).arg(httpsLink(address, ProtocolRunner::tr("Kelvo's hjemmeside")));
}

} // namespace

// The provider is deleted as soon as the box returns. Informative and detailed text default to
// empty, and the one- and two-text boxes below rely on that.
void ProtocolRunner::showError(const QString& title, const QString& text, const QString& informativeText,
                               const QString& detailedText)
{
    const std::unique_ptr<MessageBoxProvider> box(messageBoxProviderFactory->create());
    box->showErrorDialog(title, text, informativeText, detailedText, nullptr);
}

// Used for the success and notice boxes. The almost-out-of-keys box for an unknown address goes
// through showError instead.
void ProtocolRunner::showInfo(const QString& title, const QString& text, const QString& informativeText,
                              const QString& detailedText)
{
    const std::unique_ptr<MessageBoxProvider> box(messageBoxProviderFactory->create());
    box->showInfoDialog(title, text, informativeText, detailedText, nullptr);
}

// For exceptions without a translated message: the main text is the fixed unknown-error line, and
// what() goes, read as UTF-8, only into the detailed text.
void ProtocolRunner::displayErrorSavingCertificateStandardDialog(const std::exception& e)
{
    showError(tr("Fejl under lagring af certifikat"), tr("Ukendt fejl"), QString(), QString::fromUtf8(e.what()));
}

// The localized message becomes the main text, with no detailed text.
void ProtocolRunner::displayErrorSavingCertificateLocalizedDialog(const LocalizedException& e)
{
    showError(tr("Fejl under lagring af certifikat"), e.localizedMessage);
}

// The same split as the two saving boxes, under the general error title.
void ProtocolRunner::displayGeneralErrorUnexpectedDialog(const std::exception& e)
{
    showError(tr("Fejl"), tr("Uventet fejl"), QString(), QString::fromUtf8(e.what()));
}

void ProtocolRunner::displayGeneralErrorDialog(const LocalizedException& e)
{
    showError(tr("Fejl"), e.localizedMessage);
}

// The update address comes from the exception. When it is blank, the box has only the title and
// the first sentence.
void ProtocolRunner::displayUpdateRequiredDialog(const SoftwareTooOldException& e)
{
    showError(tr("Opdatering af Kelvo softwaren nødvendig"), tr("Der findes en nyere version af Kelvo softwaren. "),
              updateText(QT_TR_NOOP("Du kan hente en nyere version på %1."), e.updateUrl));
}

// The same layout as the required-update box, but shown as information and with the address passed
// in.
void ProtocolRunner::displayNewVersionAvailableDialog(const QString& url)
{
    showInfo(tr("Opdatering tilgængelig"), tr("Der er en nyere version af Kelvo softwaren tilgængelig."),
             updateText(QT_TR_NOOP("Du kan hente den på %1."), url));
}

// Shown by the download when the server sent no chain or a first chain without certificates.
void ProtocolRunner::displayNoCertificatesFoundDialog()
{
    showError(tr("Ingen certifikater fundet"), tr("Der blev ikke fundet nogle certifikater for den pågældende bruger."));
}

void ProtocolRunner::displayAllCertificatesInstalledDialog()
{
    showInfo(tr("Alle certifikater installeret"), tr("Alle dine certifikater blev hentet og installeret korrekt."));
}

void ProtocolRunner::displayNewestCertificateInstalledDialog()
{
    showInfo(tr("Nyeste certifikat installeret"), tr("Det nyeste certifikat blev hentet og installeret korrekt."));
}

void ProtocolRunner::displayPinErrorDialog()
{
    // The two addresses fill %1 and %2 in that order, after translation.
    showError(tr("Fejl"),
              tr("Du anvender en midlertidig adgangskode og kan derfor ikke fortsætte. Du skal logge ind på en "
                 "hjemmeside, hvor du bruger Kelvo, fx din netbank, %1, eller %2. Når du har brugt den midlertidige "
                 "adgangskode der, kan du vende tilbage og logge på igen med dit bruger-id og din nye adgangskode.")
                  .arg(QLatin1String(kTaxAuthorityDomain), QLatin1String(kBusinessPortalDomain)));
}

// The service address is filled in after translation, as in the locked and almost-out-of-keys
// boxes.
void ProtocolRunner::displayKelvoNotActivatedDialog()
{
    showError(tr("Fejl"), tr("Dit Kelvo er ikke aktiveret. Log på selvbetjeningen på %1 for at aktivere Kelvo")
                              .arg(QLatin1String(kServiceDomain)));
}

void ProtocolRunner::displayKelvoLockedDialog()
{
    showError(tr("Fejl"), tr("Din adgangskode til Kelvo er spærret. Log på selvbetjeningen på %1 for at genåbne Kelvo "
                             "med en midlertidig adgangskode.")
                              .arg(QLatin1String(kServiceDomain)));
}

void ProtocolRunner::displayReactivationNotPossibleDialog()
{
    showError(tr("Fejl"), tr("Password genaktivering skal håndteres i appletten"));
}

void ProtocolRunner::displayKelvoUnlockedAutomaticallyDialog()
{
    showInfo(tr("Information"),
             tr("Kelvo er blevet genåbnet automatisk. Kelvo blev sidst spærret, da du tastede forkert adgangskode 5 "
                "gange i træk. Kelvo er nu genåbnet, fordi der er gået mere end 8 timer."));
}

// Static, and it returns the text rather than showing it, so a caller can pass it, or a text of
// its own, to displayNoMoreKeysLeftDialog.
QString ProtocolRunner::noMoreKeysLeftText()
{
    return tr("Du har ikke flere nøgler på dit nøglekort. Du kan ikke fortsætte, før du har aktiveret et nyt "
              "nøglekort. For at aktivere dit nye nøglekort, skal du logge ind på en hjemmeside, hvor du bruger Kelvo, "
              "fx. din bank, %1 eller %2. Når dit nye nøglekort er aktiveret kan du fortsætte ved at klikke OK.")
        .arg(QLatin1String(kTaxAuthorityDomain), QLatin1String(kBusinessPortalDomain));
}

// Shows whatever text it is given under the fixed title.
void ProtocolRunner::displayNoMoreKeysLeftDialog(const QString& text)
{
    showError(tr("Fejl: Ikke flere nøgler på nøglekortet"), text);
}

void ProtocolRunner::displayNoActiveOtpCardDialog()
{
    showError(tr("Fejl"), tr("Der er intet aktivt nøglekort kort tilknyttet dit Kelvo. Du kan derfor ikke benytte "
                             "denne funktionalitet"));
}

// Shown as information, while the unknown-address case below is an error box that points to the
// same service address.
void ProtocolRunner::displayAlmostRunOutOfKeysKnownAddressDialog()
{
    showInfo(tr("Information"), tr("Dit nøglekort er ved at løbe tør for nøgler, og vi sender dig et nyt. Du kan ændre "
                                   "din forsendelsesadresse på %1.")
                                    .arg(QLatin1String(kServiceDomain)));
}

void ProtocolRunner::displayAlmostRunOutOfKeysUnknownAddressDialog()
{
    showError(tr("Fejl"), tr("Dit nøglekort er ved at løbe tør for nøgler. Da vi ikke kender din adresse, kan vi ikke "
                             "sende dig et nyt nøglekort.  Du kan hente et nøglekort i din bank eller på et "
                             "borgerservice- eller skattecenter. Du kan også angive en forsendelsesadresse på %1. Så "
                             "sender vi automatisk et nøglekort til dig, næste gang du logger på.")
                              .arg(QLatin1String(kServiceDomain)));
}
