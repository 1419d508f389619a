/*
 * Drives QtSender against the running test server and sorts each exchange into three outcomes. A
 * reply is one; a LocalizedException counts as a network failure; any other runtime_error counts
 * as a refusal. The cases cover trusted roots from the configuration, server certificate checks,
 * fault knobs in the address, timeouts, URL resolution, the https-only rule, proxies from the
 * configuration or the environment, and the wildcard matcher for certificate names. Tests that
 * read the configuration first call installConfiguration, which rewrites one shared file.
 */
#include "config/fileconfiguration.h"
#include "protocol/ProtocolExceptions.h"
#include "protocol/ProxyHandler.h"
#include "protocol/QtSender.h"
#include "protocol/WildcardMatch.h"

#include "TestServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QProcess>

#include <cstdlib>

namespace {

// The body sent with every request; the tests look only at whether a non-empty reply comes back.
const ByteArray kBody(std::string("not a message"));

// A refusal is a plain std::runtime_error: the own certificate checks and the empty reply.
enum class Outcome { Reply, NetworkFailure, Refused };

struct Result {
    Outcome outcome;
    std::string what;
    QString localized;
};

// LocalizedException is caught first, so it is sorted as a network failure before the general
// runtime_error handler sees it.
Result send(QtSender& sender, const std::string& path = "auth2")
{
    try {
        const ByteArray reply = sender.SendAndReceive(path, kBody);
        // A reply must not be empty.
        EXPECT_FALSE(reply.empty());
        return {Outcome::Reply, {}, {}};
    } catch (const LocalizedException& e) {
        return {Outcome::NetworkFailure, e.what(), e.localizedMessage};
    } catch (const std::runtime_error& e) {
        return {Outcome::Refused, e.what(), {}};
    }
}

class Transport : public ::testing::Test {
protected:
    void SetUp() override { testApplication(); }
    // Initialised for each test, so a missing state file fails that test right away.
    const TestServer& server = TestServer::shared();
};

TEST_F(Transport, TrustedRootsComeFromTheConfiguration)
{
    server.installConfiguration();
    const FileConfiguration configuration;
    const QList<ByteArray> der = configuration.sslRootCerts();
    // The server's configuration holds exactly one root.
    ASSERT_EQ(der.size(), 1);
    // A part that is no certificate is skipped; the order is kept.
    const ByteArray untrusted = ByteArray(convert(server.untrustedRoot().toDer()));
    const QList<QSslCertificate> roots = QtSender::TrustedRoots({ByteArray(3, 0), untrusted, der[0]});
    EXPECT_EQ(roots, (QList<QSslCertificate>{server.untrustedRoot(), server.trustedRoots().first()}));

    // The sender built with the configured roots must reach the good endpoint.
    QtSender sender(configuration.serverUrl(), QtSender::TrustedRoots(der));
    EXPECT_EQ(send(sender).outcome, Outcome::Reply);
}

TEST_F(Transport, ServerCertificatesAreVerified)
{
    struct Case {
        const char* kind;
        bool withRoots;
        Outcome expected;
    };
    const Case cases[] = {
        {"good", true, Outcome::Reply},
        {"expired", true, Outcome::NetworkFailure},
        {"wrongname", true, Outcome::NetworkFailure},
        {"v1", true, Outcome::Refused}, // the TLS layer accepts it; the version check does not
        {"untrusted", true, Outcome::NetworkFailure},
        // With no valid configured root the system's authorities decide, and they do not know the test root.
        {"good", false, Outcome::NetworkFailure},
    };
    for (const Case& c : cases) {
        const QString url = server.url(QString::fromLatin1(c.kind));
        // A list holding only a null certificate is the no-roots case.
        QtSender sender(url, c.withRoots ? server.trustedRoots() : QList<QSslCertificate>{QSslCertificate()});
        const Result result = send(sender);
        EXPECT_EQ(result.outcome, c.expected) << c.kind << " roots " << c.withRoots << ": " << result.what;
        if (c.expected == Outcome::Refused) {
            EXPECT_EQ(result.what, "Server did not present a v3 certificate");
        }
        if (c.expected == Outcome::NetworkFailure) {
            // rfind at position 0 is a starts-with check on the failure text.
            EXPECT_EQ(result.what.rfind("Could not post to " + url.toStdString() + "auth2: ", 0), 0u) << result.what;
            // Every network failure carries the same localized hint.
            EXPECT_EQ(result.localized, QStringLiteral("Tjek om din computer er forbundet til internettet."));
        }
    }
}

TEST_F(Transport, ReplyKinds)
{
    struct Case {
        const char* knobs;
        Outcome expected;
        std::string whatPrefix;
    };
    const Case cases[] = {
        {"tag=plain", Outcome::Reply, ""},
        {"fault.auth2=empty", Outcome::Refused, "Empty reply received from server!"},
        {"fault.auth2=http500", Outcome::NetworkFailure, "Could not post to "},
        {"fault.auth2=close", Outcome::NetworkFailure, "Could not post to "},
    };
    for (const Case& c : cases) {
        QtSender sender(server.urlWithKnobs(QString::fromLatin1(c.knobs)), server.trustedRoots());
        const Result result = send(sender);
        EXPECT_EQ(result.outcome, c.expected) << c.knobs << ": " << result.what;
        // An empty prefix always matches, so the plain case checks only the outcome.
        EXPECT_EQ(result.what.rfind(c.whatPrefix, 0), 0u) << c.knobs << ": " << result.what;
    }
}

TEST_F(Transport, AStalledServerTimesOutAndTheSenderStaysUsable)
{
    // The stall fires on the first request of this knob path only, which the run's tag keeps its own.
    const QString base =
        server.urlWithKnobs(QStringLiteral("fault.auth2=stall*1/stall=20/") + TestServer::testTag(1));
    // The sender gets a 3000 timeout; the elapsed bound of 15000 ms shows it gave up rather than
    // waiting out the stall.
    QtSender sender(base, server.trustedRoots(), 3000);
    QElapsedTimer clock;
    clock.start();
    const Result result = send(sender);
    EXPECT_LT(clock.elapsed(), 15000);
    EXPECT_EQ(result.outcome, Outcome::NetworkFailure);
    EXPECT_EQ(result.what, "Timed out while posting to " + base.toStdString() + "auth2");
    EXPECT_EQ(result.localized, QStringLiteral("Tjek om din computer er forbundet til internettet."));

    // The stall fires only once, so a second send on the same sender gets a reply.
    EXPECT_EQ(send(sender).outcome, Outcome::Reply);
}

TEST_F(Transport, PathIsResolvedAgainstTheServerAddress)
{
    // With a closing slash the endpoint is appended, so the knob segment stays; without it the last segment
    // is replaced and the knob is gone.
    QtSender appended(server.urlWithKnobs(QStringLiteral("tag=resolve/fault.auth2=empty")), server.trustedRoots());
    EXPECT_EQ(send(appended).outcome, Outcome::Refused);
    QString replacing = server.urlWithKnobs(QStringLiteral("tag=resolve/fault.auth2=empty"));
    replacing.chop(1);
    QtSender replaced(replacing, server.trustedRoots());
    EXPECT_EQ(send(replaced).outcome, Outcome::Reply);
}

TEST_F(Transport, OnlyHttpsAddressesAreSentTo)
{
    QString url = server.url();
    // Only the scheme changes, and the failure text names the https-only rule as the reason.
    url.replace(QStringLiteral("https://"), QStringLiteral("http://"));
    QtSender sender(url, server.trustedRoots());
    const Result result = send(sender);
    EXPECT_EQ(result.outcome, Outcome::NetworkFailure);
    EXPECT_EQ(result.what, "Could not post to " + url.toStdString() + "auth2: only https addresses are used");
}

// Runs the CONNECT proxy script with a lifetime and a log of the tunnels it opens. Its first
// output line "PORT n" gives the port. The port stays 0 if nothing arrives within 20 seconds or
// the line looks different. The destructor kills the process.
class LoopbackProxy {
public:
    explicit LoopbackProxy(const QString& logFile)
    {
        const QString script = QString::fromStdString(testsupport::sourceDir()) + "/tests/server/connect_proxy.py";
        process.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-B"), script, QStringLiteral("--lifetime"), QStringLiteral("120"),
                       QStringLiteral("--log"), logFile});
        if (process.waitForReadyRead(20000)) {
            const QByteArray line = process.readLine().trimmed();
            if (line.startsWith("PORT "))
                port = line.mid(5).toInt();
        }
    }
    ~LoopbackProxy()
    {
        process.kill();
        process.waitForFinished(5000);
    }

    QProcess process;
    int port = 0;
};

