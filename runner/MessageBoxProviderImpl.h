#pragma once

#include "runner/MessageBoxProvider.h"

#include <QMessageBox>

// One QMessageBox per call, with the house icon, a single "OK" button and a width of at least the title's
// plus 150 pixels. The main text is always plain text (it may carry a server's words); the informative text
// is always rich text: the runner's own, which may hold a link and escapes what the server sent.
class MessageBoxProviderImpl : public MessageBoxProvider {
public:
    void showErrorDialog(const QString& title, const QString& text, const QString& informativeText,
                         const QString& detailedText, QWidget* parent) override;
    void showInfoDialog(const QString& title, const QString& text, const QString& informativeText,
                        const QString& detailedText, QWidget* parent) override;

    // Builds the box that the two calls run; for tests that look at it without running it.
    static void prepare(QMessageBox& box, QMessageBox::Icon icon, const QString& title, const QString& text,
                        const QString& informativeText, const QString& detailedText, const QString& accessibleName);
};

class MessageBoxProviderFactoryImpl : public MessageBoxProviderFactory {
public:
    MessageBoxProvider* create() override;
};
