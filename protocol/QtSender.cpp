/*
 * Posts a body over HTTPS to a path resolved against the server URL, and returns the answer bytes.
 * The manager and the trusted roots are built lazily at the first request. sslConfiguration
 * combines the roots with TLS 1.2 or later and peer verification. SendAndReceive rejects non-https
 * addresses, then sets the proxy, posts, and waits in a time-limited loop. After that it checks
 * the transport error, the certificate details and an empty answer, in that order. Transport
 * failures throw LocalizedException with connection advice; certificate and content failures throw
 * std::runtime_error.
 */
#include "protocol/QtSender.h"

#include "logging/SimpleLogManager.h"
#include "protocol/OneShotBody.h"
#include "protocol/ProtocolExceptions.h"
#include "protocol/ProxyHandler.h"
#include "protocol/QEventLoopWithTimeout.h"
#include "protocol/WildcardMatch.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrl>

#include <stdexcept>

using Qoz::Torvi::Logging::ITorviLogger;
using Qoz::Torvi::Logging::SimpleLogManager;

namespace {

ITorviLogger* const logger = SimpleLogManager::GetInstance().GetLogger("protocol/QtSender.cpp");

// The user-facing advice attached to every transport failure, translated in the "QtSender"
// context.
QString connectionAdvice()
{
    return QCoreApplication::translate("QtSender", "Tjek om din computer er forbundet til internettet.");
}

// Logs and throws in one step. [[noreturn]] lets callers treat the call as the end of their path.
[[noreturn]] void fail(const std::string& text)
{
    logger->Error(__LINE__, QString::fromStdString(text));
    throw std::runtime_error(text);
}

// The reply's error text; Qt names a refused resend only "Unknown error", and it comes from a connection
// that closed before the answer.
QString errorText(const QNetworkReply& reply)
{
    if (reply.error() == QNetworkReply::ContentReSendError)
        return QStringLiteral("Connection closed before the answer");
    return reply.errorString();
}

// A null certificate gives no bytes, which the first request skips as no certificate.
QList<ByteArray> derOf(const QList<QSslCertificate>& certificates)
{
    QList<ByteArray> der;
    for (const QSslCertificate& certificate : certificates)
        der.append(ByteArray(convert(certificate.toDer())));
    return der;
}

// Deletes the reply directly when the unique_ptr goes out of scope, so the reply never outlives
// SendAndReceive or the body it reads.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const { delete reply; }
};

} // namespace

QtSender::QtSender(const QString& serverUrl, const QList<ByteArray>& trustedRootsDer, int timeLimitMilliseconds)
    : serverUrl_(serverUrl)
    , trustedRootsDer_(trustedRootsDer)
    , timeLimitMilliseconds_(timeLimitMilliseconds)
{
}

// Converts the certificates back to DER, so that both constructors share the same lazy conversion
// at the first request.
QtSender::QtSender(const QString& serverUrl, const QList<QSslCertificate>& trustedRoots, int timeLimitMilliseconds)
    : QtSender(serverUrl, derOf(trustedRoots), timeLimitMilliseconds)
{
}

// No trusted roots and the default time limit: every request verifies against the system's
// certificate authorities.
QtSender::QtSender(const QString& serverUrl)
    : QtSender(serverUrl, QList<ByteArray>())
{
}

QtSender::~QtSender() = default;

// The log counts parts from 1. For example, an invalid second entry is logged as "part 2".
QList<QSslCertificate> QtSender::TrustedRoots(const QList<ByteArray>& derCertificates)
{
    QList<QSslCertificate> roots;
    for (qsizetype i = 0; i < derCertificates.size(); ++i) {
        const QSslCertificate root(convert(derCertificates[i]), QSsl::Der);
        if (root.isNull())
            logger->Error(__LINE__, QStringLiteral("sslRootCert part %1 is no certificate; skipped").arg(i + 1));
        else
            roots.append(root);
    }
    return roots;
}

QNetworkAccessManager& QtSender::manager()
{
    // Built on first use, never in a constructor, and reused for every later request of this
    // sender.
    if (!manager_)
        manager_ = std::make_unique<QNetworkAccessManager>();
    return *manager_;
}

const QList<QSslCertificate>& QtSender::trustedRoots()
{
    // The optional tells "not built yet" apart from "built and empty". The conversion and its log
    // message therefore happen once, even when no root is valid.
    if (!trustedRoots_) {
        trustedRoots_ = TrustedRoots(trustedRootsDer_);
        // An empty result has two causes, none configured or none valid. Both fall back to the
        // system authorities in sslConfiguration; only the message differs.
        if (trustedRoots_->isEmpty()) {
            if (!trustedRootsDer_.isEmpty())
                logger->Error(__LINE__, "No valid certificate among the trusted roots; using the system's authorities");
            else
                logger->Info(__LINE__, "No trusted roots configured; using the system's certificate authorities");
        }
    }
    return *trustedRoots_;
}

QSslConfiguration QtSender::sslConfiguration()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Verification is never switched off: without configured roots the system's authorities decide.
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const QList<QSslCertificate>& roots = trustedRoots();
    // Configured roots replace the system list instead of adding to it. A server chain ending at a
    // system root that is not configured is then refused.
    configuration.setCaCertificates(roots.isEmpty() ? QSslConfiguration::systemCaCertificates() : roots);
    // Rules out TLS versions below 1.2, whatever the defaults allow.
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    return configuration;
}

