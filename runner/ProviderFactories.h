#pragma once
// The seams through which the protocol runner gets its sign-in and one-time-code dialogs. Each create makes
// a new dialog that the caller owns and deletes through the provider interface.

#include <QString>

class LongTermProtocol;
class OtpProvider;
class QWidget;
class UserIdAndPasswordAndNewestOnlyProvider;
class UserIdAndPasswordProvider;

class UserIdAndPasswordProviderFactory {
public:
    virtual ~UserIdAndPasswordProviderFactory() = default;
    virtual UserIdAndPasswordProvider* create(QWidget* parent) = 0;
};

class UserIdAndPasswordAndNewestOnlyProviderFactory {
public:
    virtual ~UserIdAndPasswordAndNewestOnlyProviderFactory() = default;
    virtual UserIdAndPasswordAndNewestOnlyProvider* create(QWidget* parent) = 0;
};

class OtpProviderFactory {
public:
    virtual ~OtpProviderFactory() = default;
    // The code-card dialog.
    virtual OtpProvider* create(QWidget* parent) = 0;
    // The telephone-code dialog; its call button asks the server, through protocol, to phone the user.
    virtual OtpProvider* create(const QString& text, LongTermProtocol& protocol, QWidget* parent) = 0;
};
