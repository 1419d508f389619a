// The protocol runner over the real long-term protocol against the test signature server, with scripted
// dialogs and recording message boxes in place of the windows.
#include "RunnerTestSupport.h"
#include "ScriptedProviders.h"
#include "SigninTestSupport.h"

#include "certificates/CertificateHandler.h"
#include "config/fileconfiguration.h"
#include "crypto/generator/SecureRandomNumberGenerator.h"
#include "protocol/ByteArraySender.h"
#include "protocol/LongTermProtocolFactory.h"
#include "protocol/PcFingerprintProvider.h"
#include "protocol/ProtocolExceptions.h"
#include "protocol/QtSender.h"
#include "protocol/SoftwareFingerprintProvider.h"
#include "protocol/VersionProvider.h"
#include "runner/ProtocolRunner.h"
#include "runner/SecurityAdviceHandler.h"

#include "protocol/TestServer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <map>

namespace {

using namespace runnertest;
using scripted::CodeAnswer;
using scripted::SignIn;

class RunnerTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Checked at the end of every test. The recorded events and boxes are printed only on
        // failure, to show the flow that led there.
        expectNoDialogUsedWhileBusy();
        if (HasFailure()) {
            for (const std::string& event : script.events)
                std::printf("  event %s\n", event.c_str());
            for (const scripted::Box& box : script.boxes)
                std::printf("  box %s | %s | %s | %s\n", qPrintable(box.title), qPrintable(box.text),
                            qPrintable(box.informativeText), qPrintable(box.detailedText));
        }
    }

    void SetUp() override
    {
        // Same setup as the real-window tests: the application, the server's settings, then a
        // clean per-user directory.
        signintest::application();
        server.installConfiguration();
        server.acceptThisProgram();
        QDir(QDir::homePath() + QStringLiteral("/.kelvo")).removeRecursively();
    }

    // The runner, its requests carrying the knobs (one knob, which may hold slashes, or several separated
    // by blanks); a tag keeps the handshakes of tests apart.
    ProtocolRunner& runner(const QString& knobs = QString(), bool withUserInterface = true)
    {
        // Incrementing `runs` gives every runner's requests their own tag.
        const QString address = addressWithKnobs(knobs, ++runs);
        // Settings are read when the configuration is made, so it is made after they are in place.
        configuration = std::make_unique<FileConfiguration>();
        qtSender = std::make_unique<QtSender>(address, server.trustedRoots());
        sender = std::make_unique<RecordingSender>(*qtSender);
        protocols = std::make_unique<LongTermProtocolFactoryImpl>(sender.get(), &random, &pcFingerprint,
                                                                  &softwareFingerprint, configuration.get());
        store.reset(CertificateHandler::Instance(configuration.get()));
        // A test may run several flows, one per runner: each one's dialogs are checked before the next.
        expectNoDialogUsedWhileBusy();
        // A fresh script per flow, so every recorded field starts over.
        script = scripted::Script();
        // Without a user interface, all four dialog factories and the advice factory are null; the
        // runner must then fail before sending anything.
        if (withUserInterface) {
            protocolRunner = std::make_unique<ProtocolRunner>(protocols.get(), &login, &download, &otp, &boxes,
                                                              store.get(), &version, &advice);
        } else {
            protocolRunner = std::make_unique<ProtocolRunner>(protocols.get(), nullptr, nullptr, nullptr, nullptr,
                                                              store.get(), &version, nullptr);
        }
        return *protocolRunner;
    }

    // The runner pairs every busy state with its end before the dialog is asked or told anything, on every
    // path, the error paths included.
    void expectNoDialogUsedWhileBusy() const
    {
        // `whileBusy` holds what a dialog was asked or told between its busy and idle states, and
        // each entry is a failure of its own.
        for (const std::string& event : script.whileBusy)
            ADD_FAILURE() << "while the dialog was busy: " << event;
    }

    KeyInfo annaKey(int index = 0) const
    {
        // `index` picks which of the user's certificates identifies the key; 0 is the first.
        return {TestServer::certificateId(anna, index), QStringLiteral("anna")};
    }

    // Anna signs in with her password and her card's code, and the operation gives her signature.
    void annaSignsWith(const char* knobs)
    {
        // Makes a fresh runner with the knobs, scripts one sign-in and one card code, and expects
        // the raw result the server computes with the user's private key.
        ProtocolRunner& r = runner(QString::fromLatin1(knobs));
        script.signIns = {{QStringLiteral("anna"), annaPassword}};
        script.codes = {codeFromCard(anna)};
        EXPECT_EQ(r.performRsa(annaKey(), TestServer::rsaInput()), expectedSignature(anna));
    }

    // The scripted user's answer: the code that the card has for the challenge shown.
    static CodeAnswer codeFromCard(const QJsonObject& user)
    {
        // The user is captured by value so the answer can outlive the caller; the code is computed
        // for whatever challenge the dialog shows.
        return [user](const QString& challenge) -> std::optional<QString> { return TestServer::code(user, challenge); };
    }

    static CodeAnswer typed(const QString& code)
    {
        // Ignores the challenge and always gives the same code; used for wrong codes and for the
        // code read out by phone.
        return [code](const QString&) -> std::optional<QString> { return code; };
    }

    ByteArray expectedSignature(const QJsonObject& user) const
    {
        return server.rawPrivate(user, TestServer::rsaInput());
    }

    const TestServer& server = TestServer::shared();
    const QJsonObject anna = server.user(QStringLiteral("anna"));
    const QJsonObject bo = server.user(QStringLiteral("bo"));
    const QString annaPassword = anna[QStringLiteral("password")].toString();

    std::unique_ptr<FileConfiguration> configuration;
    SecureRandomNumberGenerator random;
    PcFingerprintProvider pcFingerprint;
    SoftwareFingerprintProviderImpl softwareFingerprint;
    HardcodedVersionProvider version{QStringLiteral("pkcs11-linux32-1.3.1")};
    SecurityAdviceHandlerFactory advice;
    scripted::Script script;
    scripted::LoginFactory login{script};
    scripted::DownloadFactory download{script};
    scripted::OtpFactory otp{script};
    scripted::BoxFactory boxes{script};
    std::unique_ptr<QtSender> qtSender;
    std::unique_ptr<RecordingSender> sender;
    std::unique_ptr<LongTermProtocolFactoryImpl> protocols;
    std::unique_ptr<CertificateHandler> store;
    std::unique_ptr<ProtocolRunner> protocolRunner;
    int runs = 0;
};