ByteArray QtSender::SendAndReceive(const std::string& path, const ByteArray_constSlice& body)
{
    logger->Trace(__LINE__, QStringLiteral("%1 enter").arg(QString::fromStdString(path)));

    const QUrl url = QUrl(serverUrl_).resolved(QUrl(QString::fromLatin1(path.data(), static_cast<int>(path.size()))));
    const QString address = url.toString();
    const std::string addressText = address.toStdString();
    logger->Info(__LINE__, QStringLiteral("connecting to url: ") + address);

    // The check runs on the resolved URL, because an absolute path could have changed the scheme
    // given by serverUrl_.
    if (url.scheme() != QLatin1String("https")) {
        const std::string text = "Could not post to " + addressText + ": only https addresses are used";
        logger->Error(__LINE__, QString::fromStdString(text));
        throw LocalizedException(connectionAdvice(), text);
    }

    QNetworkRequest request(url);
    request.setSslConfiguration(sslConfiguration());
    // A redirect answer is not followed to another address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // One request is one POST: HTTP/1.1 only, where the body below stops every resend of Qt's own.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    OneShotBody data(convert(body));

    // The proxy is set on the shared manager before each post, so a configuration change applies
    // to this request.
    ProxyHandler().setupProxy(url, manager());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    // The declared length comes from the same body object that the reply reads.
    request.setHeader(QNetworkRequest::ContentLengthHeader, data.size());

    // The reply is declared after the body, so it is gone before the body it reads.
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(manager().post(request, &data));
    QEventLoopWithTimeout loop(timeLimitMilliseconds_);
    // Finishing the reply quits the loop; otherwise the loop ends when timeLimitMilliseconds_ runs
    // out.
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoopWithTimeout::quit);
    // The reply may already be finished, and its finished signal emitted, before the connection.
    // Running the loop then would wait for the full time limit.
    if (!reply->isFinished())
        loop.exec();
    logger->Trace(__LINE__, "Reply returned");

    // The timeout is checked first, because an aborted reply also carries an error code.
    if (loop.timedOut()) {
        logger->Error(__LINE__, QStringLiteral("Timed out while posting to ") + address);
        // Abort stops the transfer still in progress; close then releases the reply before the
        // throw.
        reply->abort();
        reply->close();
        throw LocalizedException(connectionAdvice(), "Timed out while posting to " + addressText);
    }
    // Any Qt transport or HTTP error ends the request with the reply's text in what().
    if (reply->error() != QNetworkReply::NoError) {
        const std::string text = "Could not post to " + addressText + ": " + errorText(*reply).toStdString();
        logger->Error(__LINE__, QString::fromStdString(text));
        reply->close();
        throw LocalizedException(connectionAdvice(), text);
    }
    // The certificate checks run only after the transport succeeded, and before any answer bytes
    // are read. Any failure there closes the reply and is rethrown unchanged.
    if (address.contains(QLatin1String("https://"))) {
        try {
            verifyCertificateDetails(reply.get());
        } catch (...) {
            reply->close();
            throw;
        }
    }

    const QByteArray answer = reply->readAll();
    reply->close();
    // An empty answer counts as a failure. It is a plain runtime_error without connection advice.
    if (answer.isEmpty())
        fail("Empty reply received from server!");
    logger->Trace(__LINE__, QStringLiteral("Send and receive complete, deleting reply: %1").arg(QStringLiteral("Instance")));
    return ByteArray(convert(answer));
}

// Runs checks on the server certificate after Qt's own chain verification has accepted it. A
// missing certificate, expiry, a common-name mismatch or a version other than 3 all throw.
void QtSender::verifyCertificateDetails(QNetworkReply* reply)
{
    logger->Trace(__LINE__, QStringLiteral("%1 enter").arg(QStringLiteral("verifyCertificateDetails")));
    const QSslCertificate certificate = reply->sslConfiguration().peerCertificate();
    // With no peer certificate there is nothing to check, so the request fails.
    if (certificate.isNull())
        fail("No peer SSL certificate is available.");

    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The expiry date is compared with the current UTC time, so the local time zone does not shift
    // the result.
    if (certificate.expiryDate() < now) {
        logger->Error(__LINE__, "Peer SSL certificate has expired.");
        logger->Info(__LINE__, QStringLiteral("Certificate time: ") + certificate.expiryDate().toString(Qt::TextDate)
                                   + QStringLiteral(" current time: ") + now.toString(Qt::TextDate));
        throw std::runtime_error("Peer SSL certificate has expired.");
    }

    // Only the first common name is checked. A certificate without one gives an empty name, which
    // is passed to wildcardMatches as is.
    const QStringList commonNames = certificate.subjectInfo(QSslCertificate::CommonName);
    const QString commonName = commonNames.isEmpty() ? QString() : commonNames.first();
    // The name is matched against the configured server's host, not against the resolved request
    // URL.
    const QString host = QUrl(serverUrl_).host();
    if (!wildcardMatches(commonName, host)) {
        fail("Peer SSL certificate common name '" + commonName.toStdString() + "' does not match hostname '"
             + host.toStdString() + "'.");
    }

    // version() returns text, so the comparison is with the string "3".
    if (certificate.version() != QByteArrayLiteral("3"))
        throw std::runtime_error("Server did not present a v3 certificate");
}
