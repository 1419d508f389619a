// The runner with the real sign-in windows, message boxes and security advice on the offscreen platform,
// against the test signature server; a robot answers each window as a person would.
#include "DialogRobot.h"
#include "RunnerTestSupport.h"
#include "SigninTestSupport.h"

#include "certificates/CertificateHandler.h"
#include "config/fileconfiguration.h"
#include "crypto/generator/SecureRandomNumberGenerator.h"
#include "protocol/LongTermProtocolFactory.h"
#include "protocol/PcFingerprintProvider.h"
#include "protocol/ProtocolExceptions.h"
#include "protocol/QtSender.h"
#include "protocol/SoftwareFingerprintProvider.h"
#include "protocol/VersionProvider.h"
#include "runner/MessageBoxProviderImpl.h"
#include "runner/ProtocolRunner.h"
#include "runner/ProviderFactoriesImpl.h"
#include "runner/SecurityAdviceHandler.h"

#include "protocol/TestServer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>

namespace {

using namespace runnertest;

class RealDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application and the server's settings come first. Then the per-user directory under
        // the home directory is removed, so certificates and counters from earlier tests do not
        // carry over.
        signintest::application();
        server.installConfiguration();
        server.acceptThisProgram();
        QDir(QDir::homePath() + QStringLiteral("/.kelvo")).removeRecursively();
    }

    // Every queued step must have been played by the end of the test; a leftover step means an
    // awaited window never came.
    void TearDown() override { EXPECT_TRUE(robot.done()) << "the robot still waits for a window"; }

    // Each call builds a fresh configuration, sender, protocol factory, store and runner; the
    // previous objects are destroyed by the `unique_ptr` replacements.
    ProtocolRunner& runner(const QString& knobs = QString())
    {
        configuration = std::make_unique<FileConfiguration>();
        // Incrementing `runs` gives every runner's address its own tag.
        qtSender = std::make_unique<QtSender>(addressWithKnobs(knobs, ++runs), server.trustedRoots());
        sender = std::make_unique<RecordingSender>(*qtSender);
        protocols = std::make_unique<LongTermProtocolFactoryImpl>(sender.get(), &random, &pcFingerprint,
                                                                  &softwareFingerprint, configuration.get());
        // The fixture owns the handler returned by `Instance`, and `reset` deletes the previous
        // one.
        store.reset(CertificateHandler::Instance(configuration.get()));
        // The real window factories are passed, so operations show actual widgets that the robot
        // answers.
        protocolRunner = std::make_unique<ProtocolRunner>(protocols.get(), &loginFactory, &downloadFactory, &otpFactory,
                                                          &boxFactory, store.get(), &version, &advice);
        return *protocolRunner;
    }

    KeyInfo annaKey() const
    {
        return {TestServer::certificateId(anna), QStringLiteral("anna")};
    }

    // The person types the user id and the password and clicks "Log på".
    void signIn(const QString& password, const char* window = "Torvi_Login")
    {
        // The download window names its fields differently from the sign-in window, so the window
        // class picks the field names.
        const bool download = QLatin1String(window) == QLatin1String("DialogGetCertificate");
        // The lambda captures by value because it runs later from the robot's timer, after this
        // function has returned.
        robot.then(QString::fromLatin1(window), [=](QWidget* w) {
            DialogRobot::type(w, download ? "txtUserName" : "tbUser", QStringLiteral("anna"));
            DialogRobot::type(w, download ? "txtPassword" : "tbPassword", password);
            DialogRobot::accept(w);
        });
    }

    // The person looks up the key number on the card and types its code (or a wrong one).
    void enterCode(bool right = true)
    {
        robot.then(QStringLiteral("Torvi_OTP"), [=](QWidget* w) {
            // The challenge and the error label are read before typing, so a test can check what
            // each attempt showed.
            const QString challenge = DialogRobot::text(w, "lbOTPNumberValue");
            challenges << challenge;
            errors << DialogRobot::text(w, "lbError");
            // The right code is computed by the test server from the challenge shown; a wrong
            // attempt types six zeros.
            DialogRobot::type(w, "tbKeyValue", right ? TestServer::code(anna, challenge) : QStringLiteral("000000"));
            DialogRobot::accept(w);
        });
    }

    void readAdvice(bool noMore = false)
    {
        robot.then(QStringLiteral("DialogGoodAdvice"), [=](QWidget* w) {
            advices << DialogRobot::text(w, "adviceLabel");
            if (noMore)
                DialogRobot::tick(w, "showNoMoreAdviceCheckBox");
            // The optional tick of the no-more-advice box comes before OK, so it counts for this
            // advice.
            DialogRobot::click(w, "btnOK");
        });
    }

    QString counterPath() const
    {
        // The counter's file name comes from the configuration and the certificate hash, so
        // `runner()` must have set `configuration` first.
        return configuration->securityAdviceCounterFileName(annaKey().certificateHash);
    }

    const TestServer& server = TestServer::shared();
    const QJsonObject anna = server.user(QStringLiteral("anna"));
    const QString annaPassword = anna[QStringLiteral("password")].toString();
    const ByteArray annaSignature = server.rawPrivate(anna, TestServer::rsaInput());

    std::unique_ptr<FileConfiguration> configuration;
    SecureRandomNumberGenerator random;
    PcFingerprintProvider pcFingerprint;
    SoftwareFingerprintProviderImpl softwareFingerprint;
    HardcodedVersionProvider version{QStringLiteral("pkcs11-linux32-1.3.1")};
    UserIdAndPasswordProviderFactoryImpl loginFactory;
    UserIdAndPasswordAndNewestOnlyProviderFactoryImpl downloadFactory;
    OtpProviderFactoryImpl otpFactory;
    MessageBoxProviderFactoryImpl boxFactory;
    SecurityAdviceHandlerFactory advice;
    std::unique_ptr<QtSender> qtSender;
    std::unique_ptr<RecordingSender> sender;
    std::unique_ptr<LongTermProtocolFactoryImpl> protocols;
    std::unique_ptr<CertificateHandler> store;
    std::unique_ptr<ProtocolRunner> protocolRunner;
    int runs = 0;

    DialogRobot robot;
    QStringList challenges;
    QStringList errors;
    QStringList advices;
};

