#pragma once

#include <QTranslator>

// The windows' Danish texts, installed in the application for as long as the object lives: the application's
// catalogue from the resource bundle, and Qt's own Danish texts from Qt's translations folder (the standard
// buttons' "Ja" and "Nej", the message box's "Vis detaljer..."). Both are loaded for the Danish locale
// whatever the system's locale is. A file that is missing leaves its texts as they are.
// Needs the application object; main thread only.
class DanishTranslations {
public:
    DanishTranslations();
    ~DanishTranslations();
    DanishTranslations(const DanishTranslations&) = delete;
    DanishTranslations& operator=(const DanishTranslations&) = delete;

private:
    QTranslator catalogue_;
    QTranslator qtTexts_;
};
