#pragma once

#include <QString>

#include <exception>

// Asks the user for a user id, a password and whether only the newest certificate is to be installed (the
// certificate download). Same contract as UserIdAndPasswordProvider; the get also returns the check box.
class UserIdAndPasswordAndNewestOnlyProvider {
public:
    virtual ~UserIdAndPasswordAndNewestOnlyProvider() = default;

    virtual void getUserIdAndPasswordAndNewestOnly(QString& userId, QString& password, bool& newestOnly) = 0;
    virtual void setError(QString const& message, std::exception const& e) = 0;
    virtual void setUnexpectedError(std::exception const& e) = 0;
    virtual void showDialog() = 0;
    virtual void closeDialog() = 0;
    virtual void showBusy() = 0;
    virtual void hideBusy() = 0;
};
