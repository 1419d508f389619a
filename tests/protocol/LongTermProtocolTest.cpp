/*
 * Drives LongTermProtocol end to end against the shared TestServer over HTTP. session() builds a
 * fresh QtSender and factory whose URL path carries a per-session tag and knobs. The knobs make
 * the server set reply fields, inject faults or answer with verdicts, and posts() counts requests
 * to one endpoint of that session. Tests walk Handshake, PrepareForRsa, TriggerIvr or ActivateUser
 * where needed, and PerformRsa. They check results against the server's raw private-key operation
 * and the exception caught by thrownBy. They also check sequenceCounter, expected to rise by one
 * for each encrypted message sent or received.
 */
#include "certificates/CertificateHandler.h"
#include "certificates/MultiCertificate.h"
#include "config/fileconfiguration.h"
#include "crypto/generator/SecureRandomNumberGenerator.h"
#include "crypto/hashers/Sha256.h"
#include "protocol/ByteArraySender.h"
#include "protocol/LongTermProtocolFactory.h"
#include "protocol/PasswordHash.h"
#include "protocol/PcFingerprintProvider.h"
#include "protocol/ProtocolExceptions.h"
#include "protocol/QtSender.h"
#include "protocol/SoftwareFingerprintProvider.h"
#include "protocol/UserCertificates.h"

#include "TestServer.h"
#include "support/ReleasedBlock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QUrl>

#include <cstring>
#include <functional>
#include <memory>

namespace {

// What an operation threw: the exception's class and texts.
struct Thrown {
    // A fixed label naming the catch clause that matched, or "none" when the operation returned
    // normally.
    std::string kind;
    std::string what;
    // Filled only for the exception classes that carry a localized message; empty otherwise.
    QString localized;
};

// Handlers are tried in order, so an exception that fits several clauses is reported under the
// first. The named protocol classes come before the std::out_of_range and std::exception
// fallbacks.
Thrown thrownBy(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const WrongOtpException& e) {
        return {"WrongOtpException", e.what(), e.localizedMessage};
    } catch (const SoftwareTooOldException& e) {
        return {"SoftwareTooOldException", e.what(), e.localizedMessage};
    } catch (const LocalizedException& e) {
        return {"LocalizedException", e.what(), e.localizedMessage};
    } catch (const ProtocolException& e) {
        return {"ProtocolException", e.what(), {}};
    } catch (const std::out_of_range& e) {
        return {"out_of_range", e.what(), {}};
    } catch (const std::exception& e) {
        return {"exception", e.what(), {}};
    }
    return {"none", {}, {}};
}

// Fixture around the one shared server; its members are initialised in declaration order, which
// the configured flag relies on.
class LongTermProtocolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testApplication();
        server.acceptThisProgram();
    }

    // The settings are in place before the configuration object reads them.
    static bool installServerConfiguration()
    {
        TestServer::shared().installConfiguration();
        return true;
    }

    // A session through a sender whose address carries the knobs; a tag keeps the handshakes of tests apart.
    LongTermProtocol session(const QString& knobs = QString(), int timeLimit = QtSender::kDefaultTimeLimitMilliseconds)
    {
        // ++sessions gives each session of a test its own tag, so the server keeps their
        // handshakes and post counts apart. The path is the tag, a slash, then the knobs.
        address = server.urlWithKnobs(TestServer::testTag(++sessions) + QLatin1Char('/') + knobs);
        // Each call replaces the previous sender and factory. The factory is given raw pointers to
        // the sender and to the fixture's random source, fingerprint providers and configuration.
        sender = std::make_unique<QtSender>(address, server.trustedRoots(), timeLimit);
        factory = std::make_unique<LongTermProtocolFactoryImpl>(sender.get(), &random, &pcFingerprint,
                                                                &softwareFingerprint, &configuration);
        return factory->getProtocol();
    }

    // POSTs the server received at the endpoint of the latest session.
    int posts(const char* endpoint) const
    {
        // Uses the decoded path of the latest address, so the count belongs to the most recent
        // session() only.
        return server.postCount(QUrl(address).path(QUrl::FullyDecoded) + QLatin1String(endpoint));
    }

    const TestServer& server = TestServer::shared();
    const QJsonObject anna = server.user(QStringLiteral("anna"));
    const QJsonObject bo = server.user(QStringLiteral("bo"));
    const QString annaPassword = anna[QStringLiteral("password")].toString();
    const QString version = QStringLiteral("pkcs11-linux32-1.3.1");

    // Declared before configuration, so installServerConfiguration runs before FileConfiguration
    // is constructed; moving it below would let the configuration be built first.
    const bool configured = installServerConfiguration();
    FileConfiguration configuration;
    SecureRandomNumberGenerator random;
    PcFingerprintProvider pcFingerprint;
    SoftwareFingerprintProviderImpl softwareFingerprint;
    QString address;
    std::unique_ptr<QtSender> sender;
    std::unique_ptr<LongTermProtocolFactoryImpl> factory;
    // Sessions opened so far in this test, used only to make tags.
    int sessions = 0;
};

