#pragma once

#include "runner/ProviderFactories.h"

// The factories of the sign-in windows. Each keeps the widget it was built with (the services pass none);
// the window named as parent in each create below is the one the new window stays above; it does not own it.

// Torvi_Login, hidden, over the window that is active when create is called (the argument is not used).
class UserIdAndPasswordProviderFactoryImpl : public UserIdAndPasswordProviderFactory {
public:
    explicit UserIdAndPasswordProviderFactoryImpl(QWidget* widget = nullptr) : widget_(widget) {}
    UserIdAndPasswordProvider* create(QWidget* parent) override;

private:
    QWidget* widget_;
};

// DialogGetCertificate over parent, already visible.
class UserIdAndPasswordAndNewestOnlyProviderFactoryImpl : public UserIdAndPasswordAndNewestOnlyProviderFactory {
public:
    explicit UserIdAndPasswordAndNewestOnlyProviderFactoryImpl(QWidget* widget = nullptr) : widget_(widget) {}
    UserIdAndPasswordAndNewestOnlyProvider* create(QWidget* parent) override;

private:
    QWidget* widget_;
};

// Torvi_OTP, or Torvi_IVR with the protocol for its call button; hidden, over parent.
class OtpProviderFactoryImpl : public OtpProviderFactory {
public:
    explicit OtpProviderFactoryImpl(QWidget* widget = nullptr) : widget_(widget) {}
    OtpProvider* create(QWidget* parent) override;
    OtpProvider* create(const QString& text, LongTermProtocol& protocol, QWidget* parent) override;

private:
    QWidget* widget_;
};
