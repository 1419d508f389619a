/*
 * Tests the file logger through SimpleLogManager. Each fixture owns a fresh Manager and a
 * temporary log file. init hands the manager a FakeConfiguration carrying the file, the switch and
 * the level text, along with the program name; the test then reads the file back and matches
 * single lines against linePattern. Loggers come from the manager's registry by file name, before
 * or after Init, and Init's settings reach both kinds. Separate tests cover the level table, the
 * static AnyEnabled count, the properties' case-insensitive keys and the process-wide instance.
 */
#include "LogTestSupport.h"
#include "logging/FileBasedConcurrencyAwareLogger.h"
#include "support/TempDir.h"
#include "config/FakeConfiguration.h"

#include <QDir>
#include <QRegularExpression>
#include <QThread>

#include <memory>

#include <gtest/gtest.h>

using namespace Qoz::Torvi::Logging;
using logtest::linePattern;
using logtest::readLines;

namespace {

// Members initialize in declaration order: dir exists before logFile asks it for a path.
class LoggingTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    QString logFile = QString::fromStdString(dir.file("test.log"));
    logtest::Manager m;

    void init(const QString& level, bool enabled = true)
    {
        // Every call re-initializes the same manager, so a test can switch level, switch or
        // program name several times over.
        m.manager.Init(FakeConfiguration(logFile, enabled, level), "TestProgram");
    }

    // The lines that a given file's logger wrote.
    QStringList linesOf(const QString& file) const
    {
        // Keeps only the lines whose file part is the given name. The "] - " prefix and ':' suffix
        // keep out the system-information block and lines of other loggers whose names merely
        // contain it.
        return readLines(logFile).filter(QStringLiteral("] - ") + file + QLatin1Char(':'));
    }
};

TEST_F(LoggingTest, LineHasTimeProgramThreadFileLineLabelAndText)
{
    // The logger is taken before init, yet it still writes with init's settings.
    ITorviLogger* logger = m.manager.GetLogger("logging/sample.cpp");
    init(QStringLiteral("TRACE"));
    // The text is written as given: %1 and %2 are not treated as placeholders.
    logger->Info(42, "text with %1 and %2 kept");

    const QStringList lines = linesOf(QStringLiteral("logging/sample.cpp"));
    ASSERT_EQ(lines.size(), 1);
    // The thread name comes from the current QThread's object name, which may be empty for the
    // test's main thread.
    const QString expected = linePattern(QStringLiteral("TestProgram"), QThread::currentThread()->objectName(),
                                         QStringLiteral("logging/sample.cpp"), 42, QStringLiteral("INFO"),
                                         QStringLiteral("text with %1 and %2 kept"));
    EXPECT_TRUE(QRegularExpression(expected).match(lines[0]).hasMatch()) << lines[0].toStdString();
}

TEST_F(LoggingTest, NamedAndUnnamedThreadsAndMissingNames)
{
    init(QStringLiteral("TRACE"));
    // An empty file name appears as "Null" in the line.
    ITorviLogger* unnamedFile = m.manager.GetLogger("");

    // The cast picks the const char* overload. A null text is written as "Null".
    QThread* worker = QThread::create([&] { unnamedFile->Error(7, static_cast<const char*>(nullptr)); });
    worker->setObjectName(QStringLiteral("worker"));
    worker->start();
    // Waits before deleting the thread and before reading, so the line is in the file.
    worker->wait();
    delete worker;

    const QStringList lines = readLines(logFile).filter(QStringLiteral("] - Null:7"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(QRegularExpression(linePattern(QStringLiteral("TestProgram"), QStringLiteral("worker"),
                                               QStringLiteral("Null"), 7, QStringLiteral("Error"),
                                               QStringLiteral("Null")))
                    .match(lines[0])
                    .hasMatch())
        << lines[0].toStdString();

    // A thread without a name: the part in parentheses begins with the blank.
    QThread* unnamed = QThread::create([&] { unnamedFile->Info(8, QStringLiteral("x")); });
    unnamed->start();
    unnamed->wait();
    delete unnamed;
    const QStringList unnamedLines = readLines(logFile).filter(QStringLiteral("] - Null:8"));
    ASSERT_EQ(unnamedLines.size(), 1);
    // With an empty name the parentheses start with the blank, as in "TestProgram( 4711 )]".
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(TestProgram\( \d+ \)\])")).match(unnamedLines[0]).hasMatch())
        << unnamedLines[0].toStdString();
}

// One row of the level table.
struct LevelCase {
    const char* levelText;
    bool trace, info, error; // which calls are written
    bool systemInfo;         // whether the system-information block is written
};

class LogLevelTest : public LoggingTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LogLevelTest, LevelSelectsCallsAndSystemInformation)
{
    const LevelCase& c = GetParam();
    ITorviLogger* logger = m.manager.GetLogger("levels.cpp");
    init(QString::fromLatin1(c.levelText));
    logger->Trace(1, "t");
    logger->Info(2, QStringLiteral("i"));
    logger->Error(3, "e");

