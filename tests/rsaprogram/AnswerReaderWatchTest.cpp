// The watch on the answer's pipe: it tells when the reading end closes, also inside a dialog's own event
// loop, and the program then ends at once with its logger's line and the failure status.
#include "SigninTestSupport.h"

#include "logging/SimpleLogManager.h"
#include "rsaprogram/AnswerReaderWatch.h"
#include "rsaprogram/PerformRsaStart.h"

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

using Qoz::Torvi::Logging::ITorviLogger;
using Qoz::Torvi::Logging::SimpleLogManager;

class Pipe {
public:
    Pipe() { EXPECT_EQ(pipe2(fds_, O_CLOEXEC), 0); }
    ~Pipe()
    {
        closeReader();
        close(fds_[1]);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    int writer() const { return fds_[1]; }
    void closeReader()
    {
        if (fds_[0] >= 0)
            close(fds_[0]);
        fds_[0] = -1;
    }

private:
    int fds_[2] = {-1, -1};
};

TEST(AnswerReader, GoneOnlyWhenNothingCanReadAnyMore)
{
    Pipe pipe;
    EXPECT_FALSE(AnswerReader_isGone(pipe.writer()));
    // A full pipe waits for its reader: still there.
    fcntl(pipe.writer(), F_SETFL, O_NONBLOCK);
    const char block[4096] = {};
    while (write(pipe.writer(), block, sizeof block) > 0) {
    }
    EXPECT_FALSE(AnswerReader_isGone(pipe.writer()));
    pipe.closeReader();
    EXPECT_TRUE(AnswerReader_isGone(pipe.writer()));

    // Run by hand: a file or /dev/null never loses its reader.
    QFile file(QDir::homePath() + QStringLiteral("/answer"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_FALSE(AnswerReader_isGone(file.handle()));
    QFile null(QStringLiteral("/dev/null"));
    ASSERT_TRUE(null.open(QIODevice::WriteOnly));
    EXPECT_FALSE(AnswerReader_isGone(null.handle()));
}

class AnswerReaderWatchTest : public signintest::GuiTest {};

TEST_F(AnswerReaderWatchTest, TellsOnceWhenTheReadingEndClosesWhileADialogWaits)
{
    Pipe pipe;
    QDialog dialog; // its own event loop, as the sign-in window's
    int told = 0;
    AnswerReaderWatch watch(pipe.writer(), [&] {
        ++told;
        dialog.reject();
    });
    ASSERT_TRUE(watch.watching());
    signintest::later([&] { pipe.closeReader(); }, 100);
    signintest::later([&] { dialog.reject(); }, 5000); // the test's own way out
    QElapsedTimer clock;
    clock.start();
    dialog.exec();
    EXPECT_EQ(told, 1);
    EXPECT_LT(clock.elapsed(), 2000);
    QTest::qWait(100);
    EXPECT_EQ(told, 1) << "a closed reader is told once";
}

TEST_F(AnswerReaderWatchTest, AnOpenPipeOrAFileIsLeftAlone)
{
    Pipe pipe;
    int told = 0;
    AnswerReaderWatch watchPipe(pipe.writer(), [&] { ++told; });
    EXPECT_TRUE(watchPipe.watching());
    QTest::qWait(200);
    EXPECT_EQ(told, 0);

    QFile file(QDir::homePath() + QStringLiteral("/answer"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    AnswerReaderWatch watchFile(file.handle(), [&] { ++told; });
    EXPECT_FALSE(watchFile.watching());
}

// The program's one log line, under its logger's name, then the failure status at once.
TEST(AnswerReaderGone, TheProgramEndsWithItsLoggersLineAndTheFailureStatus)
{
    // The child runs this test again in a process with a HOME of its own; the parent's log path reaches it
    // through the environment.
    setenv("RSAPROGRAM_TEST_LOG", (QDir::homePath() + QStringLiteral("/Kelvo.log")).toLocal8Bit().constData(), 0);
    const QString logFile = QString::fromLocal8Bit(std::getenv("RSAPROGRAM_TEST_LOG"));
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SimpleLogManager::GetInstance().Init(logFile.toLocal8Bit().constData(), "KelvoPerformRsa");
            SimpleLogManager::GetInstance().SetLevel(ITorviLogger::INFO);
            endWithoutAnswer();
        },
        ::testing::ExitedWithCode(255), "");
    QFile log(logFile);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLocal8Bit(log.readAll()).split(QLatin1Char('\n'));
    const QStringList ours = lines.filter(QStringLiteral("] - (main) Kelvo Logging:"));
    ASSERT_EQ(ours.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(ours[0].contains(QStringLiteral(" - KelvoPerformRsa("))) << ours[0].toStdString();
    EXPECT_TRUE(ours[0].endsWith(QStringLiteral("] - The process that started KelvoPerformRsa is gone: ending without an answer")))
        << ours[0].toStdString();
}

} // namespace