TEST_F(LongTermProtocolTest, CertificateDownloadGivesChainsThatVerify)
{
    LongTermProtocol protocol = session();
    protocol.Handshake(REQUEST_TYPE_GET_CERTIFICATES, QStringLiteral("Kelvo_Konfigurationsprogram-linux32-1.3.1"));
    EXPECT_FALSE(protocol._sp.isEmpty());
    const UserCertificates certificates = protocol.GetCertificates(QStringLiteral("anna"), annaPassword);
    ASSERT_EQ(certificates.chains().size(), 2u);
    // Two: one encrypted request and one encrypted reply after the unencrypted handshake.
    EXPECT_EQ(protocol.sequenceCounter, 2u);

    testsupport::TempDir dir;
    // Each chain is written out member by member as DER, converted to PEM with the openssl tool,
    // and then each member is verified against the server's root. All members are offered as
    // untrusted intermediates, so their order within the chain does not matter.
    for (std::size_t c = 0; c < certificates.chains().size(); ++c) {
        const auto& chain = certificates.chains()[c].certificates;
        ASSERT_EQ(chain.size(), 3u);
        const ByteArray expectedUser = readBytes(server.file(QStringLiteral("user0-cert%1.der").arg(c)));
        QStringList untrusted;
        bool holdsUser = false;
        for (std::size_t i = 0; i < chain.size(); ++i) {
            const QString path = QString::fromStdString(dir.file("chain" + std::to_string(c) + "-" + std::to_string(i) + ".der"));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(convert(chain[i]));
            file.close();
            // Chain c must contain the server's user certificate file of the same index, so the
            // chains are expected in that order.
            holdsUser = holdsUser || chain[i] == expectedUser;
            QProcess pem;
            pem.start(QStringLiteral("openssl"), {"x509", "-inform", "DER", "-in", path, "-out", path + ".pem"});
            ASSERT_TRUE(pem.waitForFinished()) << "openssl: " << pem.errorString().toStdString();
            untrusted << path + ".pem";
        }
        EXPECT_TRUE(holdsUser) << "chain " << c;
        for (const QString& certificate : untrusted) {
            QProcess verify;
            QStringList arguments{"verify", "-CAfile", server.file(QStringLiteral("root.pem"))};
            for (const QString& other : untrusted)
                arguments << "-untrusted" << other;
            verify.start(QStringLiteral("openssl"), arguments << certificate);
            ASSERT_TRUE(verify.waitForFinished()) << "openssl: " << verify.errorString().toStdString();
            // openssl verify exits with 0 only when it builds a chain to the root; its stderr is
            // shown on failure.
            EXPECT_EQ(verify.exitCode(), 0) << verify.readAllStandardError().toStdString();
        }
    }
}

TEST_F(LongTermProtocolTest, RsaOperationReturnsTheRawPrivateKeyResult)
{
    LongTermProtocol protocol = session();
    protocol.Handshake(REQUEST_TYPE_PERFORM_RSA, version);
    // The handshake is not encrypted, so the counter is still 0.
    EXPECT_EQ(protocol.sequenceCounter, 0u);
    protocol.PrepareForRsa(QStringLiteral("anna"), annaPassword, TestServer::certificateId(anna));
    EXPECT_EQ(protocol.sequenceCounter, 2u);
    // Card type 1 goes with a challenge whose code TestServer::code computes from the user's card.
    EXPECT_EQ(protocol.otpCardType, 1);
    EXPECT_EQ(protocol.otpCardId, anna[QStringLiteral("card")][QStringLiteral("id")].toString());
    EXPECT_EQ(protocol.pid, anna[QStringLiteral("pid")].toString());
    EXPECT_EQ(protocol.kelvoNumber, anna[QStringLiteral("kelvoNumber")].toString());

    const ByteArray data = TestServer::rsaInput();
    const ByteArray result = protocol.PerformRsa(annaPassword, TestServer::code(anna, protocol.otpChallenge), data);
    EXPECT_EQ(result, server.rawPrivate(anna, data));
    // PerformRsa spends two more numbers, one for its request and one for the reply.
    EXPECT_EQ(protocol.sequenceCounter, 4u);
    EXPECT_FALSE(protocol.runningLowOnOtp);
}