    const QStringList lines = linesOf(QStringLiteral("levels.cpp"));
    // The three labels are spelled TRACE, INFO and Error; the filters match these spellings
    // exactly.
    EXPECT_EQ(lines.filter(QStringLiteral("levels.cpp:1 - [TRACE] - t")).size(), c.trace ? 1 : 0);
    EXPECT_EQ(lines.filter(QStringLiteral("levels.cpp:2 - [INFO] - i")).size(), c.info ? 1 : 0);
    EXPECT_EQ(lines.filter(QStringLiteral("levels.cpp:3 - [Error] - e")).size(), c.error ? 1 : 0);

    // The system-information block is filed under "SystemInfo". Its line carries the TRACE label
    // whatever level was set, and the block ends with a marker written once.
    const QStringList systemInfo = linesOf(QStringLiteral("SystemInfo"));
    EXPECT_EQ(systemInfo.size(), c.systemInfo ? 1 : 0);
    if (c.systemInfo) {
        EXPECT_TRUE(systemInfo[0].contains(QStringLiteral("- [TRACE] - ")));
        EXPECT_EQ(readLines(logFile).filter(QStringLiteral("*** SYSTEM INFORMATION END ***")).size(), 1);
    }
}

// Level text is matched without regard to case: "trace" acts as TRACE and "Info" as INFO.
INSTANTIATE_TEST_SUITE_P(Levels, LogLevelTest,
                         ::testing::Values(LevelCase{"TRACE", true, true, true, true},
                                           LevelCase{"trace", true, true, true, true},
                                           LevelCase{"Info", false, true, true, true},
                                           LevelCase{"ERROR", false, false, true, true},
                                           // An unknown level leaves every logger at TRACE, with no block.
                                           LevelCase{"verbose", true, true, true, false}));

TEST_F(LoggingTest, NothingWrittenBeforeInitOrWhenDisabled)
{
    ITorviLogger* logger = m.manager.GetLogger("off.cpp");
    // Init with only a file name and program name leaves logging off, so not even the file is
    // created.
    m.manager.Init(logFile.toLocal8Bit().constData(), "TestProgram");
    logger->Error(1, "before Init(configuration)");
    EXPECT_FALSE(QFile::exists(logFile));

    // With the switch off, neither the earlier logger nor one fetched afterwards writes, and the
    // file is still not created.
    init(QStringLiteral("TRACE"), false);
    logger->Error(2, "disabled");
    m.manager.GetLogger("later.cpp")->Error(3, "disabled");
    EXPECT_FALSE(QFile::exists(logFile));
    EXPECT_FALSE(m.manager.IsLogging());

    // Switching on again reaches loggers handed out before.
    init(QStringLiteral("ERROR"));
    EXPECT_TRUE(m.manager.IsLogging());
    logger->Error(4, "on");
    // Exactly one line: the lines written while switched off were dropped, not held back.
    EXPECT_EQ(linesOf(QStringLiteral("off.cpp")).size(), 1);
}

TEST_F(LoggingTest, LogFileInMissingDirectoryDropsLines)
{
    // Reassigning logFile before init points the logger into a directory that does not exist. The
    // logger does not create it, and the line is lost without error.
    logFile = QString::fromStdString(dir.file("missing/sub/test.log"));
    init(QStringLiteral("TRACE"));
    m.manager.GetLogger("drop.cpp")->Error(1, "dropped");
    EXPECT_FALSE(QDir(QString::fromStdString(dir.file("missing"))).exists());
}

TEST_F(LoggingTest, RegistryHandsOutOneLoggerPerNameAndNewOnesAtTrace)
{
    ITorviLogger* first = m.manager.GetLogger("same.cpp");
    // The same name, given as char* or as QString, yields the same pointer.
    EXPECT_EQ(first, m.manager.GetLogger(QStringLiteral("same.cpp")));

    init(QStringLiteral("ERROR"));
    // init sets the level on loggers already handed out. A logger made after init starts at TRACE
    // and switched on, not at the configured ERROR.
    EXPECT_EQ(first->GetLogLevel(), ITorviLogger::ERROR);
    ITorviLogger* later = m.manager.GetLogger("later.cpp");
    EXPECT_EQ(later->GetLogLevel(), ITorviLogger::TRACE);
    EXPECT_TRUE(later->GetEnabled());
}

