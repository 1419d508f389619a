#pragma once

#include <QString>

#include <exception>

// Asks the user for a one-time code: the key of a code card, or a key read out by telephone.
// setChallenge comes before each getOTP. getOTP blocks like the other providers' gets and returns the code
// field's text as typed, or throws CancelException. The telephone dialog adds one ending: when its call
// request fails during the wait, getOTP throws that request's exception.
class OtpProvider {
public:
    virtual ~OtpProvider() = default;

    virtual void setChallenge(QString const& cardId, QString const& keyNumber, int keysLeft) = 0;
    virtual QString getOTP() = 0;
    virtual void setError(QString const& message, std::exception const& e) = 0;
    virtual void setUnexpectedError(std::exception const& e) = 0;
    virtual void showDialog() = 0;
    virtual void closeDialog() = 0;
    virtual void showBusy() = 0;
    virtual void hideBusy() = 0;
};
