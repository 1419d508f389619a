/*
 * Tests the per-certificate counter file that SecurityAdviceHandler keeps in
 * ~/.kelvo/user_certificates: reading the next advice index while advancing or deleting the file,
 * recreating it, removing it, and failing to write it. Each test starts without a counter file,
 * writes its bytes directly where needed and compares the file afterwards.
 */
#include "runner/SecurityAdviceHandler.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <optional>

namespace {

const ByteArray kHash = ByteArray::fromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");

QString userCertificateDir()
{
    return QDir::homePath() + QStringLiteral("/.kelvo/user_certificates");
}

QString counterPath()
{
    // The file name is the hex text of kHash with "-sac.bin" appended, the path the tests expect a
    // handler made from kHash to use.
    return userCertificateDir() + QStringLiteral("/00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff-sac.bin");
}

// The counter file's content, or nothing when there is no file.
std::optional<QByteArray> counterFile()
{
    QFile file(counterPath());
    // A missing file gives std::nullopt, which keeps it apart from an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

void writeCounterFile(const QByteArray& content)
{
    // A fatal assertion here ends only this helper, not the calling test.
    ASSERT_TRUE(QDir().mkpath(userCertificateDir()));
    QFile file(counterPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

class SecurityAdviceHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QFile::remove(counterPath());
        QDir().mkpath(userCertificateDir());
    }
};

struct NextIndexCase {
    const char* name;
    std::optional<QByteArray> before;
    int index;
    std::optional<QByteArray> after;
};

TEST_F(SecurityAdviceHandlerTest, NextIndexReadsTheFirstByteAndAdvancesOrRemovesTheFile)
{
    // The first byte is read as unsigned: values 0 to 4 return that index and store one more,
    // while 5 and above, 255 included, return -1 and delete the file.
    const NextIndexCase cases[] = {
        {"no file: no advice, nothing created", std::nullopt, -1, std::nullopt},
        {"fresh counter", QByteArray(1, '\0'), 0, QByteArray(1, '\1')},
        {"fifth advice", QByteArray(1, '\4'), 4, QByteArray(1, '\5')},
        {"all five shown", QByteArray(1, '\5'), -1, std::nullopt},
        {"255 is a large count, not -1", QByteArray(1, '\xff'), -1, std::nullopt},
        {"empty file counts as 0", QByteArray(), 0, QByteArray(1, '\1')},
        {"only the first byte counts; the write leaves one byte", QByteArray("\x02\x09\x09", 3), 2, QByteArray(1, '\3')},
    };
    for (const NextIndexCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed per case so every row starts from its own "before" state.
        QFile::remove(counterPath());
        if (c.before)
            writeCounterFile(*c.before);
        SecurityAdviceHandler handler(kHash);
        EXPECT_EQ(handler.getNextSecurityAdviceIndex(), c.index);
        EXPECT_EQ(counterFile(), c.after);
    }
}

TEST_F(SecurityAdviceHandlerTest, ACreatedCounterGivesFiveAdvicesInOrderThenNone)
{
    SecurityAdviceHandlerFactory factory;
    {
        // The download makes its handler from a temporary hash.
        std::unique_ptr<SecurityAdviceHandler> handler(factory.create(ByteArray(kHash)));
        // Overwritten after the handler exists to show that creating resets a counter already in
        // place.
        writeCounterFile(QByteArray(1, '\3'));
        handler->createSecurityAdviceFile();
        EXPECT_EQ(counterFile(), QByteArray(1, '\0')) << "installing again starts over";
    }
    std::vector<int> indexes;
    // A fresh handler per operation means the count survives only in the file: 0 through 4, then
    // -1 once the file is gone.
    for (int operation = 0; operation < 7; ++operation)
        indexes.push_back(std::unique_ptr<SecurityAdviceHandler>(factory.create(kHash))->getNextSecurityAdviceIndex());
    EXPECT_EQ(indexes, (std::vector<int>{0, 1, 2, 3, 4, -1, -1}));
    EXPECT_FALSE(counterFile());
}

TEST_F(SecurityAdviceHandlerTest, RemoveTakesTheFileAwayAndIsQuietWithoutOne)
{
    SecurityAdviceHandler handler(kHash);
    // Removing with no file present must not throw.
    handler.removeSecurityAdviceFile();
    handler.createSecurityAdviceFile();
    ASSERT_TRUE(counterFile());
    handler.removeSecurityAdviceFile();
    EXPECT_FALSE(counterFile());
    EXPECT_EQ(handler.getNextSecurityAdviceIndex(), -1);
}

TEST_F(SecurityAdviceHandlerTest, ACounterThatCannotBeWrittenThrowsWithItsPathAndKeepsTheOldFile)
{
    // A directory in place of the counter file: it can be neither replaced nor written, even by root.
    ASSERT_TRUE(QDir().mkpath(counterPath()));
    SecurityAdviceHandler handler(kHash);
    try {
        handler.createSecurityAdviceFile();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "SecurityAdviceHandler::setSecurityAdviceCounter: Security advice file " +
                                             counterPath().toStdString() + " could not be opened for writing.");
    }
    // Reading the directory fails and counts as 0, so the handler then tries to write 1 and
    // throws.
    EXPECT_THROW(handler.getNextSecurityAdviceIndex(), std::runtime_error) << "unreadable counts as 0, then the write fails";
    // Removes the directory standing in for the counter file; it is not reached if the assertion
    // at the top fails.
    QDir().rmdir(counterPath());
}

} // namespace