TEST_F(RealDialogsTest, SecurityAdviceComesOnTheFirstFiveOperationsInItsOrder)
{
    runner();
    // The counter's directory and the advice file are created before the first operation, so
    // advice is due from the start.
    QDir().mkpath(QFileInfo(counterPath()).path());
    SecurityAdviceHandler(annaKey().certificateHash).createSecurityAdviceFile();

    // Only the first five operations queue an advice step; if advice came a sixth time, the robot
    // would dismiss it and fail the test.
    for (int operation = 0; operation < 6; ++operation) {
        SCOPED_TRACE(operation);
        if (operation < 5)
            readAdvice();
        signIn(annaPassword);
        enterCode();
        // Every operation runs on a new runner and configuration, so the advice count must persist
        // on disk between them.
        EXPECT_EQ(runner().performRsa(annaKey(), TestServer::rsaInput()), annaSignature);
        // Each operation must consume all of its steps before the next iteration queues more.
        EXPECT_TRUE(robot.done());
    }
    ASSERT_EQ(advices.size(), 5);
    const char* const beginnings[] = {"Kom godt i gang", "Husk at opdatere", "Lav en kompleks", "Pas på dit Kelvo",
                                      "Misbrug af Kelvo"};
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(advices[i].startsWith(QString::fromUtf8(beginnings[i]))) << advices[i].toStdString();
    // After the fifth advice the counter file is gone.
    EXPECT_FALSE(QFile::exists(counterPath()));
    EXPECT_EQ(robot.seen.count(QStringLiteral("DialogGoodAdvice")), 5);
}

TEST_F(RealDialogsTest, TickingNoMoreAdviceEndsTheAdviceAtOnce)
{
    runner();
    QDir().mkpath(QFileInfo(counterPath()).path());
    SecurityAdviceHandler(annaKey().certificateHash).createSecurityAdviceFile();
    // Ticking no-more on the first advice removes the counter at once, so the second operation
    // shows no advice window.
    readAdvice(true);
    signIn(annaPassword);
    enterCode();
    EXPECT_EQ(runner().performRsa(annaKey(), TestServer::rsaInput()), annaSignature);
    EXPECT_FALSE(QFile::exists(counterPath()));
    signIn(annaPassword);
    enterCode();
    EXPECT_EQ(runner().performRsa(annaKey(), TestServer::rsaInput()), annaSignature);
    // The second operation has no advice window; any extra window would show up in `seen` marked
    // unexpected.
    EXPECT_EQ(robot.seen, (QStringList{"DialogGoodAdvice", "Torvi_Login", "Torvi_OTP", "Torvi_Login", "Torvi_OTP"}));
}

TEST_F(RealDialogsTest, WrongCodeIsShownInTheCodeWindowWithTheNextKey)
{
    // Steps are queued before any runner exists; they wait in the robot until an event loop turns
    // inside `performRsa`.
    signIn(annaPassword);
    enterCode(false);
    enterCode();
    EXPECT_EQ(runner().performRsa(annaKey(), TestServer::rsaInput()), annaSignature);
    // A wrong code moves the server on to the next challenge, and the second code window shows the
    // error from the first attempt.
    EXPECT_EQ(challenges, (QStringList{"0042", "0043"}));
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors[0].isEmpty());
    EXPECT_EQ(errors[1], QStringLiteral("Fejl i nøgle."));
}