TEST_F(LoggingTest, LaterLevelWritesSystemInformationOnlyAtTrace)
{
    // The first init writes the block even at INFO. The ERROR init after it adds none, and only
    // the later TRACE init adds a second.
    init(QStringLiteral("INFO"));
    init(QStringLiteral("ERROR"));
    EXPECT_EQ(linesOf(QStringLiteral("SystemInfo")).size(), 1);
    init(QStringLiteral("TRACE"));
    EXPECT_EQ(linesOf(QStringLiteral("SystemInfo")).size(), 2);
}

TEST_F(LoggingTest, InitReplacesProgramName)
{
    ITorviLogger* logger = m.manager.GetLogger("name.cpp");
    init(QStringLiteral("INFO"));
    logger->Info(1, "first");
    // Only the program name changes; the earlier line keeps the old one.
    m.manager.Init(FakeConfiguration(logFile, true, QStringLiteral("INFO")), "Other");
    logger->Info(2, "second");

    const QStringList lines = linesOf(QStringLiteral("name.cpp"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(QStringLiteral(" - TestProgram(")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral(" - Other(")));
}

// The process-wide "any logger on" answer that callers test before building a line: it must follow every
// switch of every logger, a repeated switch included, and forget a logger that goes while switched on.
TEST(AnyLoggerEnabledTest, FollowsEverySwitchAndDestroyedLoggers)
{
    using Internal::FileBasedConcurrencyAwareLogger;
    // Held by unique_ptr so that the manager and its loggers can be destroyed in the middle of the
    // test.
    auto scoped = std::make_unique<logtest::Manager>();
    ITorviLogger* a = scoped->manager.GetLogger("a");
    ITorviLogger* b = scoped->manager.GetLogger("b");
    // AnyEnabled counts every logger in the process. The assertion relies on no other live logger
    // being switched on, such as those of the instance that GetInstance returns.
    ASSERT_FALSE(FileBasedConcurrencyAwareLogger::AnyEnabled()) << "a manager's loggers start switched off";

    a->SetEnabled(true);
    // Enabling a twice counts once, so one disable of a later leaves only b switched on.
    a->SetEnabled(true);
    b->SetEnabled(true);
    a->SetEnabled(false);
    EXPECT_TRUE(FileBasedConcurrencyAwareLogger::AnyEnabled()) << "b is still on";
    b->SetEnabled(false);
    EXPECT_FALSE(FileBasedConcurrencyAwareLogger::AnyEnabled()) << "a repeated switch counts once";

    // SetLogging(true) switches on every logger of this manager.
    scoped->manager.SetLogging(true);
    EXPECT_TRUE(FileBasedConcurrencyAwareLogger::AnyEnabled());
    // Destroying the manager destroys loggers that are still switched on, and the count drops with
    // them.
    scoped.reset();
    EXPECT_FALSE(FileBasedConcurrencyAwareLogger::AnyEnabled()) << "destroyed loggers count no more";
}

TEST(LoggerPropertiesTest, KeysIgnoreCaseAndUnknownKeysAreInert)
{
    Internal::FileBasedConcurrencyAwareLoggerConfiguration properties(QStringLiteral("a.log"),
                                                                      QStringLiteral("App"), 5);
    EXPECT_EQ(properties.GetProperty(QStringLiteral("FileName")), QStringLiteral("a.log"));
    EXPECT_EQ(properties.GetProperty(QStringLiteral("APPNAME")), QStringLiteral("App"));
    // maxTries was given as the number 5 and reads back as the text "5"; an unknown key reads as a
    // null QString.
    EXPECT_EQ(properties.GetProperty(QStringLiteral("maxTries")), QStringLiteral("5"));
    EXPECT_EQ(properties.GetProperty(QStringLiteral("other")), QString());

    // SetProperty ignores unknown keys and overwrites known ones, whatever case the key is written
    // in.
    properties.SetProperty(QStringLiteral("other"), QStringLiteral("x"));
    properties.SetProperty(QStringLiteral("FILENAME"), QStringLiteral("b.log"));
    EXPECT_EQ(properties.GetProperty(QStringLiteral("other")), QString());
    EXPECT_EQ(properties.GetProperty(QStringLiteral("filename")), QStringLiteral("b.log"));
}

TEST(LogManagerInstanceTest, OneInstanceStartingSilent)
{
    // Both calls return one object, and it starts with logging off and its loggers switched off.
    SimpleLogManager& manager = SimpleLogManager::GetInstance();
    EXPECT_EQ(&manager, &SimpleLogManager::GetInstance());
    EXPECT_FALSE(manager.IsLogging());
    EXPECT_FALSE(manager.GetLogger("instance.cpp")->GetEnabled());
}

} // namespace
