/*
 * Reads the fixture server's state file once per process and answers the tests' questions from it:
 * addresses (optionally with knob path segments), certificate files, users with their certificates
 * and card codes, and POST counts. It also writes two files: the client configuration under
 * XDG_CONFIG_HOME, and the server's list of accepted software fingerprints. RSA private operations
 * and file reads use OpenSSL and Qt directly. Problems are reported as gtest failures, not
 * exceptions, and callers get empty values back.
 */
#include "TestServer.h"

#include "support/TestRun.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <sys/file.h>

#include <cstdio>
#include <cstdlib>

const TestServer& TestServer::shared()
{
    // The function-local static is built once, on the first call; a missing or unreadable state
    // file leaves state empty.
    static const TestServer server = [] {
        TestServer s;
        const char* fromEnvironment = std::getenv("KELVO_TEST_SERVER_DIR");
        // The environment variable wins over the build-time default directory.
        s.dir = QString::fromLocal8Bit(fromEnvironment ? fromEnvironment : KELVO_TEST_SERVER_DIR_DEFAULT);
        QFile stateFile(s.dir + QStringLiteral("/state.json"));
        if (stateFile.open(QIODevice::ReadOnly))
            s.state = QJsonDocument::fromJson(stateFile.readAll()).object();
        return s;
    }();
    // Checked on every call, so each test that uses the server fails on its own when the state is
    // missing.
    EXPECT_FALSE(server.state.isEmpty()) << "no test server state in " << server.dir.toStdString();
    return server;
}

QString TestServer::url(const QString& kind) const
{
    // An unknown kind gives an empty string.
    return state[QStringLiteral("urls")].toObject()[kind].toString();
}

QString TestServer::urlWithKnobs(const QString& knobs, const QString& kind) const
{
    // Splitting skips empty parts, so a doubled or trailing slash adds no segment.
    return urlWithKnobs(knobs.split(QLatin1Char('/'), Qt::SkipEmptyParts), kind);
}

QString TestServer::urlWithKnobs(const QStringList& knobs, const QString& kind) const
{
    QString address = url(kind);
    for (const QString& knob : knobs)
        address += QString::fromLatin1(QUrl::toPercentEncoding(knob, "=,.*")) + QLatin1Char('/');
    return address;
}

QString TestServer::testTag(int run)
{
    // For test Foo, run id R and run 2 this gives "tag=Foo-R-2": the first arg fills %1 and %2,
    // the second fills %3.
    return QStringLiteral("tag=%1-%2-%3")
        .arg(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()),
             QString::fromStdString(testsupport::testRunId()))
        .arg(run);
}

QList<QSslCertificate> TestServer::trustedRoots() const
{
    return QSslCertificate::fromPath(file(QStringLiteral("root.der")), QSsl::Der);
}

QSslCertificate TestServer::untrustedRoot() const
{
    // If the file holds no certificate, value(0) returns a null certificate after the count check
    // has failed.
    const QList<QSslCertificate> roots = QSslCertificate::fromPath(file(QStringLiteral("untrusted-root.der")), QSsl::Der);
    EXPECT_EQ(roots.size(), 1);
    return roots.value(0);
}

QString TestServer::file(const QString& name) const
{
    return dir + QLatin1Char('/') + name;
}

QJsonObject TestServer::user(const QString& alias) const
{
    // Linear search by alias; the first match wins.
    for (const QJsonValue& user : state[QStringLiteral("users")].toArray()) {
        if (user[QStringLiteral("alias")].toString() == alias)
            return user.toObject();
    }
    // An unknown alias fails the test but still returns an empty object so the caller can go on.
    ADD_FAILURE() << "no user " << alias.toStdString();
    return {};
}

int TestServer::postCount(const QString& path) const
{
    QFile counts(file(QStringLiteral("posts.json")));
    // No counts file yet means no POSTs at all.
    if (!counts.open(QIODevice::ReadOnly))
        return 0;
    // A path missing from the file counts as zero.
    return QJsonDocument::fromJson(counts.readAll()).object()[path].toInt();
}

void TestServer::installConfiguration(const QString& extraLines) const
{
    QFile source(state[QStringLiteral("ini")].toString());
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray content = source.readAll();
    // Makes sure the extra lines start on a line of their own.
    if (!content.endsWith('\n'))
        content += '\n';
    content += extraLines.toUtf8();
    const QString configDir = QString::fromLocal8Bit(std::getenv("XDG_CONFIG_HOME")) + QStringLiteral("/Borvelantric");
    ASSERT_TRUE(QDir().mkpath(configDir));
    QFile target(configDir + QStringLiteral("/Kelvo.ini"));
    // The directory is created if needed and the file is truncated, so each call replaces the
    // previous configuration.
    ASSERT_TRUE(target.open(QIODevice::WriteOnly | QIODevice::Truncate));
    target.write(content);
}