TEST_F(LongTermProtocolTest, WrongPasswordThenRight)
{
    LongTermProtocol protocol = session();
    protocol.Handshake(REQUEST_TYPE_PERFORM_RSA, version);
    const Thrown wrong = thrownBy([&] {
        protocol.PrepareForRsa(QStringLiteral("anna"), QStringLiteral("Forkert1"), TestServer::certificateId(anna));
    });
    EXPECT_EQ(wrong.kind, "LocalizedException");
    EXPECT_EQ(wrong.what, "Wrong user name or password");
    EXPECT_EQ(protocol.sequenceCounter, 2u); // the refused reply advanced it, as an encrypted one would

    // The second attempt continues from 2; the counter never restarts within a session.
    protocol.PrepareForRsa(QStringLiteral("anna"), annaPassword, TestServer::certificateId(anna));
    EXPECT_EQ(protocol.sequenceCounter, 4u);
    const ByteArray data = TestServer::rsaInput();
    EXPECT_EQ(protocol.PerformRsa(annaPassword, TestServer::code(anna, protocol.otpChallenge), data),
              server.rawPrivate(anna, data));
    EXPECT_EQ(protocol.sequenceCounter, 6u);
}

TEST_F(LongTermProtocolTest, SecretsAreWipedWhenReplacedAndWhenTheSessionEnds)
{
    // Held in a unique_ptr so reset() ends the session at a chosen point.
    auto protocol = std::make_unique<LongTermProtocol>(session());
    protocol->Handshake(REQUEST_TYPE_PERFORM_RSA, version);
    EXPECT_ANY_THROW(
        protocol->PrepareForRsa(QStringLiteral("anna"), QStringLiteral("Forkert1"), TestServer::certificateId(anna)));
    // Watches the stage-3 key left by the refused password. The next PrepareForRsa replaces it,
    // and the check expects the watched bytes to have been wiped.
    releasedblock::watch(protocol->stage3Key.data(), protocol->stage3Key.size());
    protocol->PrepareForRsa(QStringLiteral("anna"), annaPassword, TestServer::certificateId(anna));
    EXPECT_TRUE(releasedblock::releasedWiped()) << "the stage-3 key of the refused password";

    EXPECT_ANY_THROW(protocol->PerformRsa(annaPassword, QStringLiteral("000000"), TestServer::rsaInput()));
    // The same for the stage-5 key left by the wrong code, which the next PerformRsa replaces.
    releasedblock::watch(protocol->stage5Key.data(), protocol->stage5Key.size());
    protocol->PerformRsa(annaPassword, TestServer::code(anna, protocol->otpChallenge), TestServer::rsaInput());
    EXPECT_TRUE(releasedblock::releasedWiped()) << "the stage-5 key of the wrong code";

    // The current stage-3 key must be wiped when the protocol object is destroyed.
    releasedblock::watch(protocol->stage3Key.data(), protocol->stage3Key.size());
    protocol.reset();
    EXPECT_TRUE(releasedblock::releasedWiped()) << "the stage-3 key at the end of the session";

    // A PasswordHash on its own is checked the same way on destruction.
    auto hash = std::make_unique<PasswordHash>(PasswordHash::FromUserInput(QStringLiteral("anna"), annaPassword));
    releasedblock::watch(hash->hash.data(), hash->hash.size());
    hash.reset();
    EXPECT_TRUE(releasedblock::releasedWiped()) << "the credential hash";
}

