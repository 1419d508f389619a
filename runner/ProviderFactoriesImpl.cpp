#include "runner/ProviderFactoriesImpl.h"

#include "signin/DialogGetCertificate.h"
#include "signin/Torvi_IVR.h"
#include "signin/Torvi_Login.h"
#include "signin/Torvi_OTP.h"

#include <QApplication>
#include <QWindow>

namespace {

// The runner owns the windows through shared pointers, so no QObject parent may own them as well: the
// window that would have been the parent only keeps the new window above it.
template <typename Window>
Window* keptAbove(Window* window, QWidget* over)
{
    if (over && over->window()->windowHandle()) {
        window->winId();
        window->windowHandle()->setTransientParent(over->window()->windowHandle());
    }
    return window;
}

} // namespace

UserIdAndPasswordProvider* UserIdAndPasswordProviderFactoryImpl::create(QWidget*)
{
    return keptAbove(new Torvi_Login(nullptr), QApplication::activeWindow());
}

UserIdAndPasswordAndNewestOnlyProvider* UserIdAndPasswordAndNewestOnlyProviderFactoryImpl::create(QWidget* parent)
{
    auto* dialog = keptAbove(new DialogGetCertificate(nullptr), parent);
    dialog->setVisible(true);
    return dialog;
}

OtpProvider* OtpProviderFactoryImpl::create(QWidget* parent)
{
    return keptAbove(new Torvi_OTP(nullptr), parent);
}

OtpProvider* OtpProviderFactoryImpl::create(const QString& text, LongTermProtocol& protocol, QWidget* parent)
{
    return keptAbove(new Torvi_IVR(text, &protocol, nullptr), parent);
}
