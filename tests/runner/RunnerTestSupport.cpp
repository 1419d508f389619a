/*
 * Helpers shared by the runner tests: a hex SHA-256 digest of a byte array, a snapshot of the
 * files the runner stored under ~/.kelvo, and test-server addresses that carry a run tag and
 * knobs.
 */
#include "RunnerTestSupport.h"

#include "protocol/TestServer.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <QDir>

namespace runnertest {

std::string sha256Hex(const ByteArray& bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(bytes.data(), bytes.size(), digest);
    return ByteArray(digest, digest + sizeof digest).toHex(false);
}

// Every file under ~/.kelvo with its content, by path relative to it.
std::map<std::string, ByteArray> storedFiles()
{
    std::map<std::string, ByteArray> files;
    const QDir base(QDir::homePath() + QStringLiteral("/.kelvo"));
    // Only one level of subdirectories is walked, so files lying directly in ~/.kelvo and anything
    // nested deeper are left out.
    for (const QString& dir : base.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        for (const QString& name : QDir(base.filePath(dir)).entryList(QDir::Files))
            files[(dir + QLatin1Char('/') + name).toStdString()] = readBytes(base.filePath(dir + QLatin1Char('/') + name));
    }
    return files;
}

QString addressWithKnobs(const QString& knobs, int run)
{
    // The run's tag always comes first; SkipEmptyParts drops doubled or trailing blanks, so an
    // empty knobs string yields an address with the tag alone.
    return TestServer::shared().urlWithKnobs(QStringList{TestServer::testTag(run)} +
                                             knobs.split(QLatin1Char(' '), Qt::SkipEmptyParts));
}

} // namespace runnertest