TEST_F(LongTermProtocolTest, WrongCodeThenRightWithTheNewChallenge)
{
    // With no knobs the server answers the wrong code with a new M4 and a fresh challenge;
    // wrongotp=retry makes it answer with RETRY 0 instead. Both must surface as WrongOtpException.
    for (const QString& knobs : {QString(), QStringLiteral("wrongotp=retry")}) {
        LongTermProtocol protocol = session(knobs);
        protocol.Handshake(REQUEST_TYPE_PERFORM_RSA, version);
        protocol.PrepareForRsa(QStringLiteral("anna"), annaPassword, TestServer::certificateId(anna));
        const QString firstChallenge = protocol.otpChallenge;
        const Thrown wrong =
            thrownBy([&] { protocol.PerformRsa(annaPassword, QStringLiteral("000000"), TestServer::rsaInput()); });
        EXPECT_EQ(wrong.kind, "WrongOtpException") << knobs.toStdString();
        EXPECT_EQ(wrong.what, "Wrong otp");
        EXPECT_EQ(wrong.localized, QStringLiteral("Fejl i nøgle."));
        EXPECT_EQ(protocol.sequenceCounter, 4u); // M5 2, answer 3
        // A new M4 brings the next challenge; a RETRY 0 leaves the old one.
        EXPECT_EQ(protocol.otpChallenge != firstChallenge, knobs.isEmpty()) << protocol.otpChallenge.toStdString();

        const ByteArray data = TestServer::rsaInput();
        // The retry uses whichever challenge the protocol now holds, and the counter carries on
        // from 4.
        EXPECT_EQ(protocol.PerformRsa(annaPassword, TestServer::code(anna, protocol.otpChallenge), data),
                  server.rawPrivate(anna, data));
        EXPECT_EQ(protocol.sequenceCounter, 6u); // M5 4, M6 5
    }
}

TEST_F(LongTermProtocolTest, EachPcFingerprintChallengeType)
{
    // An enrolment (types 2 and 3) comes before an authenticator alone (type 1) can be checked.
    for (int type : {3, 2, 1, 0, 4}) {
        // Each type gets its own session, with the server told to use that challenge type; the
        // sessions share the server, so the list order matters.
        LongTermProtocol protocol = session(QStringLiteral("set.hwFpChallengeType=%1").arg(type));
        protocol.Handshake(REQUEST_TYPE_PERFORM_RSA, version);
        protocol.PrepareForRsa(QStringLiteral("anna"), annaPassword, TestServer::certificateId(anna));
        EXPECT_EQ(protocol.hwFpChallengeType, type);
        const ByteArray data = TestServer::rsaInput();
        // The EXPECT_EQ sits inside the lambda so a throw from PerformRsa is caught and reported
        // with its class instead of ending the test.
        const Thrown thrown = thrownBy([&] {
            EXPECT_EQ(protocol.PerformRsa(annaPassword, TestServer::code(anna, protocol.otpChallenge), data),
                      server.rawPrivate(anna, data));
        });
        EXPECT_EQ(thrown.kind, "none") << "type " << type << ": " << thrown.what;
    }
}

TEST_F(LongTermProtocolTest, TelephoneCallWithEachStatus)
{
    struct Case {
        const char* knobs;
        std::string kind;
        std::string what;
    };
    // Each case sets the IVR status or a fault at the TriggerIvr endpoint. Kind "none" with empty
    // text means the call must return normally.
    const Case cases[] = {
        {"ivr=1", "none", ""},
        {"ivr=2", "LocalizedException", "Could not connect to IVR vendor"},
        {"ivr=-1", "ProtocolException", "Fejl i forbindelsen til IVR-udbyderen."},
        {"ivr=7", "ProtocolException", "Der er sket en uventet fejl ( 7 ) i forbindelse til IVR-udbyderen."},
        {"fault.TriggerIvr=missing", "out_of_range", "No such tag: 0xA0"},
        {"fault.TriggerIvr=wrongtype", "ProtocolException", "Expected message type 113, got 106"},
        {"abandon.TriggerIvr=SRV004", "LocalizedException", "An unrecoverable error occurred server side"},
    };
    const QString boPassword = bo[QStringLiteral("password")].toString();
    for (const Case& c : cases) {
        LongTermProtocol protocol = session(QLatin1String(c.knobs));
        protocol.Handshake(REQUEST_TYPE_PERFORM_RSA, version);
        protocol.PrepareForRsa(QStringLiteral("bo"), boPassword, TestServer::certificateId(bo));
        // Card type 2 is the telephone-call user. The code for PerformRsa then comes from the
        // user's fixed phoneCode, not from a challenge.
        EXPECT_EQ(protocol.otpCardType, 2);
        const Thrown thrown = thrownBy([&] { protocol.TriggerIvr(); });
        EXPECT_EQ(thrown.kind, c.kind) << c.knobs;
        EXPECT_EQ(thrown.what, c.what) << c.knobs;
        // The request and its answer each spend a number in every case, the failing ones included.
        EXPECT_EQ(protocol.sequenceCounter, 4u); // request 2, answer 3
        if (c.kind == "none") {
            const ByteArray data = TestServer::rsaInput();
            EXPECT_EQ(protocol.PerformRsa(boPassword, bo[QStringLiteral("phoneCode")].toString(), data),
                      server.rawPrivate(bo, data));
            EXPECT_EQ(protocol.sequenceCounter, 6u); // M5 4, M6 5
        }
    }
}