using Events = std::vector<std::string>;

TEST_F(RunnerTest, RsaOperationWithTheCodeCardReturnsTheRawResult)
{
    ProtocolRunner& r = runner();
    script.signIns = {{QStringLiteral("anna"), annaPassword}};
    script.codes = {codeFromCard(anna)};
    EXPECT_EQ(r.performRsa(annaKey(), TestServer::rsaInput()), expectedSignature(anna));
    // The code dialog gets the same challenge twice, once before it is shown and once before
    // `get`, and each dialog closes after its idle state.
    EXPECT_EQ(script.events, (Events{"login.show", "login.get", "login.busy", "login.idle", "login.close",
                                     "otp.challenge:123-456-789/0042/4", "otp.show", "otp.challenge:123-456-789/0042/4",
                                     "otp.get", "otp.busy", "otp.idle", "otp.close"}));
    EXPECT_TRUE(script.boxes.empty());
    // Three requests: the handshake, the password stage and the code stage.
    EXPECT_EQ(sender->paths, (std::vector<std::string>{"auth2", "auth2stage3", "auth2stage5"}));
    // Every dialog created must also have been destroyed.
    EXPECT_EQ(script.dialogsAlive, 0);
}

TEST_F(RunnerTest, TelephoneCodeDialogGetsTheCardIdAndTheCodeReadOut)
{
    ProtocolRunner& r = runner();
    script.signIns = {{QStringLiteral("bo"), bo[QStringLiteral("password")].toString()}};
    script.codes = {typed(bo[QStringLiteral("phoneCode")].toString())};
    const KeyInfo key{TestServer::certificateId(bo), QStringLiteral("bo")};
    EXPECT_EQ(r.performRsa(key, TestServer::rsaInput()), expectedSignature(bo));
    // The telephone dialog's text must be the value the server holds for this user, and that
    // dialog closes once.
    EXPECT_EQ(script.ivrText, QStringLiteral("987-654-321"));
    EXPECT_EQ(script.eventsStartingWith("ivr.close").size(), 1u);
}

