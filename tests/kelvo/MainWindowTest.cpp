// The main window's buttons over the program's own services: the show button reads the store on every click,
// and the download button runs the protocol runner against the test signature server.
#include "DialogRobot.h"
#include "KelvoTestSupport.h"
#include "kelvo/DialogMain.h"
#include "runner/Services.h"

#include "protocol/TestServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTreeWidget>

using namespace kelvotest;
using signintest::child;
using signintest::click;

namespace {

// Same static-initialisation call as in the certificate-list tests, so dates and texts use the
// pinned zone and Danish formats.
const bool pinned = (pinTimeZoneAndLocale(), true);

class MainWindow : public StoreTest {
protected:
    // Clicks the show button and expects exactly one modal window, of class expectedClass, which
    // is closed with closeButton; rows of -1 skips the row count, as for the no-certificates
    // window, which the callers check without a list.
    void showAndClose(DialogMain& window, const char* expectedClass, const char* closeButton, int rows = -1)
    {
        ModalScript script({[=](QWidget* shown) {
            EXPECT_EQ(shown->metaObject()->className(), std::string(expectedClass));
            if (rows >= 0) {
                EXPECT_EQ(child<QTreeWidget>(shown, "treeViewCertificates")->topLevelItemCount(), rows);
            }
            click(child<QPushButton>(shown, closeButton));
        }});
        click(child<QPushButton>(&window, "pbShowClientCertificates"));
        EXPECT_EQ(script.seen().size(), 1u);
        EXPECT_TRUE(window.isVisible());
    }
};

TEST_F(MainWindow, ShowButtonReadsTheStoreOnEveryClick)
{
    Services services(QStringLiteral("Kelvo_Konfigurationsprogram"));
    DialogMain window(&services);
    window.show();
    // The store is still empty, so the show button opens the no-certificates window.
    showAndClose(window, "DialogNoCertificatesInstalled", "btnOK");
    testcerts::CertSpec spec;
    spec.policies = personPolicy;
    // A certificate with only the person policy; the next click must find it, because the show
    // button reads the store again on each click.
    install(certificate(spec));
    showAndClose(window, "DialogShowCertificates", "btnClose", 1);
}

TEST_F(MainWindow, DownloadButtonInstallsTheServersCertificateIntoTheStore)
{
    const TestServer& server = TestServer::shared();
    server.installConfiguration();
    server.acceptThisProgram();
    const QJsonObject anna = server.user(QStringLiteral("anna"));
    // Id of anna's first certificate on the server; the store's certificate hash is later compared
    // with it in lower case.
    const QString certificateId = anna[QStringLiteral("certificates")][0][QStringLiteral("id")].toString();

    Services services(QStringLiteral("Kelvo_Konfigurationsprogram"));
    DialogMain window(&services);
    window.show();
    {
        // The robot takes any other window for an unexpected one: it lives only for the download.
        DialogRobot robot;
        // Fills in anna's login, asks for the newest certificate only and accepts the dialog.
        robot.then(QStringLiteral("DialogGetCertificate"), [&](QWidget* w) {
            DialogRobot::type(w, "txtUserName", QStringLiteral("anna"));
            DialogRobot::type(w, "txtPassword", anna[QStringLiteral("password")].toString());
            DialogRobot::tick(w, "cbGetNewestCertOnly");
            DialogRobot::accept(w);
        });
        // Any message box is closed, and what it said is recorded in robot.boxes for the check
        // below.
        robot.then(QStringLiteral("QMessageBox"), DialogRobot::closeBox);
        click(child<QPushButton>(&window, "pbGetServerCertificate"));
        EXPECT_TRUE(robot.done());
        EXPECT_EQ(robot.boxes, QStringList{QStringLiteral("Nyeste certifikat installeret|"
                                                          "Det nyeste certifikat blev hentet og installeret korrekt.")});
    }

    // Reloads the fixture's store from disk so that it includes the files the download wrote.
    store->loadClientCertificates();
    ASSERT_EQ(store->certificates().size(), 1);
    EXPECT_EQ(QString::fromStdString(store->certificates().at(0).getCertHash().toHex(false)), certificateId.toLower());
    // The download is also expected to have installed root CA certificates.
    EXPECT_FALSE(store->rootCaCertificates().isEmpty());
    showAndClose(window, "DialogShowCertificates", "btnClose", 1);
}

TEST_F(MainWindow, CancelledDownloadShowsNothingMore)
{
    const TestServer& server = TestServer::shared();
    server.installConfiguration();
    Services services(QStringLiteral("Kelvo_Konfigurationsprogram"));
    DialogMain window(&services);
    window.show();
    DialogRobot robot;
    // The download dialog is cancelled, so no box follows, nothing reaches the store and the main
    // window stays open.
    robot.then(QStringLiteral("DialogGetCertificate"), DialogRobot::cancel);
    click(child<QPushButton>(&window, "pbGetServerCertificate"));
    EXPECT_TRUE(robot.done());
    EXPECT_TRUE(robot.boxes.isEmpty());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(userFiles().isEmpty());
}

TEST_F(MainWindow, AFailingDownloadEndsInTheUnexpectedErrorBoxAndTheWindowStays)
{
    // Without a user interface (fake-GUI setting) the runner refuses to start a download.
    const QString configDir = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Borvelantric");
    QDir().mkpath(configDir);
    QFile ini(configDir + QStringLiteral("/Kelvo.ini"));
    // Truncate replaces any earlier settings file, so only the fake-GUI setting is in force.
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write("[General]\nFakeGuiConfiguration=auto\n");
    ini.close();

    Services services(QStringLiteral("Kelvo_Konfigurationsprogram"));
    DialogMain window(&services);
    window.show();
    // The error box is the only window expected; its Ok ends the run, and the main window must
    // survive.
    ModalScript script({shoot("kelvo_DialogMain_UnexpectedError", press(QMessageBox::Ok))});
    click(child<QPushButton>(&window, "pbGetServerCertificate"));
    ASSERT_EQ(script.seen().size(), 1u);
    EXPECT_EQ(script.seen()[0].title, QStringLiteral("Uventet fejl"));
    EXPECT_EQ(script.seen()[0].text, QStringLiteral("Uventet fejl"));
    EXPECT_EQ(script.seen()[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(window.isVisible());
}

} // namespace