TEST_F(LongTermProtocolTest, ConnectionClosedBeforeTheAnswerIsOneFailedPostAndTheSessionGoesOn)
{
    // The server reads the request (at the encrypted stages its sequence number is spent) and closes the
    // connection without answering, at the first request to one endpoint only. That send is one POST and a
    // network error; repeating the operation goes on with the next sequence number.
    const QString boPassword = bo[QStringLiteral("password")].toString();
    const ByteArray data = TestServer::rsaInput();
    // Each pass closes the connection at one endpoint only; the other stages run normally.
    for (const char* faulty : {"auth2", "auth2stage3", "TriggerIvr", "auth2stage5"}) {
        LongTermProtocol protocol = session(QStringLiteral("fault.%1=close*1").arg(QLatin1String(faulty)));
        // step runs the operation once at the faulty endpoint and expects the network error. It
        // then runs the operation again, expecting success at every endpoint, the faulty one
        // included.
        const auto step = [&](const char* endpoint, const std::function<void()>& operation) {
            if (std::strcmp(endpoint, faulty) == 0) {
                const std::uint32_t counter = protocol.sequenceCounter;
                const Thrown thrown = thrownBy(operation);
                EXPECT_EQ(thrown.kind, "LocalizedException") << faulty << ": " << thrown.what;
                EXPECT_EQ(thrown.what.rfind("Could not post to ", 0), 0u) << faulty << ": " << thrown.what;
                EXPECT_EQ(posts(endpoint), 1) << faulty;
                // Only the envelope of the request took a number; a failed handshake changes nothing.
                EXPECT_EQ(protocol.sequenceCounter, counter + (std::strcmp(faulty, "auth2") == 0 ? 0 : 1)) << faulty;
            }
            const Thrown thrown = thrownBy(operation);
            EXPECT_EQ(thrown.kind, "none") << faulty << " then " << endpoint << ": " << thrown.what;
        };
        step("auth2", [&] { protocol.Handshake(REQUEST_TYPE_PERFORM_RSA, version); });
        step("auth2stage3",
             [&] { protocol.PrepareForRsa(QStringLiteral("bo"), boPassword, TestServer::certificateId(bo)); });
        step("TriggerIvr", [&] { protocol.TriggerIvr(); });
        step("auth2stage5", [&] {
            EXPECT_EQ(protocol.PerformRsa(boPassword, bo[QStringLiteral("phoneCode")].toString(), data),
                      server.rawPrivate(bo, data));
        });
        // M3 0, M4 1, call 2 and 3, M5 4, M6 5, and one more after a failed encrypted stage.
        EXPECT_EQ(protocol.sequenceCounter, std::strcmp(faulty, "auth2") == 0 ? 6u : 7u) << faulty;
        // The faulty endpoint saw two posts, the failed one and the repeat; every other endpoint
        // saw one.
        for (const char* endpoint : {"auth2", "auth2stage3", "TriggerIvr", "auth2stage5"})
            EXPECT_EQ(posts(endpoint), std::strcmp(endpoint, faulty) == 0 ? 2 : 1) << faulty << ", " << endpoint;
    }
}