TEST_F(RunnerTest, WrongPasswordAndWrongCodeAreShownInTheOpenDialogsUntilTheRightOnesCome)
{
    ProtocolRunner& r = runner();
    // The first password is wrong and the first code is six zeros; each failure is shown in the
    // dialog still open, and the second entry of each succeeds.
    script.signIns = {{QStringLiteral("anna"), QStringLiteral("Forkert9")}, {QStringLiteral("anna"), annaPassword}};
    script.codes = {typed(QStringLiteral("000000")), codeFromCard(anna)};
    EXPECT_EQ(r.performRsa(annaKey(), TestServer::rsaInput()), expectedSignature(anna));

    const Events loginErrors = script.eventsStartingWith("login.error:");
    ASSERT_EQ(loginErrors.size(), 1u);
    // Despite two attempts, the sign-in dialog is shown once and closed once.
    EXPECT_EQ(script.eventsStartingWith("login.show").size(), 1u) << "one dialog for every attempt";
    EXPECT_EQ(script.eventsStartingWith("login.close").size(), 1u);
    EXPECT_EQ(script.eventsStartingWith("otp.error:"), (Events{"otp.error:Fejl i nøgle."}));
    // The wrong code brings the server's next challenge, shown before the second get.
    EXPECT_EQ(script.eventsStartingWith("otp.challenge:"),
              (Events{"otp.challenge:123-456-789/0042/4", "otp.challenge:123-456-789/0042/4",
                      "otp.challenge:123-456-789/0043/3"}));
    // Each failed attempt repeats its stage, so the password stage and the code stage are each
    // sent twice.
    EXPECT_EQ(sender->paths, (std::vector<std::string>{"auth2", "auth2stage3", "auth2stage3", "auth2stage5", "auth2stage5"}));
}

// The password stage takes the password as typed; the code stage takes its UTF-8 bytes read as Latin-1, as
// the server expects.
TEST_F(RunnerTest, PasswordBeyondAsciiReachesBothStagesAsTheServerExpects)
{
    const QJsonObject cecilie = server.user(QStringLiteral("cecilie"));
    ProtocolRunner& r = runner();
    script.signIns = {{QStringLiteral("cecilie"), cecilie[QStringLiteral("password")].toString()}};
    script.codes = {codeFromCard(cecilie)};
    const KeyInfo key{TestServer::certificateId(cecilie), QStringLiteral("cecilie")};
    EXPECT_EQ(r.performRsa(key, TestServer::rsaInput()), expectedSignature(cecilie));
    // No code error means the code stage accepted the code as it was sent.
    EXPECT_TRUE(script.eventsStartingWith("otp.error").empty());
}

TEST_F(RunnerTest, SixDigitPasswordIsRefusedAsAPinBeforeThePasswordStage)
{
    // A bare six-digit value and one with blanks around it are both refused, so the blanks do not
    // get past the check.
    for (const QString& pin : {QStringLiteral("135790"), QStringLiteral(" 123456 ")}) {
        SCOPED_TRACE(pin.toStdString());
        // Each value is tried on both operations, each on a fresh runner.
        for (bool rsa : {true, false}) {
            ProtocolRunner& r = runner();
            script.signIns = {{QStringLiteral("anna"), pin}};
            if (rsa) {
                EXPECT_THROW(r.performRsa(annaKey(), TestServer::rsaInput()), CancelException);
            } else {
                EXPECT_THROW(r.downloadCertificates(), CancelException);
            }
            const std::string dialog = rsa ? "login" : "download";
            // The error box comes while the dialog is still open, the dialog closes after it, and
            // there is no busy state, because nothing is sent past the handshake.
            EXPECT_EQ(script.events, (Events{dialog + ".show", dialog + ".get", "box.error:Fejl", dialog + ".close"}));
            ASSERT_EQ(script.boxes.size(), 1u);
            EXPECT_TRUE(script.boxes[0].text.startsWith(QStringLiteral("Du anvender en midlertidig adgangskode")));
            // Only the handshake is sent; the password stage never starts.
            EXPECT_EQ(sender->paths, (std::vector<std::string>{"auth2"}));
        }
    }
}

