#pragma once

#include <QString>

#include <exception>

// Asks the user for a user id and a password (the sign-in of an RSA operation).
// The get blocks in a nested event loop until the user answers; any answer but the accept button throws
// CancelException and leaves the arguments unchanged. The window stays open between gets and keeps its texts;
// only setError and setUnexpectedError clear the fields. Main thread only.
class UserIdAndPasswordProvider {
public:
    virtual ~UserIdAndPasswordProvider() = default;

    // Returns the fields' texts exactly as typed (neither trimmed nor validated).
    virtual void getUserIdAndPassword(QString& userId, QString& password) = 0;
    // Shows message as the dialog's error; the exception is for the caller, never shown.
    virtual void setError(QString const& message, std::exception const& e) = 0;
    // Shows "Der opstod en uventet fejl (%0)" with e.what() in place of %0.
    virtual void setUnexpectedError(std::exception const& e) = 0;
    virtual void showDialog() = 0;
    virtual void closeDialog() = 0;
    virtual void showBusy() = 0;
    virtual void hideBusy() = 0;
};