TEST_F(LongTermProtocolTest, EveryVerdictGivesItsException)
{
    // The server's own table of verdicts and what the client is to make of them.
    QProcess python;
    python.setWorkingDirectory(QString::fromStdString(testsupport::sourceDir()) + "/tests/server");
    python.start(QStringLiteral("/usr/bin/python3"),
                 {"-B", "-c",
                  "import json, answers as a\n"
                  "rows = [['abandon.auth2=' + c, k, w] for c, (k, w) in a.TEXT_VERDICTS.items()]\n"
                  "rows += [['abandon.auth2=SRV004,%d' % c, k, w] for c, (k, w) in a.NUMERIC_VERDICTS.items()]\n"
                  "rows += [['retry.auth2=%d' % c, k, w] for c, (k, w) in a.RETRY_VERDICTS.items()]\n"
                  "rows += [['abandon.auth2=XYZ001'] + list(a.fallback_abandon_text('XYZ001'))]\n"
                  "rows += [['retry.auth2=99'] + list(a.fallback_retry(99))]\n"
                  "rows += [['retry.auth2=', 'ProtocolException', "
                  "'Message type MESSAGE_TYPE_RETRY with no info screen code received.']]\n"
                  "print(json.dumps(rows))\n"});
    ASSERT_TRUE(python.waitForFinished(30000));
    const QJsonArray rows = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    // A lower bound on the rows, so an empty or failed Python run cannot pass with no cases.
    ASSERT_GT(rows.size(), 30);
    for (const QJsonValue& row : rows) {
        const QString knob = row[0].toString();
        LongTermProtocol protocol = session(knob);
        const Thrown thrown = thrownBy([&] { protocol.Handshake(REQUEST_TYPE_PERFORM_RSA, version); });
        EXPECT_EQ(thrown.kind, row[1].toString().toStdString()) << knob.toStdString();
        EXPECT_EQ(thrown.what, row[2].toString().toStdString()) << knob.toStdString();
        // Classes that carry a localized message must carry a non-empty one.
        if (thrown.kind == "LocalizedException" || thrown.kind == "SoftwareTooOldException") {
            EXPECT_FALSE(thrown.localized.isEmpty()) << knob.toStdString();
        }
    }

    // Inside the envelope and in clear at the password stage; RETRY 0 at the code stage is a wrong code.
    struct Case {
        QString knobs;
        std::string kind;
        std::string what;
    };
    // PrepareForRsa and PerformRsa run in one lambda, so whichever stage a knob targets raises the
    // exception.
    const Case stages[] = {
        {"abandon.auth2stage3=AUTH004", "LocalizedException", "Password is temporarily locked"},
        {"abandon.auth2stage3=AUTH004/clear=1", "LocalizedException", "Password is temporarily locked"},
        {"abandon.auth2stage5=SRV004,16", "LocalizedException", "Password revoked due to too many failed OTP attempts"},
        {"retry.auth2stage5=0", "WrongOtpException", "Wrong otp"},
        {"retry.auth2stage5=15", "LocalizedException", "Incorrect key"},
    };
    for (const Case& c : stages) {
        LongTermProtocol protocol = session(c.knobs);
        protocol.Handshake(REQUEST_TYPE_PERFORM_RSA, version);
        const Thrown thrown = thrownBy([&] {
            protocol.PrepareForRsa(QStringLiteral("anna"), annaPassword, TestServer::certificateId(anna));
            protocol.PerformRsa(annaPassword, TestServer::code(anna, protocol.otpChallenge), TestServer::rsaInput());
        });
        EXPECT_EQ(thrown.kind, c.kind) << c.knobs.toStdString();
        EXPECT_EQ(thrown.what, c.what) << c.knobs.toStdString();
    }
}

