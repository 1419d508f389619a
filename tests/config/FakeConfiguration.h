/*
 * Supplies a Configuration whose only meaningful values are the log file, the logging switch and
 * the log level given to the constructor. Every other accessor returns an empty string, empty
 * bytes, an empty list, false or zero. Tests pass it to SimpleLogManager::Init so log output goes
 * to a file they can read back.
 */
#pragma once

#include "config/configuration.h"

// A configuration whose log settings a test chooses; everything else is empty.
class FakeConfiguration : public Configuration {
public:
    // The strings are taken by value and moved into the fields, so temporaries pass without an
    // extra copy.
    FakeConfiguration(QString logFile, bool loggingEnabled, QString logLevel)
        : logFile_(std::move(logFile)), loggingEnabled_(loggingEnabled), logLevel_(std::move(logLevel))
    {
    }

    QString serverUrl() const override { return {}; }
    QString certificateDir() const override { return {}; }
    QString caCertificateDir() const override { return {}; }
    QString rootCertificateDir() const override { return {}; }
    bool useCustomProxySettings() const override { return false; }
    QString proxyHostName() const override { return {}; }
    int proxyPort() const override { return 0; }
    QString fakeGuiConfiguration() const override { return {}; }
    QString logFile() const override { return logFile_; }
    bool loggingEnabled() const override { return loggingEnabled_; }
    QString logLevel() const override { return logLevel_; }
    ByteArray serverOuterPublicKey() const override { return {}; }
    ByteArray serverInnerPublicKey() const override { return {}; }
    ByteArray srpModulus() const override { return {}; }
    ByteArray hParams() const override { return {}; }
    ByteArray sigParams() const override { return {}; }
    ByteArray paramCert() const override { return {}; }
    ByteArray hardcodedSoftwareFingerprint() const override { return {}; }
    QString hardcodedUserAgent() const override { return {}; }
    QList<ByteArray> sslRootCerts() const override { return {}; }

private:
    // The three log values are fixed at construction, and no member changes them afterwards.
    QString logFile_;
    bool loggingEnabled_;
    QString logLevel_;
};