// One row of the verdict table: a name for the trace, the server knobs that provoke the verdict,
// the boxes expected and the event prefixes expected.
struct VerdictCase {
    const char* name;
    const char* knobs;
    // The boxes in order: 'E' or 'I', the title, and a piece of the text.
    std::vector<std::tuple<char, QString, QString>> boxes;
    // Events that must be there (each once), e.g. a text shown in a dialog.
    Events events;
};

// Each verdict of the RSA operation gives its box (or its text in the dialog) and then ends as a cancel: the
// scripted user cancels as soon as a dialog asks again.
TEST_F(RunnerTest, EveryVerdictOfTheRsaOperationGivesItsBoxThenACancel)
{
    const QString fejl = QStringLiteral("Fejl");
    // Each knob names a request path or an answer field and a value the test server acts on. Rows
    // with no box expect the verdict in the open dialog's events instead.
    const VerdictCase cases[] = {
        {"software too old", "abandon.auth2=SRV001,22,https://www.kelvo.example/ny",
         {{'E', QStringLiteral("Opdatering af Kelvo softwaren nødvendig"), QStringLiteral("Der findes en nyere version")}}, {}},
        {"handshake refused", "abandon.auth2=SRV002", {{'E', fejl, QString()}}, {}},
        {"handshake answer broken", "fault.auth2=missing", {{'E', fejl, QStringLiteral("Uventet fejl")}}, {}},
        {"first-time activation", "set.activationFlow=1", {{'E', fejl, QStringLiteral("ikke aktiveret")}}, {"login.close"}},
        {"password locked", "set.activationFlow=2", {{'E', fejl, QStringLiteral("er spærret")}}, {"login.close"}},
        {"reactivation", "set.activationFlow=3", {{'E', fejl, QStringLiteral("genaktivering")}}, {"login.close"}},
        {"unlocked automatically", "set.activationFlow=4",
         {{'I', QStringLiteral("Information"), QStringLiteral("genåbnet automatisk")}}, {"login.close"}},
        {"unknown activation flow", "set.activationFlow=7", {{'E', fejl, QStringLiteral("ikke aktiveret")}}, {"login.close"}},
        {"several cards pending", "set.moreThanOneOtpCardPending=true",
         {{'E', QStringLiteral("Fejl: Ikke flere nøgler på nøglekortet"), QStringLiteral("Du har ikke flere nøgler")}},
         {"login.close"}},
        {"no active card", "set.noActiveOtpCard=true", {{'E', fejl, QStringLiteral("intet aktivt nøglekort kort")}}, {"login.close"}},
        {"card type 0", "set.otpCardType=0", {}, {"login.close"}},
        {"card type 3", "set.otpCardType=3", {}, {"login.close"}},
        {"password stage fails in transport", "fault.auth2stage3=http500", {}, {"login.error:", "login.close"}},
        {"password stage answer broken", "fault.auth2stage3=missing", {}, {"login.unexpected", "login.close"}},
        {"code stage verdict", "abandon.auth2stage5=AUTH006", {}, {"otp.error:", "otp.close"}},
        {"code stage answer broken", "fault.auth2stage5=missing", {}, {"otp.unexpected", "otp.close"}},
    };
    for (const VerdictCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh runner per row; `runner()` also checks the previous row's busy events.
        ProtocolRunner& r = runner(QString::fromLatin1(c.knobs));
        script.signIns = {{QStringLiteral("anna"), annaPassword}};
        script.codes = {codeFromCard(anna)};
        EXPECT_THROW(r.performRsa(annaKey(), TestServer::rsaInput()), CancelException);
        // `ASSERT_EQ` in the test body ends the whole test, so a count mismatch skips all later
        // rows.
        ASSERT_EQ(script.boxes.size(), c.boxes.size());
        for (std::size_t i = 0; i < c.boxes.size(); ++i) {
            const auto& [kind, title, text] = c.boxes[i];
            EXPECT_EQ(script.boxes[i].error, kind == 'E');
            EXPECT_EQ(script.boxes[i].title, title);
            // `contains` is a substring match, and an empty piece matches any text.
            EXPECT_TRUE(script.boxes[i].text.contains(text)) << script.boxes[i].text.toStdString();
        }
        for (const std::string& event : c.events)
            EXPECT_EQ(script.eventsStartingWith(event).size(), 1u) << event;
        // A box about the account comes after the sign-in dialog has closed.
        if (!c.events.empty() && c.events.back() == "login.close" && !script.boxes.empty()) {
            // `rfind` from position 0 is true only if the last event starts with `box.`.
            EXPECT_EQ(script.events.back().rfind("box.", 0), 0u);
        }
        EXPECT_EQ(script.dialogsAlive, 0);
    }
}