TEST_F(LongTermProtocolTest, EveryInjectedFaultGivesAClearError)
{
    struct Case {
        QString knobs;
        std::string kind;
        std::string whatStart;
    };
    // An empty whatStart accepts any text, since rfind(x, 0) == 0 only tests for a prefix.
    const Case cases[] = {
        {"fault.auth2=http500", "LocalizedException", "Could not post to "},
        {"fault.auth2stage3=empty", "exception", "Empty reply received from server!"},
        {"fault.auth2stage5=close", "LocalizedException", "Could not post to "},
        {"fault.auth2stage3=stall/stall=30", "LocalizedException", "Timed out while posting to "},
        {"fault.auth2=wrongtype", "ProtocolException", "Expected message type 102, got 104"},
        {"fault.auth2stage3=wrongtype", "ProtocolException", "Expected message type 104, got 106"},
        {"fault.auth2stage3=badmac", "ProtocolException", ""},
        {"fault.auth2stage5=badmac", "ProtocolException", ""},
        {"fault.auth2stage3=wrongseq", "ProtocolException", ""},
        {"fault.auth2=missing", "out_of_range", "No such tag: 0xA4"},
        {"fault.auth2stage3=missing", "out_of_range", "No such tag: 0xBA"},
        {"fault.auth2stage5=missing", "out_of_range", "No such tag: 0xA3"},
        {"set.hwFpChallengeType=1/fault.auth2stage3=shortmask", "ProtocolException",
         "PC fingerprint slot mask shorter than four bytes"},
        {"fault.auth2=azero", "out_of_range", "A must not be equal to 0 mod N"},
        {"fault.auth2stage3=azero", "out_of_range", "A must not be equal to 0 mod N"},
    };
    for (const Case& c : cases) {
        // A short limit only where the server stalls: a busy machine may take a second for a normal answer.
        const bool stalls = c.knobs.contains(QStringLiteral("=stall"));
        LongTermProtocol protocol = session(c.knobs, stalls ? 2000 : QtSender::kDefaultTimeLimitMilliseconds);
        const Thrown thrown = thrownBy([&] {
            protocol.Handshake(REQUEST_TYPE_PERFORM_RSA, version);
            protocol.PrepareForRsa(QStringLiteral("anna"), annaPassword, TestServer::certificateId(anna));
            protocol.PerformRsa(annaPassword, TestServer::code(anna, protocol.otpChallenge), TestServer::rsaInput());
        });
        EXPECT_EQ(thrown.kind, c.kind) << c.knobs.toStdString() << ": " << thrown.what;
        EXPECT_EQ(thrown.what.rfind(c.whatStart, 0), 0u) << c.knobs.toStdString() << ": " << thrown.what;
    }
}

TEST_F(LongTermProtocolTest, UserActivationOnlyWhenTheServerAsksForAnEnrolment)
{
    LongTermProtocol known = session(QStringLiteral("set.hwFpChallengeType=1"));
    known.Handshake(REQUEST_TYPE_PERFORM_RSA, version);
    known.PrepareForRsa(QStringLiteral("anna"), annaPassword, TestServer::certificateId(anna));
    const Thrown thrown =
        thrownBy([&] {
            known.ActivateUser(QStringLiteral("anna"), annaPassword, TestServer::code(anna, known.otpChallenge));
        });
    EXPECT_EQ(thrown.kind, "ProtocolException");
    EXPECT_EQ(thrown.what, "Cannot activate user if pcFingerprint is known");
    EXPECT_EQ(known.sequenceCounter, 2u); // nothing was sent

    // Type 3 with activationFlow 1 makes PrepareForRsa set activationRequired. ActivateUser then
    // sends one message and receives one, taking the counter to 4.
    LongTermProtocol fresh = session(QStringLiteral("set.hwFpChallengeType=3/set.activationFlow=1"));
    fresh.Handshake(REQUEST_TYPE_PERFORM_RSA, version);
    fresh.PrepareForRsa(QStringLiteral("anna"), annaPassword, TestServer::certificateId(anna));
    EXPECT_TRUE(fresh.activationRequired);
    EXPECT_EQ(fresh.activationFlow, 1);
    fresh.ActivateUser(QStringLiteral("anna"), annaPassword, TestServer::code(anna, fresh.otpChallenge));
    EXPECT_EQ(fresh.sequenceCounter, 4u);
}

