#pragma once

#include <QString>

class QLabel;
class QLineEdit;

// The user-id and password fields of a sign-in window, the label that shows its errors, and the name a
// screen reader gives the user-id field while no error is shown. Both sign-in windows show and clear their
// errors the same way through it.
struct SignInFields {
    QLineEdit* userId;
    QLineEdit* password;
    QLabel* info;
    QString userIdName;

    // Empties both fields, outlines them in red and shows text in the label; the user-id field takes the focus
    // and speaks spokenError, "Prøv igen." and its name. Emptying runs the window's reset through its
    // text-changed slots, so the error is set after it.
    void showError(QString const& text, QString const& spokenError) const;
    // No outline, no error text, and the field's own name again.
    void reset() const;
};
