/*
 * Shows and clears a sign-in window's error through Torvi_Window's static helpers, acting only on
 * the widgets the struct points to.
 */
#include "signin/SignInFields.h"

#include "signin/Torvi_Window.h"

#include <QLabel>
#include <QLineEdit>

void SignInFields::showError(QString const& text, QString const& spokenError) const
{
    userId->clear();
    password->clear();
    Torvi_Window::addTorviRedLine(userId);
    Torvi_Window::addTorviRedLine(password);
    info->setStyleSheet(Torvi_Window::errorTextStyle());
    info->setText(text);
    // Example: spokenError "X" and userIdName "N" give the name "X Prøv igen. N".
    userId->setAccessibleName(spokenError + QStringLiteral(" Prøv igen. ") + userIdName);
    userId->setFocus(Qt::OtherFocusReason);
}

void SignInFields::reset() const
{
    Torvi_Window::removeTorviRedLine(userId);
    Torvi_Window::removeTorviRedLine(password);
    info->setStyleSheet(QString());
    info->setText(QString());
    userId->setAccessibleName(userIdName);
}
