// Many threads log at once through shared and own loggers while the manager hands out loggers and switches
// them; run under ThreadSanitizer too.
#include "LogTestSupport.h"
#include "support/TempDir.h"
#include "config/FakeConfiguration.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace Qoz::Torvi::Logging;

TEST(LoggingThreadsTest, ConcurrentLinesArriveWholeAndComplete)
{
    // 8 threads of 150 lines each means 1200 lines are expected.
    constexpr int kThreads = 8;
    constexpr int kLinesPerThread = 150;

    testsupport::TempDir dir;
    const QString logFile = QString::fromStdString(dir.file("threads.log"));
    logtest::Manager m;
    m.manager.Init(FakeConfiguration(logFile, true, QStringLiteral("TRACE")), "Threads");
    ITorviLogger* shared = m.manager.GetLogger("shared.cpp");

    std::atomic<bool> done{false};
    // Loops until done, each pass fetching one of 50 names (new loggers in the first 50 passes,
    // the same names after that) and re-running SetLogging and the file-name Init. Registry
    // lookups and switches thereby race with the writers.
    std::thread churn([&] {
        // Registry and switches change while lines are written; logging stays on throughout.
        for (int i = 0; !done.load(); ++i) {
            m.manager.GetLogger(("churn" + std::to_string(i % 50) + ".cpp").c_str());
            m.manager.SetLogging(true);
            m.manager.Init(logFile.toLocal8Bit().constData(), "Threads");
        }
    });

    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            ITorviLogger* own = m.manager.GetLogger(("own" + std::to_string(t) + ".cpp").c_str());
            for (int i = 0; i < kLinesPerThread; ++i) {
                // Even lines go to the shared logger and odd lines to the thread's own, 75 each.
                ITorviLogger* logger = i % 2 ? own : shared;
                logger->Info(i, QStringLiteral("thread %1 line %2").arg(t).arg(i));
            }
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    // done is set only after every writer has joined, so churn overlaps all of the writing.
    done.store(true);
    churn.join();

    // std::threads have no Qt object name, so the parentheses hold only the blank and the id.
    const QRegularExpression whole(
        QStringLiteral(R"(^\d\d-\d\d-\d\d \S+ \d\d:\d\d:\d\d - Threads\( \d+ \)\] - (shared|own\d)\.cpp:\d+ - )"
                       R"(\[INFO\] - thread \d line \d+$)"));
    const QStringList lines = logtest::readLines(logFile).filter(QStringLiteral("[INFO] - thread "));
    // A count off from 1200 shows lost or duplicated lines; the regex below catches lines broken
    // or interleaved by another writer.
    ASSERT_EQ(lines.size(), kThreads * kLinesPerThread);
    for (const QString& line : lines)
        ASSERT_TRUE(whole.match(line).hasMatch()) << line.toStdString();
    // Thread numbers are single digits, so " - thread 1 line " cannot match thread 10; each thread
    // must own exactly 150 lines.
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral(" - thread %1 line ").arg(t))).size(),
                  kLinesPerThread);
}
