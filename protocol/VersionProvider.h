#pragma once

#include <QString>

// The client's version text, sent in the handshake and shown in the version box.
class VersionProvider {
public:
    virtual ~VersionProvider() = default;
    virtual QString currentVersion() = 0;
};

// "<program name>-linux32-1.3.1". The server reads the platform part, so it stays "linux32" on every platform.
class VersionProviderImpl : public VersionProvider {
public:
    explicit VersionProviderImpl(const QString& programName);

    QString currentVersion() override;
    static QString platform();

private:
    const QString programName_;
};

// Answers exactly the text it was given.
class HardcodedVersionProvider : public VersionProvider {
public:
    explicit HardcodedVersionProvider(const QString& version);

    QString currentVersion() override;

private:
    const QString version_;
};
