#include "signin/DanishTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

DanishTranslations::DanishTranslations()
{
    (void)catalogue_.load(QStringLiteral("lang_da.qm"), QStringLiteral(":/translations"), QString(), QString());
    QCoreApplication::installTranslator(&catalogue_);
    // Installed last, so it is asked first: the catalogue's one message of Qt's own ("&Paste", which it keeps
    // as it is) then reads as Qt's Danish, like the rest of the line edit's menu.
    (void)qtTexts_.load(QLocale(QLocale::Danish, QLocale::Denmark), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    QCoreApplication::installTranslator(&qtTexts_);
}

DanishTranslations::~DanishTranslations()
{
    QCoreApplication::removeTranslator(&qtTexts_);
    QCoreApplication::removeTranslator(&catalogue_);
}