QByteArray readFile(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    // A missing file reads as empty, as when the proxy never opened a tunnel.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(Transport, CustomProxyFromTheConfigurationCarriesTheRequest)
{
    testsupport::TempDir dir;
    const std::string log = dir.file("tunnels.log");
    LoopbackProxy proxy(QString::fromStdString(log));
    ASSERT_GT(proxy.port, 0);
    const QString serverPort = QString::number(server.state[QStringLiteral("port")].toInt());

    struct Case {
        QString host;
        int port;
        bool used;
    };
    const Case cases[] = {
        {QString(), proxy.port, false},                 // no host: not given
        {QStringLiteral("127.0.0.1"), 0, false},        // no port
        {QStringLiteral("127.0.0.1"), 65536, false},    // outside the port range: not given, not wrapped to 0
        {QStringLiteral("127.0.0.1"), proxy.port, true},
    };
    for (const Case& c : cases) {
        // Removing the log before each case keeps tunnels from earlier cases out of the check.
        QFile::remove(QString::fromStdString(log));
        server.installConfiguration(QStringLiteral("UseCustomProxySettings=true\nProxyHostName=%1\nProxyPort=%2\n")
                                        .arg(c.host)
                                        .arg(c.port));
        QtSender sender(server.url(), server.trustedRoots());
        // Every case must reach the server, through the proxy or directly.
        EXPECT_EQ(send(sender).outcome, Outcome::Reply) << c.port;
        const QByteArray tunnels = readFile(log);
        // The proxy counts as used exactly when its log names the server's loopback address and
        // port.
        EXPECT_EQ(tunnels.contains(("127.0.0.1:" + serverPort).toLatin1()), c.used)
            << "host '" << c.host.toStdString() << "' port " << c.port << ": " << tunnels.toStdString();
    }
}

TEST_F(Transport, DetectedSocksProxyKeepsItsType)
{
    // With no configuration file left, only the environment variable set next is there to supply a
    // proxy.
    QFile::remove(QString::fromLocal8Bit(std::getenv("XDG_CONFIG_HOME")) + QStringLiteral("/Borvelantric/Kelvo.ini"));
    setenv("https_proxy", "socks5://127.0.0.1:1080", 1);
    QNetworkAccessManager manager;
    ProxyHandler().setupProxy(QUrl(QStringLiteral("https://127.0.0.1:1/auth2")), manager);
    // Unset right after setup so later tests do not see the variable.
    unsetenv("https_proxy");
    // A socks5 scheme must give a SOCKS5 proxy with the host and port from the variable.
    EXPECT_EQ(manager.proxy().type(), QNetworkProxy::Socks5Proxy);
    EXPECT_EQ(manager.proxy().hostName(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(manager.proxy().port(), 1080);
}

TEST(CommonNamePattern, WildcardMatching)
{
    struct Case {
        const char* pattern;
        const char* host;
        bool matches;
    };
    // Matching ignores case. '*' may span dots or match nothing, but the dot after it is literal.
    // '?' is exactly one character. "[!...]" negates a set, and an unclosed bracket is matched
    // literally.
    const Case cases[] = {
        {"*.kelvo.example", "signing.kelvo.example", true},
        {"*.kelvo.example", "A.B.KELVO.EXAMPLE", true},
        {"*.kelvo.example", "kelvo.example", false},
        {"signing.kelvo.example", "Signing.Kelvo.Example", true},
        {"signing.kelvo.example", "signing.kelvo.example.evil", false},
        {"signing.kelvo.example", "xsigning.kelvo.example", false},
        {"sign?ng.kelvo.example", "signing.kelvo.example", true},
        {"sign?ng.kelvo.example", "signng.kelvo.example", false},
        {"s[a-j]gning.kelvo.example", "signing.kelvo.example", true},
        {"s[!a-j]gning.kelvo.example", "signing.kelvo.example", false},
        {"s[xyz]gning.kelvo.example", "signing.kelvo.example", false},
        {"[unclosed", "[unclosed", true},
        {"127.0.0.1", "127.0.0.1", true},
        {"", "", true},
        {"", "host", false},
        {"*", "", true},
        {"a*b*c*d", "aXbYcZd", true},
        {"a*b*c*d", "aXbYcZ", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wildcardMatches(QString::fromLatin1(c.pattern), QString::fromLatin1(c.host)), c.matches)
            << c.pattern << " vs " << c.host;
}

} // namespace