void TestServer::acceptThisProgram() const
{
    QFile program(QStringLiteral("/proc/self/exe"));
    ASSERT_TRUE(program.open(QIODevice::ReadOnly));
    const QByteArray content = program.readAll();
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(content.constData()), content.size(), digest);
    // One list line is the lowercase hex digest plus a newline.
    const QByteArray line = QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex() + '\n';
    // Listed once: the server tries every line at each sign-in, and the suites' processes, many at once, all
    // run one of a few programs.
    QFile list(state[QStringLiteral("softwareFingerprintFile")].toString());
    ASSERT_TRUE(list.open(QIODevice::ReadWrite | QIODevice::Append)) << list.fileName().toStdString();
    // The exclusive lock keeps concurrent test processes from interleaving the check and the
    // append. It is released when the file is closed.
    ASSERT_EQ(flock(list.handle(), LOCK_EX), 0);
    // Append mode still writes at the end, but reading the existing lines needs a seek to the
    // start.
    list.seek(0);
    const QByteArray listed = list.readAll();
    // A match counts only at the start or right after a newline, so only whole lines match and
    // repeat calls add nothing.
    if (!listed.startsWith(line) && !listed.contains('\n' + line)) {
        ASSERT_EQ(list.write(line), line.size());
    }
}

ByteArray TestServer::certificateId(const QJsonObject& user, int index)
{
    // Certificate ids are kept in the state as hex text.
    return ByteArray::fromHex(
        user[QStringLiteral("certificates")][index][QStringLiteral("id")].toString().toStdString());
}

QString TestServer::keyFile(const QJsonObject& user, int index) const
{
    return file(user[QStringLiteral("certificates")][index][QStringLiteral("key")].toString());
}

QString TestServer::code(const QJsonObject& user, const QString& challenge)
{
    // Codes are [challenge, code] pairs; an unknown challenge fails the test and returns an empty
    // string.
    for (const QJsonValue& pair : user[QStringLiteral("card")][QStringLiteral("codes")].toArray()) {
        if (pair[0].toString() == challenge)
            return pair[1].toString();
    }
    ADD_FAILURE() << "no code for challenge " << challenge.toStdString();
    return {};
}

ByteArray TestServer::rawPrivate(const QJsonObject& user, const ByteArray& data, int index) const
{
    std::FILE* pem = std::fopen(keyFile(user, index).toLocal8Bit().constData(), "r");
    EXPECT_NE(pem, nullptr);
    if (!pem)
        return {};
    // No passphrase callback is given, so the key file must be unencrypted.
    EVP_PKEY* key = PEM_read_PrivateKey(pem, nullptr, nullptr, nullptr);
    std::fclose(pem);
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key, nullptr);
    EVP_PKEY_decrypt_init(context);
    // Without padding, decrypt is the bare data^d mod n; the data must have the modulus length and
    // be below the modulus.
    EVP_PKEY_CTX_set_rsa_padding(context, RSA_NO_PADDING);
    std::size_t length = 0;
    // The first call, with no output buffer, only reports the size; the second writes the result.
    EVP_PKEY_decrypt(context, nullptr, &length, data.data(), data.size());
    ByteArray out(length, 0);
    EVP_PKEY_decrypt(context, out.data(), &length, data.data(), data.size());
    out.resize(length);
    EVP_PKEY_CTX_free(context);
    EVP_PKEY_free(key);
    return out;
}

ByteArray TestServer::rsaInput()
{
    // Starting with 00 01 keeps the value below any 2048-bit modulus, whose top bit is set. Bytes
    // 200 to 255 hold their own index, so the block does not end in FF.
    ByteArray data(256, 0xFF);
    data[0] = 0x00;
    data[1] = 0x01;
    for (std::size_t i = 200; i < 256; ++i)
        data[i] = static_cast<unsigned char>(i);
    return data;
}

ByteArray readBytes(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return ByteArray(convert(file.readAll()));
}

QCoreApplication& testApplication()
{
    static int argc = 1;
    static char name[] = "protocol_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* application =
        QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return *application;
}