// Only a valid https address becomes a link; any other is still told, as escaped plain text.
TEST_F(RunnerTest, UpdateAddressIsALinkOnlyWhenItIsHttpsAndIsToldEitherWay)
{
    struct Case {
        const char* knobs;
        QString informative;
    } const cases[] = {
        {"abandon.auth2=SRV001,22,https://www.kelvo.example/ny?a=1&b=2",
         QStringLiteral("Du kan hente en nyere version på <a href=\"https://www.kelvo.example/ny?a=1&amp;b=2\">Kelvo's "
                        "hjemmeside</a>.")},
        {"abandon.auth2=SRV001,22,javascript:alert(1)", QStringLiteral("Du kan hente en nyere version på javascript:alert(1).")},
        {"abandon.auth2=SRV001,22,http://www.kelvo.example/ny?a=1&b=2",
         QStringLiteral("Du kan hente en nyere version på http://www.kelvo.example/ny?a=1&amp;b=2.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.knobs);
        ProtocolRunner& r = runner(QString::fromLatin1(c.knobs));
        // The update verdict ends a download as a cancel too, with exactly one box.
        EXPECT_THROW(r.downloadCertificates(), CancelException);
        ASSERT_EQ(script.boxes.size(), 1u);
        EXPECT_EQ(script.boxes[0].title, QStringLiteral("Opdatering af Kelvo softwaren nødvendig"));
        // The `&` of the query becomes `&amp;` both inside the link and in the plain form.
        EXPECT_EQ(script.boxes[0].informativeText, c.informative);
    }
}

TEST_F(RunnerTest, NewerVersionIsAnnouncedAndTheOperationGoesOn)
{
    struct Case {
        const char* knobs;
        QString informative;
    } const cases[] = {
        {"newversion=https://www.kelvo.example/hent",
         QStringLiteral("Du kan hente den på <a href=\"https://www.kelvo.example/hent\">Kelvo's hjemmeside</a>.")},
        {"newversion=http://www.kelvo.example/hent", QStringLiteral("Du kan hente den på http://www.kelvo.example/hent.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.knobs);
        // An announcement does not stop the flow: the full sign-in completes, and its box is the
        // first event, before any dialog.
        annaSignsWith(c.knobs);
        ASSERT_EQ(script.boxes.size(), 1u);
        EXPECT_FALSE(script.boxes[0].error);
        EXPECT_EQ(script.boxes[0].title, QStringLiteral("Opdatering tilgængelig"));
        EXPECT_EQ(script.boxes[0].informativeText, c.informative);
        EXPECT_EQ(script.events.front(), "box.info:Opdatering tilgængelig");
    }
}

TEST_F(RunnerTest, RunningLowOnCodesIsToldAfterTheCodeDialogAndTheResultStillComes)
{
    struct Case {
        const char* knobs;
        bool error;
        QString title;
    } const cases[] = {
        {"set.runningLowOnOtp=true", false, QStringLiteral("Information")},
        {"set.runningLowOnOtp=false", true, QStringLiteral("Fejl")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.knobs);
        annaSignsWith(c.knobs);
        ASSERT_EQ(script.boxes.size(), 1u);
        EXPECT_EQ(script.boxes[0].error, c.error);
        EXPECT_EQ(script.boxes[0].title, c.title);
        // The box comes last, right after the code dialog closes. A true flag gives an information
        // box; false gives an error box titled `Fejl`.
        EXPECT_EQ(script.events.back(), (c.error ? "box.error:" : "box.info:") + c.title.toStdString());
        EXPECT_EQ(script.events[script.events.size() - 2], "otp.close");
    }
}

TEST_F(RunnerTest, WithoutDialogFactoriesNothingIsSentAndTheFailureIsNoCancel)
{
    // `false` makes a runner with no dialog factories and no advice factory.
    ProtocolRunner& r = runner(QString(), false);
    for (bool rsa : {true, false}) {
        try {
            if (rsa)
                r.performRsa(annaKey(), TestServer::rsaInput());
            else
                r.downloadCertificates();
            // Reached only when the operation returned without throwing.
            ADD_FAILURE() << "no exception";
        } catch (const CancelException&) {
            ADD_FAILURE() << "a cancel";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("no user interface"), std::string::npos) << e.what();
        }
    }
    // Checked after both operations: neither sent any request.
    EXPECT_TRUE(sender->paths.empty());
}

// Expected file names relative to the store, in the form of the keys of `storedFiles()`.
class DownloadTest : public RunnerTest {
protected:
    // The certificate's id from the server's user record, between `user_certificates/_` and
    // `.cer`.
    std::string userFile(int index) const
    {
        // The store writes the user name empty.
        return "user_certificates/_" +
               anna[QStringLiteral("certificates")][index][QStringLiteral("id")].toString().toStdString() + ".cer";
    }
    // The counter file is the id followed by `-sac.bin`.
    std::string counterFile(int index) const
    {
        return "user_certificates/" +
               anna[QStringLiteral("certificates")][index][QStringLiteral("id")].toString().toStdString() + "-sac.bin";
    }
    ByteArray userDer(int index) const
    {
        return readBytes(server.file(anna[QStringLiteral("certificates")][index][QStringLiteral("der")].toString()));
    }
    // CA certificates are stored under the SHA-256 hex of their DER bytes.
    std::map<std::string, ByteArray> caFiles() const
    {
        const ByteArray root = readBytes(server.file(QStringLiteral("root.der")));
        const ByteArray intermediate = readBytes(server.file(QStringLiteral("intermediate.der")));
        return {{"root_certificates/" + sha256Hex(root) + ".cer", root},
                {"intermediate_certificates/" + sha256Hex(intermediate) + ".cer", intermediate}};
    }
};

TEST_F(DownloadTest, NewestOnlyInstallsTheFirstChainWithItsCounter)
{
    ProtocolRunner& r = runner();
    // The third field asks for the newest certificate only.
    script.signIns = {{QStringLiteral("anna"), annaPassword, true}};
    r.downloadCertificates();
    std::map<std::string, ByteArray> expected = caFiles();
    expected[userFile(0)] = userDer(0);
    // A fresh counter is a single zero byte.
    expected[counterFile(0)] = ByteArray(1, 0);
    EXPECT_EQ(storedFiles(), expected);
    // The outcome box comes before the download dialog closes.
    EXPECT_EQ(script.events, (Events{"download.show", "download.get", "download.busy", "download.idle",
                                     "box.info:Nyeste certifikat installeret", "download.close"}));
}

TEST_F(DownloadTest, AllChainsAreInstalledEachWithItsCounter)
{
    ProtocolRunner& r = runner();
    script.signIns = {{QStringLiteral("anna"), annaPassword, false}};
    // A counter left from before starts over.
    QDir().mkpath(QDir::homePath() + QStringLiteral("/.kelvo/user_certificates"));
    {
        // The block ends this handler's life, after it has written 4, before the download runs;
        // the download must reset the counter to a single zero byte.
        SecurityAdviceHandler old(annaKey(1).certificateHash);
        old.setSecurityAdviceCounter(4);
    }
    r.downloadCertificates();
    std::map<std::string, ByteArray> expected = caFiles();
    for (int i : {0, 1}) {
        expected[userFile(i)] = userDer(i);
        expected[counterFile(i)] = ByteArray(1, 0);
    }
    EXPECT_EQ(storedFiles(), expected);
    EXPECT_EQ(script.boxTitles(), (std::vector<QString>{QStringLiteral("Alle certifikater installeret")}));
}

TEST_F(DownloadTest, ChainWhoseSignaturesDoNotVerifySavesNothing)
{
    // The chain's signatures do not verify: nothing is stored, an error box with details is shown,
    // and the download returns normally rather than as a cancel.
    ProtocolRunner& r = runner(QStringLiteral("fault.auth2stage3=brokenchain"));
    script.signIns = {{QStringLiteral("anna"), annaPassword, false}};
    r.downloadCertificates();
    EXPECT_TRUE(storedFiles().empty());
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes[0].title, QStringLiteral("Fejl under lagring af certifikat"));
    EXPECT_EQ(script.boxes[0].text, QStringLiteral("Ukendt fejl"));
    EXPECT_FALSE(script.boxes[0].detailedText.isEmpty());
    EXPECT_EQ(script.events.back(), "download.close");
}

TEST_F(DownloadTest, FailureAfterTheUserCertificateKeepsItAndItsCounter)
{
    // A file where the root directory should be: the root cannot be saved.
    const QString blocker = QDir::homePath() + QStringLiteral("/blocker");
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    server.installConfiguration(QStringLiteral("RootCertificateDir=%1/root\n").arg(blocker));

    ProtocolRunner& r = runner();
    script.signIns = {{QStringLiteral("anna"), annaPassword, true}};
    r.downloadCertificates();
    QFile::remove(blocker);

    // The user certificate and its counter were saved before the root failed, and they stay.
    const std::map<std::string, ByteArray> expected{{userFile(0), userDer(0)}, {counterFile(0), ByteArray(1, 0)}};
    EXPECT_EQ(storedFiles(), expected);
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_TRUE(script.boxes[0].error);
    EXPECT_EQ(script.boxes[0].title, QStringLiteral("Fejl under lagring af certifikat"));
    EXPECT_EQ(script.boxes[0].text, QStringLiteral("Ukendt fejl"));
    EXPECT_FALSE(script.boxes[0].detailedText.isEmpty());
    EXPECT_EQ(script.events.back(), "download.close");
}

TEST_F(DownloadTest, AnswersWithoutCertificatesOrWithShortChains)
{
    struct Case {
        const char* knobs;
        bool newestOnly;
        QString box;
        // Chains (by index) whose user certificate ends up stored.
        std::vector<int> stored;
    } const cases[] = {
        {"chainsizes=", false, QStringLiteral("Ingen certifikater fundet"), {}},
        {"chainsizes=0,3", false, QStringLiteral("Ingen certifikater fundet"), {}},
        {"chainsizes=0,3", true, QStringLiteral("Ingen certifikater fundet"), {}},
        // A later chain without certificates has nothing to install.
        {"chainsizes=3,0", false, QStringLiteral("Alle certifikater installeret"), {0}},
        // Only a complete path from the user's certificate to a root is installed.
        {"chainsizes=1", false, QStringLiteral("Fejl under lagring af certifikat"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.knobs) + (c.newestOnly ? " newest only" : " all"));
        // The directory is cleared for each case, because `SetUp` runs only once for the whole
        // loop.
        QDir(QDir::homePath() + QStringLiteral("/.kelvo")).removeRecursively();
        ProtocolRunner& r = runner(QString::fromLatin1(c.knobs));
        script.signIns = {{QStringLiteral("anna"), annaPassword, c.newestOnly}};
        r.downloadCertificates();
        EXPECT_EQ(script.boxTitles(), std::vector<QString>{c.box});
        EXPECT_EQ(script.events.back(), "download.close");
        std::map<std::string, ByteArray> expected;
        // CA files are expected only when some user certificate was stored.
        if (!c.stored.empty())
            expected = caFiles();
        for (int i : c.stored) {
            expected[userFile(i)] = userDer(i);
            expected[counterFile(i)] = ByteArray(1, 0);
        }
        EXPECT_EQ(storedFiles(), expected);
    }
}

TEST_F(DownloadTest, WrongPasswordThenCancelEndsAsACancelWithNothingSaved)
{
    ProtocolRunner& r = runner();
    script.signIns = {{QStringLiteral("anna"), QStringLiteral("Forkert9")}};
    // Only one sign-in is scripted: after the wrong password the dialog asks again, finds no entry
    // left, and that ends the download as a cancel.
    EXPECT_THROW(r.downloadCertificates(), CancelException);
    EXPECT_EQ(script.eventsStartingWith("download.error:").size(), 1u);
    EXPECT_EQ(script.events.back(), "download.close");
    EXPECT_TRUE(storedFiles().empty());
}

} // namespace
