// The runner's message boxes: one operation per box, each with its fixed texts. A box takes a fresh provider
// from the factory, shows with no parent window, and returns when the user has closed it.
#include "runner/ProtocolRunner.h"

#include "protocol/ProtocolExceptions.h"
#include "runner/MessageBoxProvider.h"

#include <QUrl>

#include <memory>

namespace {

// The web sites that several texts send the user to.
const char kServiceDomain[] = "www.kelvo.example";
const char kTaxAuthorityDomain[] = "www.skatteportal.example";
const char kBusinessPortalDomain[] = "www.erhvervsportal.example";

// An address from the server becomes a link only when it is a well-formed https address; it is escaped so
// that it cannot change the markup around it. Anything else is not shown.
QString safeLink(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return QString();
    return QLatin1Char('"') + url.toString(QUrl::FullyEncoded).toHtmlEscaped() + QLatin1Char('"');
}

QString linkText(const char* format, const QString& address)
{
    const QString link = safeLink(address);
    return link.isEmpty() ? QString() : ProtocolRunner::tr(format).arg(link);
}

} // namespace

void ProtocolRunner::showError(const QString& title, const QString& text, const QString& informativeText,
                               const QString& detailedText)
{
    const std::unique_ptr<MessageBoxProvider> box(messageBoxProviderFactory->create());
    box->showErrorDialog(title, text, informativeText, detailedText, nullptr);
}

void ProtocolRunner::showInfo(const QString& title, const QString& text, const QString& informativeText,
                              const QString& detailedText)
{
    const std::unique_ptr<MessageBoxProvider> box(messageBoxProviderFactory->create());
    box->showInfoDialog(title, text, informativeText, detailedText, nullptr);
}

void ProtocolRunner::displayErrorSavingCertificateStandardDialog(const std::exception& e)
{
    showError(tr("Fejl under lagring af certifikat"), tr("Ukendt fejl"), QString(), QString::fromUtf8(e.what()));
}

void ProtocolRunner::displayErrorSavingCertificateLocalizedDialog(const LocalizedException& e)
{
    showError(tr("Fejl under lagring af certifikat"), e.localizedMessage);
}

void ProtocolRunner::displayGeneralErrorUnexpectedDialog(const std::exception& e)
{
    showError(tr("Fejl"), tr("Uventet fejl"), QString(), QString::fromUtf8(e.what()));
}

void ProtocolRunner::displayGeneralErrorDialog(const LocalizedException& e)
{
    showError(tr("Fejl"), e.localizedMessage);
}

void ProtocolRunner::displayUpdateRequiredDialog(const SoftwareTooOldException& e)
{
    showError(tr("Opdatering af Kelvo softwaren nødvendig"), tr("Der findes en nyere version af Kelvo softwaren. "),
              linkText(QT_TR_NOOP("Du kan hente en nyere version på <a href=%1>Kelvo's hjemmeside</a>."), e.updateUrl));
}

void ProtocolRunner::displayNewVersionAvailableDialog(const QString& url)
{
    showInfo(tr("Opdatering tilgængelig"), tr("Der er en nyere version af Kelvo softwaren tilgængelig."),
             linkText(QT_TR_NOOP("Du kan hente den på <a href=%1>Kelvo's hjemmeside</a>."), url));
}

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
    showError(tr("Fejl"),
              tr("Du anvender en midlertidig adgangskode og kan derfor ikke fortsætte. Du skal logge ind på en "
                 "hjemmeside, hvor du bruger Kelvo, fx din netbank, %1, eller %2. Når du har brugt den midlertidige "
                 "adgangskode der, kan du vende tilbage og logge på igen med dit bruger-id og din nye adgangskode.")
                  .arg(QLatin1String(kTaxAuthorityDomain), QLatin1String(kBusinessPortalDomain)));
}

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

QString ProtocolRunner::noMoreKeysLeftText()
{
    return tr("Du har ikke flere nøgler på dit nøglekort. Du kan ikke fortsætte, før du har aktiveret et nyt "
              "nøglekort. For at aktivere dit nye nøglekort, skal du logge ind på en hjemmeside, hvor du bruger Kelvo, "
              "fx. din bank, %1 eller %2. Når dit nye nøglekort er aktiveret kan du fortsætte ved at klikke OK.")
        .arg(QLatin1String(kTaxAuthorityDomain), QLatin1String(kBusinessPortalDomain));
}

void ProtocolRunner::displayNoMoreKeysLeftDialog(const QString& text)
{
    showError(tr("Fejl: Ikke flere nøgler på nøglekortet"), text);
}

void ProtocolRunner::displayNoActiveOtpCardDialog()
{
    showError(tr("Fejl"), tr("Der er intet aktivt nøglekort kort tilknyttet dit Kelvo. Du kan derfor ikke benytte "
                             "denne funktionalitet"));
}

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
