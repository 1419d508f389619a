/*
 * Tests FileUtil's file writing, reading and listing inside temporary directories. Each write
 * followed by a read must return exactly what was written, and shorter writes must truncate.
 * Failures surface as std::runtime_error, whose text message() captures so it can be compared.
 * Listings return bare names of readable regular files matching the pattern.
 */
#include "support/TempDir.h"
#include "cpp_modules/fileutil.h"

#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

QString qpath(const std::string& path)
{
    return QString::fromStdString(path);
}

ByteArray bytes(const std::string& text)
{
    return ByteArray(text);
}

// Only std::runtime_error is caught; "no exception" lets EXPECT_EQ show a call that did not throw.
std::string message(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no exception";
}

TEST(FileUtilTest, RoundTripsReplaceContent)
{
    testsupport::TempDir dir;
    const QString path = qpath(dir.file("data.bin"));
    // 1 MiB of varying bytes, so any misplaced chunk in reading or writing shows up.
    std::string large(1 << 20, '\0');
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i * 131 + (i >> 8));

    // Each write replaces what the one before left, also with less or nothing.
    for (const std::string& content : {std::string("abc\0def", 7), large, std::string("x"), std::string()}) {
        FileUtil::writeFileFromByteArray(path, bytes(content));
        const ByteArray read = FileUtil::readFileIntoByteArray(path);
        EXPECT_EQ(read.size(), content.size());
        EXPECT_TRUE(read == bytes(content));
        // The on-disk size matches too, so shorter content truncates the file.
        EXPECT_EQ(QFile(path).size(), static_cast<qint64>(content.size()));
    }
}

TEST(FileUtilTest, ReadFailuresThrowTheirText)
{
    testsupport::TempDir dir;
    // A missing file and a directory give the same message.
    for (const std::string& path : {dir.file("missing"), dir.path()}) {
        EXPECT_EQ(message([&] { FileUtil::readFileIntoByteArray(qpath(path)); }),
                  "Unable to open file for reading!")
            << path;
    }
}

TEST(FileUtilTest, FailedWriteIsReportedAndKeepsOldContent)
{
    testsupport::TempDir dir;
    const std::string blocker = dir.file("plain");
    FileUtil::writeFileFromByteArray(qpath(blocker), bytes("old"));

    // Inside a directory that does not exist, under a path whose parent is a file, onto a directory.
    for (const std::string& path : {dir.file("missing/x.cer"), blocker + "/x.cer", dir.path()}) {
        // The message names the full path, and the failed write must not create anything.
        EXPECT_EQ(message([&] { FileUtil::writeFileFromByteArray(qpath(path), bytes("new")); }),
                  "Unable to open certificate file " + path + " for writing.");
    }
    EXPECT_TRUE(FileUtil::readFileIntoByteArray(qpath(blocker)) == bytes("old"));
}

TEST(FileUtilTest, ListingHasOnlyReadableMatchingRegularFiles)
{
    testsupport::TempDir dir;
    const auto touch = [&](const std::string& name) {
        FileUtil::writeFileFromByteArray(qpath(dir.file(name)), bytes("d"));
    };
    touch("a.cer");
    touch("b_user.cer");
    touch("other.txt");
    touch("target.der");
    // The symlink and the directory match the pattern but must be left out, as must the write-only
    // file.
    ASSERT_EQ(symlink(dir.file("target.der").c_str(), dir.file("link.cer").c_str()), 0);
    ASSERT_TRUE(QDir().mkdir(qpath(dir.file("sub.cer"))));
    touch("locked.cer");
    ASSERT_TRUE(QFile::setPermissions(qpath(dir.file("locked.cer")), QFileDevice::WriteOwner));

    QSet<QString> expected{QStringLiteral("a.cer"), QStringLiteral("b_user.cer")};
    // A process running as root can read the write-only file, so it is listed then.
    if (geteuid() == 0) // root reads every file
        expected.insert(QStringLiteral("locked.cer"));
    const QStringList listed = FileUtil::getFilesInDirectory(QDir(qpath(dir.path())), QStringLiteral("*.cer"));
    EXPECT_EQ(QSet<QString>(listed.begin(), listed.end()), expected);

    // Listing a directory that does not exist gives an empty list instead of throwing.
    EXPECT_TRUE(FileUtil::getFilesInDirectory(QDir(qpath(dir.file("none"))), QStringLiteral("*.cer")).isEmpty());
}

} // namespace
