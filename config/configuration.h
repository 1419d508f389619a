#pragma once

#include "cpp_modules/ByteArray.h"

#include <QList>
#include <QString>

// Every setting of the system: the signature server, the certificate directories, the proxy override, the log
// settings, the server's public keys and protocol parameters, and the trusted TLS roots.
class Configuration {
public:
    virtual ~Configuration() = default;

    virtual QString serverUrl() const = 0;
    virtual QString certificateDir() const = 0;
    virtual QString caCertificateDir() const = 0;
    virtual QString rootCertificateDir() const = 0;
    virtual bool useCustomProxySettings() const = 0;
    virtual QString proxyHostName() const = 0;
    virtual int proxyPort() const = 0;
    virtual QString fakeGuiConfiguration() const = 0;
    virtual QString logFile() const = 0;
    virtual bool loggingEnabled() const = 0;
    virtual QString logLevel() const = 0;
    virtual ByteArray serverOuterPublicKey() const = 0;
    virtual ByteArray serverInnerPublicKey() const = 0;
    virtual ByteArray srpModulus() const = 0;
    virtual ByteArray hParams() const = 0;
    virtual ByteArray sigParams() const = 0;
    virtual ByteArray paramCert() const = 0;
    virtual ByteArray hardcodedSoftwareFingerprint() const = 0;
    virtual QString hardcodedUserAgent() const = 0;
    // The trusted TLS roots as DER, one certificate each; the sender makes the certificates, so that what
    // reads the configuration without sending anything needs no network library.
    virtual QList<ByteArray> sslRootCerts() const = 0;

    // The connection settings, one "label: value" line each (proxy, server address, the three directories as
    // stored); works through the getters, so it describes any implementation.
    QString toString() const;
};
