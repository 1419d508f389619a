// The composition root, in process. Tests that need a process without an application object run in a
// child (gtest's exit tests fork before anything of Qt exists there).
#include "runner/Services.h"

#include "config/configuration.h"
#include "protocol/ProtocolExceptions.h"
#include "protocol/VersionProvider.h"
#include "runner/ProtocolRunner.h"

#include "SigninTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>

#include <cstdlib>

namespace {

void writeSettings(const QByteArray& lines)
{
    const QString dir = QString::fromLocal8Bit(std::getenv("XDG_CONFIG_HOME")) + QStringLiteral("/Borvelantric");
    QDir().mkpath(dir);
    QFile file(dir + QStringLiteral("/Kelvo.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[General]\n" + lines);
}

TEST(ServicesTest, FakeGuiModeIsAValueThatBeginsWithAutoInAnyCase)
{
    const std::pair<const char*, bool> cases[] = {
        {"auto", true}, {"AUTO", true}, {"AuTo", true}, {"automatic login", true},
        {"", false}, {"manual", false}, {"x-auto", false}, {" auto", false}, {"aut", false},
    };
    for (const auto& [value, fake] : cases)
        EXPECT_EQ(Services::isFakeGui(QString::fromLatin1(value)), fake) << '"' << value << '"';
}

// The exit code says what failed, so the parent can report it.
TEST(ServicesTest, FirstServicesMakeTheApplicationWithQtsOwnPluginPathAndTheDanishTexts)
{
    // Without Qt's own catalogue the standard buttons would read in English.
    const QString qtDanish = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_da.qm");
    ASSERT_TRUE(QFile::exists(qtDanish)) << "Qt's Danish translation " << qtDanish.toStdString()
                                         << " is missing; it comes with the Debian package qt6-translations-l10n";
    // The child runs this test alone in a fresh process, whatever the parent made before.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (QCoreApplication::instance())
                std::_Exit(2);
            Services services(QStringLiteral("Kelvo_Konfigurationsprogram"));
            if (!services.qApplication() || services.qApplication() != QCoreApplication::instance())
                std::_Exit(3);
            if (QCoreApplication::libraryPaths() != QStringList{QLibraryInfo::path(QLibraryInfo::PluginsPath)})
                std::_Exit(4);
            if (!QFile::exists(QStringLiteral(":/images/kelvo_icon.png")))
                std::_Exit(5);
            if (!QFile::exists(QStringLiteral(":/translations/lang_da.qm")))
                std::_Exit(7);
            if (services.currentVersion() != QStringLiteral("Kelvo_Konfigurationsprogram-linux32-1.3.1"))
                std::_Exit(6);
            // Qt's own texts read in Danish too, whatever the system's locale.
            if (QCoreApplication::translate("QPlatformTheme", "&Yes") != QStringLiteral("&Ja"))
                std::_Exit(8);
            if (QCoreApplication::translate("QMessageBox", "Show Details...") != QStringLiteral("Vis detaljer..."))
                std::_Exit(9);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ServicesTest, LaterServicesUseTheApplicationThatIsThere)
{
    QApplication& application = signintest::application();
    writeSettings("");
    Services services(QStringLiteral("pkcs11"));
    EXPECT_EQ(services.qApplication(), &application);
    EXPECT_NE(services.protocolRunner(), nullptr);
    EXPECT_NE(services.certHandler(), nullptr);
    EXPECT_NE(services.sender(), nullptr);
    EXPECT_NE(services.randomNumberGenerator(), nullptr);
    EXPECT_NE(services.softwareFingerprintProvider(), nullptr);
    EXPECT_NE(services.longTermProtocolFactory(), nullptr);
    EXPECT_EQ(services.configuration()->fakeGuiConfiguration(), QString());
    EXPECT_EQ(services.versionProvider()->currentVersion(), QStringLiteral("pkcs11-linux32-1.3.1"));
    // No translation is installed into an application that someone else made.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Yes"));
}

TEST(ServicesTest, InFakeGuiModeTheRunnerRefusesBeforeAnyRequest)
{
    QApplication& application = signintest::application();
    // An address nobody answers: a request would fail with a network error, not with the refusal.
    writeSettings("FakeGuiConfiguration=Automatic\nServerUrl=https://127.0.0.1:9/\n");
    Services services(QStringLiteral("pkcs11"));
    (void)application;
    const KeyInfo key{ByteArray(32, 0x11), QStringLiteral("anna")};
    try {
        services.protocolRunner()->performRsa(key, ByteArray(256, 0x01));
        ADD_FAILURE() << "no exception";
    } catch (const CancelException&) {
        ADD_FAILURE() << "a cancel";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("no user interface"), std::string::npos) << e.what();
    }
    EXPECT_THROW(services.protocolRunner()->downloadCertificates(), std::runtime_error);
}

} // namespace
