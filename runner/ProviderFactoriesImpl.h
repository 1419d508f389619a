#pragma once

#include "runner/ProviderFactories.h"

// The factories of the sign-in windows. Each keeps the widget it was built with (the services pass none);
// the window named as parent in each create below is the one the new window stays above; it does not own it.

// A factory interface with the widget its implementation was built with, kept but not used.
template <typename Factory>
class WidgetKeepingFactory : public Factory {
public:
    explicit WidgetKeepingFactory(QWidget* widget = nullptr) : widget_(widget) {}

private:
    QWidget* widget_;
};

// Torvi_Login, hidden, over the window that is active when create is called (the argument is not used).
class UserIdAndPasswordProviderFactoryImpl : public WidgetKeepingFactory<UserIdAndPasswordProviderFactory> {
public:
    using WidgetKeepingFactory::WidgetKeepingFactory;
    UserIdAndPasswordProvider* create(QWidget* parent) override;
};

// DialogGetCertificate over parent, already visible.
class UserIdAndPasswordAndNewestOnlyProviderFactoryImpl
    : public WidgetKeepingFactory<UserIdAndPasswordAndNewestOnlyProviderFactory> {
public:
    using WidgetKeepingFactory::WidgetKeepingFactory;
    UserIdAndPasswordAndNewestOnlyProvider* create(QWidget* parent) override;
};

// Torvi_OTP, or Torvi_IVR with the protocol for its call button; hidden, over parent.
class OtpProviderFactoryImpl : public WidgetKeepingFactory<OtpProviderFactory> {
public:
    using WidgetKeepingFactory::WidgetKeepingFactory;
    OtpProvider* create(QWidget* parent) override;
    OtpProvider* create(const QString& text, LongTermProtocol& protocol, QWidget* parent) override;
};
