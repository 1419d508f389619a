#pragma once

#include <QCoreApplication>
#include <QJsonObject>
#include <QList>
#include <QSslCertificate>
#include <QString>

// The test signature server that the CTest fixture runs (tests/server): its addresses, its client settings
// and its users, read from the state file it writes.
class TestServer {
public:
    // The fixture's server; a test fails when the state file cannot be read.
    static const TestServer& shared();

    QString url(const QString& kind = QStringLiteral("good")) const;
    // The server address with knob segments before the endpoint, e.g. knobs "fault.auth2=empty".
    QString urlWithKnobs(const QString& knobs, const QString& kind = QStringLiteral("good")) const;
    QList<QSslCertificate> trustedRoots() const;
    // The root that issued the "untrusted" server certificate.
    QSslCertificate untrustedRoot() const;
    QString file(const QString& name) const;
    QJsonObject user(const QString& alias) const;
    // How many POSTs the server has received for the request path (percent-decoded, e.g. "/tag=x/auth2").
    int postCount(const QString& path) const;
    // Copies the server's client settings to $XDG_CONFIG_HOME/Borvelantric/Kelvo.ini; extra lines are appended
    // to its [General] section.
    void installConfiguration(const QString& extraLines = QString()) const;
    // Makes the server accept the software fingerprint of the running test program.
    void acceptThisProgram() const;

    QJsonObject state;
    QString dir;
};

// The application object that the network classes need, made once per test process.
QCoreApplication& testApplication();
