// The user-id and password dialogs: error display and its reset, the newest-only box, the help windows.
#include "SigninTestSupport.h"

#include "protocol/ProtocolExceptions.h"
#include "signin/DialogGetCertificate.h"
#include "signin/Torvi_Login.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <functional>
#include <memory>
#include <stdexcept>

using namespace signintest;

namespace {

// The two dialogs share their error behaviour; only widget names and accessible texts differ.
struct LoginCase {
    // Passed to SCOPED_TRACE so a failure names the dialog. It also prefixes the screenshot file,
    // e.g. "Torvi_Login-error".
    char const* name;
    // Returns a new dialog with no parent; each test puts it in a unique_ptr, so the test owns and
    // deletes it.
    std::function<Torvi_Dialog*()> make;
    // Casts back to the concrete dialog, since setError is called on that type. The runtime_error
    // passed with the message is never checked by these tests.
    std::function<void(Torvi_Dialog*, QString const&)> setError;
    // Same cast as for setError; the exception's what() is what the dialog shows.
    std::function<void(Torvi_Dialog*, std::exception const&)> setUnexpectedError;
    // Object names that child<> looks up; a wrong name fails with EXPECT_NE and then dereferences
    // null.
    char const* userField;
    char const* passwordField;
    char const* errorLabel;
    char const* userFieldName;    // the first field's accessible name without an error
    char const* errorSuffix;      // after the message in the accessible name during an error
};

// Every test that loops over this table runs both dialogs. A change made to one dialog's error
// behaviour only fails under that dialog's trace name.
LoginCase const cases[] = {
    {"Torvi_Login", [] { return new Torvi_Login(nullptr); },
     [](Torvi_Dialog* d, QString const& m) { static_cast<Torvi_Login*>(d)->setError(m, std::runtime_error("x")); },
     [](Torvi_Dialog* d, std::exception const& e) { static_cast<Torvi_Login*>(d)->setUnexpectedError(e); },
     "tbUser", "tbPassword", "lbPasswordInfo",
     "Bruger I D. Indtast bruger I D her. Dette kan være C P R nummer, kelvo nummer eller selvvalgt bruger I D.",
     " Prøv igen. "},
    {"DialogGetCertificate", [] { return new DialogGetCertificate(nullptr); },
     [](Torvi_Dialog* d, QString const& m) { static_cast<DialogGetCertificate*>(d)->setError(m, std::runtime_error("x")); },
     [](Torvi_Dialog* d, std::exception const& e) { static_cast<DialogGetCertificate*>(d)->setUnexpectedError(e); },
     "txtUserName", "txtPassword", "lbInfo",
     "Brugernavn. Indtast dit brugernavn her. Dette kan være C P R nummer, kelvo nummer eller selvvalgt bruger I D",
     " Prøv igen. "},
};

class LoginDialogsTest : public GuiTest {};

// Each of the two dialogs goes through the same steps: it shows a wrong login, checks the error
// state, then checks that one keystroke undoes the whole state.
TEST_F(LoginDialogsTest, ErrorClearsAndOutlinesTheFieldsShowsTheMessageAndTypingResetsIt)
{
    for (LoginCase const& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Torvi_Dialog> dialog(c.make());
        // NonModal is set before showing, so the shown dialog does not block input to other
        // windows during the checks.
        dialog->setWindowModality(Qt::NonModal);
        // The dialog must be active for the hasFocus check after the error to mean anything.
        showActive(dialog.get());
        auto* user = child<QLineEdit>(dialog.get(), c.userField);
        auto* password = child<QLineEdit>(dialog.get(), c.passwordField);
        auto* label = child<QLabel>(dialog.get(), c.errorLabel);
        // The expected names contain non-ASCII letters, so they are decoded as UTF-8, not Latin-1.
        QString const plainName = QString::fromUtf8(c.userFieldName);
        // Baseline name with no error, compared again after the reset.
        EXPECT_EQ(accessibleName(user), plainName);
        // Focus starts on the password field, so the later hasFocus check proves that setError
        // moved focus to the user field.
        password->setFocus();
        // Both fields are filled so that the emptiness checks after setError prove it cleared
        // them.
        user->setText(QStringLiteral("someone"));
        password->setText(QStringLiteral("wrong"));

        QString const message = QStringLiteral("Forkert bruger-id eller adgangskode.");
        // setError empties both fields. As the comment below says, that clearing runs the reset
        // first, and the message is shown after it.
        c.setError(dialog.get(), message);
        // The clearing ran the reset; the error was shown after it, so it stays.
        EXPECT_TRUE(user->text().isEmpty());
        EXPECT_TRUE(password->text().isEmpty());
        EXPECT_EQ(user->styleSheet(), redLine);
        EXPECT_EQ(password->styleSheet(), redLine);
        EXPECT_EQ(label->text(), message);
        EXPECT_EQ(label->styleSheet(), redText);
        // Composed as message, suffix, then plain name. Here that gives "Forkert bruger-id eller
        // adgangskode. Prøv igen. " followed by the field's plain accessible name.
        EXPECT_EQ(accessibleName(user), message + QString::fromUtf8(c.errorSuffix) + plainName);
        EXPECT_TRUE(user->hasFocus());
        screenshot(dialog.get(), std::string(c.name) + "-error");

        // A single key in the password field clears the red outlines on both fields, the label
        // text and its style, and restores the plain accessible name.
        QTest::keyClick(password, Qt::Key_X);
        EXPECT_TRUE(user->styleSheet().isEmpty());
        EXPECT_TRUE(password->styleSheet().isEmpty());
        EXPECT_TRUE(label->text().isEmpty());
        EXPECT_TRUE(label->styleSheet().isEmpty());
        EXPECT_EQ(accessibleName(user), plainName);
    }
}

TEST_F(LoginDialogsTest, UnexpectedErrorShowsTheExceptionText)
{
    for (LoginCase const& c : cases) {
        SCOPED_TRACE(c.name);
        // The dialog is never shown here: setUnexpectedError must work on a hidden dialog.
        std::unique_ptr<Torvi_Dialog> dialog(c.make());
        c.setUnexpectedError(dialog.get(), std::runtime_error("abc"));
        // The label wraps what() in "Der opstod en uventet fejl (…)"; "abc" becomes "Der opstod en
        // uventet fejl (abc)".
        EXPECT_EQ(child<QLabel>(dialog.get(), c.errorLabel)->text(), QStringLiteral("Der opstod en uventet fejl (abc)"));
        // Our own what() texts are UTF-8 (a protocol failure's Danish text, for one).
        c.setUnexpectedError(dialog.get(), std::runtime_error("Fejl i forbindelsen til IVR-udbyderen, prøv igen."));
        // The ø in what() must come through intact, so what() is read as UTF-8 bytes.
        EXPECT_EQ(child<QLabel>(dialog.get(), c.errorLabel)->text(),
                  QStringLiteral("Der opstod en uventet fejl (Fejl i forbindelsen til IVR-udbyderen, prøv igen.)"));
        // The accessible name uses a fixed sentence ending in a period, not the exception text,
        // then the suffix and the plain name.
        EXPECT_EQ(accessibleName(child<QLineEdit>(dialog.get(), c.userField)),
                  QStringLiteral("Der opstod en uventet fejl.") + QString::fromUtf8(c.errorSuffix)
                      + QString::fromUtf8(c.userFieldName));
        // An unexpected error outlines the password field in red just as setError does.
        EXPECT_EQ(child<QLineEdit>(dialog.get(), c.passwordField)->styleSheet(), redLine);
    }
}

// A long error must wrap inside a scroll area and scroll only up and down.
TEST_F(LoginDialogsTest, ALongErrorScrollsVerticallyOnly)
{
    Torvi_Login login(nullptr);
    login.showDialog();
    // Waiting for exposure gives the layout real sizes, so the scroll bar range below is computed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&login));
    QStringList sentences;
    // Twelve copies of one sentence, joined by spaces, make a text much taller than the label's
    // visible area.
    for (int i = 0; i < 12; ++i)
        sentences << QStringLiteral("Din adgang er spærret, kontakt support for at få den åbnet igen.");
    login.setError(sentences.join(QLatin1Char(' ')), std::runtime_error("x"));
    // Lets the pending layout run, so the scroll bar's maximum reflects the new text.
    QApplication::processEvents();
    auto* area = child<QScrollArea>(&login, "scrollArea");
    EXPECT_EQ(area->widget(), child<QLabel>(&login, "lbPasswordInfo"));
    // A maximum above zero means the text overflows vertically and can be scrolled.
    EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
    // With the horizontal bar always off, the label must wrap rather than widen.
    EXPECT_EQ(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    screenshot(&login, "Torvi_Login-long-error");
}

TEST_F(LoginDialogsTest, LoginReturnsBothFields)
{
    Torvi_Login login(nullptr);
    login.showDialog();
    child<QLineEdit>(&login, "tbUser")->setText(QStringLiteral("bruger"));
    child<QLineEdit>(&login, "tbPassword")->setText(QStringLiteral("hemmelig1"));
    // The password field masks its input.
    EXPECT_EQ(child<QLineEdit>(&login, "tbPassword")->echoMode(), QLineEdit::Password);
    QString userId, password;
    // Scheduled before the get because getUserIdAndPassword blocks in its own wait. The timer
    // fires inside that wait and accepts the dialog.
    later([&] { click(acceptButtonOf(&login)); });
    login.getUserIdAndPassword(userId, password);
    EXPECT_EQ(userId, QStringLiteral("bruger"));
    EXPECT_EQ(password, QStringLiteral("hemmelig1"));
}

// The newest-only box starts ticked, and the get reports the box's state at accept time.
TEST_F(LoginDialogsTest, NewestOnlyIsTickedAtFirstAndTheGetReturnsTheBox)
{
    DialogGetCertificate download(nullptr);
    download.setWindowModality(Qt::NonModal);
    download.showDialog();
    auto* box = child<QCheckBox>(&download, "cbGetNewestCertOnly");
    // The box is ticked before any user action.
    EXPECT_TRUE(box->isChecked());
    QString userId, password;
    bool newestOnly = false;
    later([&] { click(acceptButtonOf(&download)); });
    download.getUserIdAndPasswordAndNewestOnly(userId, password, newestOnly);
    EXPECT_TRUE(newestOnly);

    // The error is set after the first get has returned; the box is then unticked while the error
    // shows.
    download.setError(QStringLiteral("Fejl"), std::runtime_error("x"));
    box->setChecked(false);
    // Unticking the box does not run the reset that typing in a field does, so the label still
    // shows "Fejl".
    EXPECT_EQ(child<QLabel>(&download, "lbInfo")->text(), QStringLiteral("Fejl")) << "the box does not reset an error";
    later([&] { click(acceptButtonOf(&download)); });
    // The second get reads the box as it is now: unticked, so false.
    download.getUserIdAndPasswordAndNewestOnly(userId, password, newestOnly);
    EXPECT_FALSE(newestOnly);
}

// A help button clicked during a get blocks until its help window closes, and the get keeps
// waiting afterwards.
TEST_F(LoginDialogsTest, HelpWindowOpenedDuringAGetBlocksUntilLukAndTheGetGoesOnWaiting)
{
    struct HelpCase {
        // Object name of the help button clicked in the login dialog.
        char const* button;
        // Expected window title of the help window; decoded as UTF-8 because of the æ.
        char const* title;
        char const* screenshotName;
    };
    HelpCase const helps[] = {
        {"btUser", "Hjælp til bruger-id", "Torvi_Login_Username_Help-open"},
        {"btPassword", "Hjælp til adgangskode", "Torvi_Login_Password_Help-open"},
    };
    for (HelpCase const& h : helps) {
        SCOPED_TRACE(h.button);
        // A fresh dialog per button, so nothing from the first help window carries over.
        Torvi_Login login(nullptr);
        showActive(&login);
        child<QLineEdit>(&login, "tbUser")->setText(QStringLiteral("bruger"));
        QString seenTitle;
        bool helpClosed = false;
        // Runs inside getUserIdAndPassword's wait, once that wait has started.
        later([&] {
            // Runs inside the get's wait; the click's handler runs the help window modally.
            later([&] {
                // This inner action is queued before the click and runs 10 ms later inside the
                // help window's own modal loop. Scheduling it after the click would be too late,
                // because the click does not return until the window closes.
                QWidget* help = openModalWindow();
                ASSERT_NE(help, nullptr);
                seenTitle = help->windowTitle();
                // The help window is opened with no parent widget.
                EXPECT_EQ(help->parent(), nullptr);
                screenshot(help, h.screenshotName);
                // Closes the help window by its "pushButton", which ends its modal loop and lets
                // the click below return.
                click(help->findChild<QPushButton*>(QStringLiteral("pushButton")));
                helpClosed = true;
            }, 10);
            click(child<QPushButton>(&login, h.button));
            // helpClosed is already true when the click returns, which proves the click blocked
            // while the help window was open.
            EXPECT_TRUE(helpClosed);
            EXPECT_EQ(openModalWindow(), nullptr);
            // Accepting only now shows the get was still waiting after the help window closed.
            later([&] { click(acceptButtonOf(&login)); });
        });
        QString userId, password;
        login.getUserIdAndPassword(userId, password);
        // Checked after the get returns; seenTitle was set inside the nested action.
        EXPECT_EQ(seenTitle, QString::fromUtf8(h.title));
        // Text typed before the help window opened survives it.
        EXPECT_EQ(userId, QStringLiteral("bruger"));
    }
}

TEST_F(LoginDialogsTest, AccessibleNamesAndTabOrder)
{
    Torvi_Login login(nullptr);
    // The dialog is never shown: accessible names are set at construction.
    EXPECT_EQ(accessibleName(&login), QStringLiteral("Log på. Indtast bruger ID og adgangskode for at logge på"));
    EXPECT_EQ(accessibleName(child<QPushButton>(&login, "btUser")),
              QStringLiteral("Hjælp til bruger I D. Tryk for at få hjælp til bruger I D."));
    EXPECT_EQ(accessibleName(child<QLineEdit>(&login, "tbPassword")),
              QStringLiteral("Adgangskode. Indtast din adgangskode her."));
    QWidget* w = child<QWidget>(&login, "tbUser");
    // Walks the Tab chain from the user field: its help button, the password field, then the
    // password help button.
    for (char const* next : {"btUser", "tbPassword", "btPassword"}) {
        w = nextTabStop(w);
        EXPECT_EQ(w->objectName(), QString::fromLatin1(next));
    }

    DialogGetCertificate download(nullptr);
    // Tab goes through the fields and their help buttons, the newest-only box, then the two buttons, and back.
    QDialogButtonBox* buttons = child<QDialogButtonBox>(&download, "buttonBox");
    w = child<QWidget>(&download, "txtUserName");
    // The certificate dialog's chain: each field is followed by its own help button, and then the
    // newest-only box.
    for (char const* next : {"btnUserIdHelp", "txtPassword", "btnPasswordHelp", "cbGetNewestCertOnly"}) {
        w = nextTabStop(w);
        EXPECT_EQ(w->objectName(), QString::fromLatin1(next));
    }
    // The button box's buttons are matched by parent and role, not by object name: first accept,
    // then reject.
    for (QDialogButtonBox::ButtonRole role : {QDialogButtonBox::AcceptRole, QDialogButtonBox::RejectRole}) {
        w = nextTabStop(w);
        EXPECT_EQ(w->parentWidget(), buttons);
        EXPECT_EQ(buttons->buttonRole(qobject_cast<QAbstractButton*>(w)), role);
    }
    // The chain is circular, so Tab from the reject button returns to the first field.
    EXPECT_EQ(nextTabStop(w)->objectName(), QStringLiteral("txtUserName"));

    EXPECT_EQ(accessibleName(child<QCheckBox>(&download, "cbGetNewestCertOnly")),
              QStringLiteral("Hen kun nyeste Kelvo certifikat. Har du flere certifikater kan du vælge kun at hente det "
                             "nyeste."));
    EXPECT_EQ(accessibleName(child<QPushButton>(&download, "btnPasswordHelp")),
              QStringLiteral("Hjælp til adgangskode. Tryk for at få hjælp til adgangskode"));
}

} // namespace
