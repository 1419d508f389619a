#pragma once

#include "cpp_modules/ByteArray.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

// The test signature server that the CTest fixture runs (tests/server): its addresses, its client settings
// and its users, read from the state file it writes.
class TestServer {
public:
    // The fixture's server; a test fails when the state file cannot be read.
    static const TestServer& shared();

    QString url(const QString& kind = QStringLiteral("good")) const;
    // The server address with knob segments before the endpoint, e.g. knobs "fault.auth2=empty"; the text
    // form separates segments by slashes, the list form takes each item (slashes and all) as one segment.
    QString urlWithKnobs(const QString& knobs, const QString& kind = QStringLiteral("good")) const;
    QString urlWithKnobs(const QStringList& knobs, const QString& kind = QStringLiteral("good")) const;
    // A knob segment that keeps the handshakes of the running test's run apart from all others: the test's
    // name, its run id and the run's own number.
    static QString testTag(int run);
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

    // What the server's users hold: a certificate's id and key file, the code of the card for a challenge.
    static ByteArray certificateId(const QJsonObject& user, int index = 0);
    QString keyFile(const QJsonObject& user, int index = 0) const;
    static QString code(const QJsonObject& user, const QString& challenge);
    // data^d mod n with the private key of the user's certificate, by OpenSSL.
    ByteArray rawPrivate(const QJsonObject& user, const ByteArray& data, int index = 0) const;
    // A PKCS#1 v1.5 signature block shape: below every 2048-bit modulus.
    static ByteArray rsaInput();

    QJsonObject state;
    QString dir;
};

// The application object that the network classes need, made once per test process.
QCoreApplication& testApplication();

// The file's bytes; a test fails when it cannot be read.
ByteArray readBytes(const QString& path);
