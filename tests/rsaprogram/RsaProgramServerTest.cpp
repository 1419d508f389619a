// KelvoPerformRsa in-process through a whole operation against the test signature server, its real windows
// answered by a robot: standard output holds exactly the answer that the module reads, nothing after it.
#include "DialogRobot.h"
#include "ProgramRun.h"
#include "SigninTestSupport.h"

#include "config/fileconfiguration.h"
#include "cpp_modules/ByteArray.h"
#include "protocol/TestServer.h"

#include <QByteArray>
#include <QDir>
#include <QJsonObject>

#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace rsaprogramtest;

// Qt's digits, apart from the program's own.
std::string upperHex(const ByteArray& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())).toHex().toUpper().toStdString();
}

class RsaProgramServer : public signintest::GuiTest {
protected:
    void SetUp() override
    {
        server.installConfiguration();
        server.acceptThisProgram();
        QDir(QDir::homePath() + QStringLiteral("/.kelvo")).removeRecursively();
    }
    void TearDown() override { EXPECT_TRUE(robot.done()) << "the robot still waits for a window"; }

    // The module's three arguments for anna's first certificate and the block.
    std::vector<std::string> arguments() const
    {
        return {"0061006E006E0061", upperHex(TestServer::certificateId(anna)), upperHex(TestServer::rsaInput())};
    }

    const TestServer& server = TestServer::shared();
    const QJsonObject anna = server.user(QStringLiteral("anna"));
    DialogRobot robot;
};

TEST_F(RsaProgramServer, SuccessIsZeroZeroAndTheResultInUpperCaseDigitsWithoutALineEnd)
{
    robot.then(QStringLiteral("Torvi_Login"), [&](QWidget* w) {
        DialogRobot::type(w, "tbUser", QStringLiteral("anna"));
        DialogRobot::type(w, "tbPassword", anna[QStringLiteral("password")].toString());
        DialogRobot::accept(w);
    });
    robot.then(QStringLiteral("Torvi_OTP"), [&](QWidget* w) {
        DialogRobot::type(w, "tbKeyValue", TestServer::code(anna, DialogRobot::text(w, "lbOTPNumberValue")));
        DialogRobot::accept(w);
    });
    const ProgramRun r = run(arguments());
    EXPECT_EQ(r.exitCode, 0);
    const std::string result = upperHex(server.rawPrivate(anna, TestServer::rsaInput()));
    ASSERT_EQ(result.size(), 512u);
    EXPECT_EQ(r.output.toStdString(), "00" + result);
}

TEST_F(RsaProgramServer, CancelIsFfAndItsTextWithoutALineEnd)
{
    robot.then(QStringLiteral("Torvi_Login"), DialogRobot::cancel);
    const ProgramRun r = run(arguments());
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_EQ(r.output, QStringLiteral("FFError: Cancelled by user"));
}

// The check before each request, on its own: standard output is a socket whose other end is closed, which
// the watch (made for the module's pipe) leaves alone. Not even the handshake goes out.
TEST_F(RsaProgramServer, NoRequestGoesOutOnceNobodyCanReadTheAnswer)
{
    const QString tag = TestServer::testTag(1);
    const QString address = server.urlWithKnobs(QStringList{tag});
    server.installConfiguration(QStringLiteral("ServerUrl=%1\n").arg(address));
    ASSERT_EQ(FileConfiguration().serverUrl(), address);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int answer[2];
            if (socketpair(AF_UNIX, SOCK_STREAM, 0, answer) != 0)
                std::_Exit(2);
            close(answer[0]);
            dup2(answer[1], STDOUT_FILENO);
            // Were a request sent, the sign-in window would come next: cancelled, the program would end with -1.
            robot.then(QStringLiteral("Torvi_Login"), DialogRobot::cancel);
            runWithArguments(arguments());
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(255), "");
    EXPECT_EQ(server.postCount(QStringLiteral("/%1/auth2").arg(tag)), 0);
}

} // namespace
