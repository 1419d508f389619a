#pragma once

#include <QString>

class QWidget;

// Shows the runner's error and information boxes. Both calls block in a modal loop until the user closes the
// box, and throw nothing. Arguments: title, text, informative text, detailed text (each left out when empty),
// parent.
class MessageBoxProvider {
public:
    virtual ~MessageBoxProvider() = default;
    virtual void showErrorDialog(const QString& title, const QString& text, const QString& informativeText,
                                 const QString& detailedText, QWidget* parent) = 0;
    virtual void showInfoDialog(const QString& title, const QString& text, const QString& informativeText,
                                const QString& detailedText, QWidget* parent) = 0;
};

// Makes a provider for one box; the caller owns it. Never deleted through this interface.
class MessageBoxProviderFactory {
public:
    virtual MessageBoxProvider* create() = 0;

protected:
    ~MessageBoxProviderFactory() = default;
};