TEST_F(LongTermProtocolTest, AnnouncedKeyMustBeTheKeyOfTheHeldCertificate)
{
    {
        // Without the certificate at hand the data blinded under the wrong key is refused by the server or the
        // result fails its check against the announced key; which one depends on the blinding factor.
        LongTermProtocol protocol = session(QStringLiteral("fault.auth2stage3=wrongkey"));
        protocol.Handshake(REQUEST_TYPE_PERFORM_RSA, version);
        protocol.PrepareForRsa(QStringLiteral("anna"), annaPassword, TestServer::certificateId(anna));
        const Thrown thrown =
            thrownBy([&] {
                protocol.PerformRsa(annaPassword, TestServer::code(anna, protocol.otpChallenge), TestServer::rsaInput());
            });
        // Either class is accepted, since which check catches the wrong key depends on a random
        // blinding factor.
        EXPECT_TRUE(thrown.kind == "ProtocolException" || thrown.kind == "LocalizedException") << thrown.what;
    }

    const std::unique_ptr<CertificateHandler> store(CertificateHandler::Instance(&configuration));
    // Saves the user's first certificate through the configuration, so later sessions have the key
    // to compare the announced one with.
    store->saveUserCertificate(MultiCertificate(readBytes(server.file(QStringLiteral("user0-cert0.der")))), false);

    LongTermProtocol protocol = session(QStringLiteral("fault.auth2stage3=wrongkey"));
    protocol.Handshake(REQUEST_TYPE_PERFORM_RSA, version);
    protocol.PrepareForRsa(QStringLiteral("anna"), annaPassword, TestServer::certificateId(anna));
    const std::uint32_t counter = protocol.sequenceCounter;
    const Thrown thrown = thrownBy([&] {
        protocol.PerformRsa(annaPassword, TestServer::code(anna, protocol.otpChallenge), TestServer::rsaInput());
    });
    EXPECT_EQ(thrown.kind, "ProtocolException");
    EXPECT_EQ(thrown.what, "The server announced a key other than the certificate's");
    // Refused before anything was sent, so the counter is unchanged.
    EXPECT_EQ(protocol.sequenceCounter, counter); // refused before anything was sent

    // A session without the fault, with the same stored certificate, must still succeed.
    LongTermProtocol honest = session();
    honest.Handshake(REQUEST_TYPE_PERFORM_RSA, version);
    honest.PrepareForRsa(QStringLiteral("anna"), annaPassword, TestServer::certificateId(anna));
    const ByteArray data = TestServer::rsaInput();
    EXPECT_EQ(honest.PerformRsa(annaPassword, TestServer::code(anna, honest.otpChallenge), data),
              server.rawPrivate(anna, data));
}

// Sends through another sender with knob segments put before the endpoint, changeable between requests of
// one session (the inner sender keeps the session's cookie).
class KnobSender : public ByteArraySender {
public:
    explicit KnobSender(ByteArraySender& inner)
        : inner_(inner)
    {
    }
    // The prefix goes in front of the path handed to the inner sender; knobs must end in '/' to
    // stay a separate segment.
    ByteArray SendAndReceive(const std::string& path, const ByteArray_constSlice& body) override
    {
        return inner_.SendAndReceive(knobs + path, body);
    }
    // Public so a test can change the prefix between requests of one protocol; empty adds nothing.
    std::string knobs;

private:
    ByteArraySender& inner_;
};

TEST_F(LongTermProtocolTest, ANewChallengeResetsTheFingerprintFieldsItLacks)
{
    // Called only to create a sender whose address asks for challenge type 2. The protocol it
    // returns is dropped and a new one is built over KnobSender.
    session(QStringLiteral("set.hwFpChallengeType=2"));
    KnobSender knobSender(*sender);
    LongTermProtocol protocol =
        LongTermProtocolFactoryImpl(&knobSender, &random, &pcFingerprint, &softwareFingerprint, &configuration)
            .getProtocol();
    protocol.Handshake(REQUEST_TYPE_PERFORM_RSA, version);
    protocol.PrepareForRsa(QStringLiteral("anna"), annaPassword, TestServer::certificateId(anna));
    EXPECT_EQ(protocol.hwFpChallengeType, 2);
    // Type 2 brings an all-ones slot mask and a 16-byte enrolment IV.
    EXPECT_EQ(protocol.pcFpSlotMask, 0xFFFFFFFFu);
    EXPECT_EQ(protocol.pcFpEnrolmentIv.size(), 16u);

    // The wrong code's new M4 comes without 0xA9 and 0xAA.
    knobSender.knobs = "set.hwFpChallengeType=0/";
    const QString firstChallenge = protocol.otpChallenge;
    EXPECT_EQ(
        thrownBy([&] { protocol.PerformRsa(annaPassword, QStringLiteral("000000"), TestServer::rsaInput()); }).kind,
              "WrongOtpException");
    EXPECT_NE(protocol.otpChallenge, firstChallenge);
    // The added segment asks for type 0, and the protocol clears the slot mask its new M4 no
    // longer carries.
    EXPECT_EQ(protocol.hwFpChallengeType, 0);
    EXPECT_EQ(protocol.pcFpSlotMask, 0u);

    const ByteArray data = TestServer::rsaInput();
    // PerformRsa still succeeds with the reset fingerprint fields and the new challenge.
    EXPECT_EQ(protocol.PerformRsa(annaPassword, TestServer::code(anna, protocol.otpChallenge), data),
              server.rawPrivate(anna, data));
}

} // namespace
