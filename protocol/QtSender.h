#pragma once

#include "protocol/ByteArraySender.h"

#include <QList>
#include <QSslCertificate>
#include <QString>

#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QSslConfiguration;

// The HTTPS sender of the long-term protocol over Qt's network access manager. Every request is verified:
// TLS 1.2 or later against the trusted roots (the system's certificate authorities when none are configured),
// then the server certificate's expiry, common name and version. Only https addresses are sent to, and
// redirects are not followed.
class QtSender : public virtual ByteArraySender {
public:
    static constexpr int kDefaultTimeLimitMilliseconds = 30000;

    // The trusted roots come as DER ("sslRootCert") and become certificates at the first request: making a
    // certificate loads Qt's TLS back end, which must not happen before the application object exists.
    // The time limit is fixed for the product; tests pass a shorter one.
    QtSender(const QString& serverUrl, const QList<ByteArray>& trustedRootsDer,
             int timeLimitMilliseconds = kDefaultTimeLimitMilliseconds);
    QtSender(const QString& serverUrl, const QList<QSslCertificate>& trustedRoots,
             int timeLimitMilliseconds = kDefaultTimeLimitMilliseconds);
    explicit QtSender(const QString& serverUrl);
    ~QtSender() override;

    // The trusted roots from the configuration's DER certificates ("sslRootCert"), in their order; a part
    // that is no certificate is skipped and logged.
    static QList<QSslCertificate> TrustedRoots(const QList<ByteArray>& derCertificates);

    ByteArray SendAndReceive(const std::string& path, const ByteArray_constSlice& body) override;

private:
    QNetworkAccessManager& manager();
    const QList<QSslCertificate>& trustedRoots();
    QSslConfiguration sslConfiguration();
    void verifyCertificateDetails(QNetworkReply* reply);

    // Made at the first request, so that the application object exists before any network object.
    std::unique_ptr<QNetworkAccessManager> manager_;
    const QString serverUrl_;
    const QList<ByteArray> trustedRootsDer_;
    // Made from trustedRootsDer_ at the first request; the valid ones only.
    std::optional<QList<QSslCertificate>> trustedRoots_;
    const int timeLimitMilliseconds_;
};
