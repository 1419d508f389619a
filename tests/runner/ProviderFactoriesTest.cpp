// The factories make the real windows: hidden except the download window, kept above the window they are
// given, and owned by their caller alone (no QObject parent that could delete them a second time).
#include "runner/ProviderFactoriesImpl.h"

#include "protocol/LongTermProtocol.h"
#include "signin/OtpProvider.h"
#include "signin/UserIdAndPasswordAndNewestOnlyProvider.h"
#include "signin/UserIdAndPasswordProvider.h"

#include "SigninTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <QWindow>

#include <memory>

namespace {

template <typename Provider>
QWidget* windowOf(Provider* provider)
{
    return dynamic_cast<QWidget*>(provider);
}

TEST(ProviderFactoriesTest, WindowsComeWithoutOwnerHiddenExceptTheDownloadWindow)
{
    signintest::application();
    QWidget main;
    main.show();
    QApplication::setActiveWindow(&main);
    ASSERT_EQ(QApplication::activeWindow(), &main);

    UserIdAndPasswordProviderFactoryImpl loginFactory;
    UserIdAndPasswordAndNewestOnlyProviderFactoryImpl downloadFactory;
    OtpProviderFactoryImpl otpFactory;

    // The sign-in window of an RSA operation stays above the active window, whatever the caller passes.
    const std::unique_ptr<UserIdAndPasswordProvider> login(loginFactory.create(nullptr));
    QWidget* loginWindow = windowOf(login.get());
    ASSERT_NE(loginWindow, nullptr);
    EXPECT_EQ(loginWindow->parent(), nullptr);
    EXPECT_FALSE(loginWindow->isVisible());
    ASSERT_NE(loginWindow->windowHandle(), nullptr);
    EXPECT_EQ(loginWindow->windowHandle()->transientParent(), main.windowHandle());

    const std::unique_ptr<UserIdAndPasswordAndNewestOnlyProvider> download(downloadFactory.create(&main));
    EXPECT_EQ(windowOf(download.get())->parent(), nullptr);
    EXPECT_TRUE(windowOf(download.get())->isVisible());

    const std::unique_ptr<OtpProvider> card(otpFactory.create(nullptr));
    EXPECT_EQ(windowOf(card.get())->parent(), nullptr);
    EXPECT_FALSE(windowOf(card.get())->isVisible());
    EXPECT_STREQ(windowOf(card.get())->metaObject()->className(), "Torvi_OTP");

    LongTermProtocol protocol(nullptr, nullptr, nullptr, {}, {}, {}, {}, {}, {}, {});
    const std::unique_ptr<OtpProvider> phone(otpFactory.create(QStringLiteral("123-456"), protocol, &main));
    EXPECT_EQ(windowOf(phone.get())->parent(), nullptr);
    EXPECT_FALSE(windowOf(phone.get())->isVisible());
    EXPECT_STREQ(windowOf(phone.get())->metaObject()->className(), "Torvi_IVR");
}

} // namespace
