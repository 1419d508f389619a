#include "RunnerTestSupport.h"

#include "protocol/TestServer.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QUrl>

#include <cstdio>

namespace runnertest {

QApplication& application()
{
    static int argc = 1;
    static char name[] = "runner_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

ByteArray readBytes(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return ByteArray(convert(file.readAll()));
}

std::string sha256Hex(const ByteArray& bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(bytes.data(), bytes.size(), digest);
    return ByteArray(digest, digest + sizeof digest).toHex(false);
}

// data^d mod n with the user's private key, by OpenSSL.
ByteArray opensslRawPrivate(const QString& keyPath, const ByteArray& data)
{
    std::FILE* file = std::fopen(keyPath.toLocal8Bit().constData(), "r");
    EXPECT_NE(file, nullptr);
    EVP_PKEY* key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key, nullptr);
    EVP_PKEY_decrypt_init(context);
    EVP_PKEY_CTX_set_rsa_padding(context, RSA_NO_PADDING);
    std::size_t length = 0;
    EVP_PKEY_decrypt(context, nullptr, &length, data.data(), data.size());
    ByteArray out(length, 0);
    EVP_PKEY_decrypt(context, out.data(), &length, data.data(), data.size());
    out.resize(length);
    EVP_PKEY_CTX_free(context);
    EVP_PKEY_free(key);
    return out;
}

// A PKCS#1 v1.5 signature block shape: below every 2048-bit modulus.
ByteArray rsaInput()
{
    ByteArray data(256, 0xFF);
    data[0] = 0x00;
    data[1] = 0x01;
    for (std::size_t i = 200; i < 256; ++i)
        data[i] = static_cast<unsigned char>(i);
    return data;
}

// Every file under ~/.kelvo with its content, by path relative to it.
std::map<std::string, ByteArray> storedFiles()
{
    std::map<std::string, ByteArray> files;
    const QDir base(QDir::homePath() + QStringLiteral("/.kelvo"));
    for (const QString& dir : base.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        for (const QString& name : QDir(base.filePath(dir)).entryList(QDir::Files))
            files[(dir + QLatin1Char('/') + name).toStdString()] = readBytes(base.filePath(dir + QLatin1Char('/') + name));
    }
    return files;
}

QString addressWithKnobs(const QString& knobs, int run)
{
    QString address = TestServer::shared().url() + QStringLiteral("tag=%1-%2/").arg(QString::fromLatin1(
        ::testing::UnitTest::GetInstance()->current_test_info()->name())).arg(run);
    for (const QString& knob : knobs.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        address += QString::fromLatin1(QUrl::toPercentEncoding(knob, "=,.*")) + QLatin1Char('/');
    return address;
}

} // namespace runnertest
