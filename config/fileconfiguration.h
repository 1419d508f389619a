#pragma once

#include "config/SettingsFile.h"
#include "config/configuration.h"

#include <QDir>
#include <QString>
#include <QVariant>

// The configuration over the per-user INI file (organisation "Borvelantric", application "Kelvo", normally
// ~/.config/Borvelantric/Kelvo.ini). Every key has a built-in default, so the system works without a file; a
// key present in the file replaces its default whole. The file is read when the object is made, and only if
// it is a regular file: anything else counts as a missing file (SettingsFile).
class FileConfiguration : public Configuration {
public:
    FileConfiguration();
    explicit FileConfiguration(const QString& application);

    QString serverUrl() const override;
    QString certificateDir() const override;
    QString caCertificateDir() const override;
    QString rootCertificateDir() const override;
    bool useCustomProxySettings() const override;
    QString proxyHostName() const override;
    int proxyPort() const override;
    QString fakeGuiConfiguration() const override;
    // "LogFileName"; a relative name lies in the INI file's directory.
    QString logFile() const override;
    // Always false: no key switches logging on.
    bool loggingEnabled() const override;
    QString logLevel() const override;
    // The byte values throw bad_parameter (hexadecimal) or base64::bad_format (Base64) for a malformed text.
    ByteArray serverOuterPublicKey() const override;
    ByteArray serverInnerPublicKey() const override;
    ByteArray srpModulus() const override;
    ByteArray hParams() const override;
    ByteArray sigParams() const override;
    ByteArray paramCert() const override;
    // A text of exactly 64 characters is hexadecimal, any other Base64.
    ByteArray hardcodedSoftwareFingerprint() const override;
    QString hardcodedUserAgent() const override;
    // "sslRootCert": Base64 DER certificates separated by commas, in the text's order; empty parts and parts
    // that are not Base64 are skipped (the sender skips those that are no certificate).
    QList<ByteArray> sslRootCerts() const override;

    // The absolute path of the security-advice counter file of the certificate with this id (its SHA-256):
    // <certificate dir>/<id in lower-case hex>-sac.bin. Computes the name only; creates nothing.
    virtual QString securityAdviceCounterFileName(const ByteArray& id) const;

    // Stores "FakeGuiConfiguration" in the file; an empty value removes the key. A settings path that names
    // something other than a regular file is left alone (and logged).
    void setFakeGuiConfiguration(const QString& fakeGui);

    // A leading "~/" becomes the home directory; any other text stays as it is (relative stays relative).
    static QDir expandDir(const QString& dir);

private:
    QVariant value(const char* key, const QVariant& defaultValue) const;
    QString text(const char* key, const QString& defaultValue) const;

    // The INI file's path; a relative log file name lies in its directory.
    QString fileName_;
    SettingsFile::Values values_;
};