// The telephone window's call button asks the server, through the operation's own protocol object, to phone
// the user; the user then types the code read out.
TEST_F(RealDialogsTest, TelephoneCallThenTheCodeReadOut)
{
    const QJsonObject bo = server.user(QStringLiteral("bo"));
    robot.then(QStringLiteral("Torvi_Login"), [&](QWidget* w) {
        DialogRobot::type(w, "tbUser", QStringLiteral("bo"));
        DialogRobot::type(w, "tbPassword", bo[QStringLiteral("password")].toString());
        DialogRobot::accept(w);
    });
    // Two steps for the same window class: the first presses the call button, and the second types
    // the code once the window is enabled again.
    robot.then(QStringLiteral("Torvi_IVR"), [](QWidget* w) { DialogRobot::click(w, "btPhoneMe"); });
    robot.then(QStringLiteral("Torvi_IVR"), [&](QWidget* w) {
        DialogRobot::type(w, "tbKeyValue", bo[QStringLiteral("phoneCode")].toString());
        DialogRobot::accept(w);
    });
    const KeyInfo key{TestServer::certificateId(bo), QStringLiteral("bo")};
    EXPECT_EQ(runner().performRsa(key, TestServer::rsaInput()), server.rawPrivate(bo, TestServer::rsaInput()));
    // The call is a request of its own, between the password stage and the code stage.
    EXPECT_EQ(sender->paths, (std::vector<std::string>{"auth2", "auth2stage3", "TriggerIvr", "auth2stage5"}));
}

TEST_F(RealDialogsTest, PinIsRefusedWithABoxAndTheSignInWindowCloses)
{
    signIn(QStringLiteral("135790"));
    // The refusal box must come while the sign-in window is still visible behind it.
    robot.then(QStringLiteral("QMessageBox"), [](QWidget* box) {
        // The sign-in window stays open behind the box.
        bool loginVisible = false;
        for (QWidget* w : QApplication::topLevelWidgets())
            loginVisible = loginVisible || (w->isVisible() && QLatin1String(w->metaObject()->className()) == QLatin1String("Torvi_Login"));
        EXPECT_TRUE(loginVisible);
        DialogRobot::closeBox(box);
    });
    // Closing the box ends the operation as a cancel.
    EXPECT_THROW(runner().performRsa(annaKey(), TestServer::rsaInput()), CancelException);
    ASSERT_EQ(robot.boxes.size(), 1);
    // Each record is the title, `|`, then the text, so this prefix checks the title and the start
    // of the text together.
    EXPECT_TRUE(robot.boxes[0].startsWith(QStringLiteral("Fejl|Du anvender en midlertidig adgangskode")));
}

TEST_F(RealDialogsTest, CancelInTheSignInWindowEndsTheOperation)
{
    // `cancel` fits `Action` directly, since it takes only the window.
    robot.then(QStringLiteral("Torvi_Login"), DialogRobot::cancel);
    EXPECT_THROW(runner().performRsa(annaKey(), TestServer::rsaInput()), CancelException);
}

TEST_F(RealDialogsTest, DownloadReportsTheOutcomeWhileItsWindowIsStillOpen)
{
    robot.then(QStringLiteral("DialogGetCertificate"), [&](QWidget* w) {
        DialogRobot::type(w, "txtUserName", QStringLiteral("anna"));
        DialogRobot::type(w, "txtPassword", annaPassword);
        // Ticking this box asks for the newest certificate only.
        DialogRobot::tick(w, "cbGetNewestCertOnly");
        DialogRobot::accept(w);
    });
    // The outcome box must come while the download window is still visible.
    robot.then(QStringLiteral("QMessageBox"), [](QWidget* box) {
        bool downloadVisible = false;
        for (QWidget* w : QApplication::topLevelWidgets())
            downloadVisible = downloadVisible ||
                              (w->isVisible() && QLatin1String(w->metaObject()->className()) == QLatin1String("DialogGetCertificate"));
        EXPECT_TRUE(downloadVisible);
        DialogRobot::closeBox(box);
    });
    runner().downloadCertificates();
    EXPECT_EQ(robot.boxes, (QStringList{QStringLiteral("Nyeste certifikat installeret|Det nyeste certifikat blev hentet og installeret korrekt.")}));
    EXPECT_EQ(storedFiles().size(), 4u) << "user certificate, its counter, intermediate and root";
    // Once `downloadCertificates` returns, no top-level widget may remain visible.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible()) << w->metaObject()->className();
}

} // namespace
