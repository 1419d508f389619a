// The frame and dialog base as every window shows them: look, size, window type, the blocking wait's endings,
// the busy state, and the resource bundle.
#include "SigninTestSupport.h"

#include "protocol/ProtocolExceptions.h"
#include "signin/DialogGetCertificate.h"
#include "signin/DialogGoodAdvice.h"
#include "signin/Torvi_IVR.h"
#include "signin/Torvi_Login.h"
#include "signin/Torvi_Login_Help.h"
#include "signin/Torvi_OTP.h"
#include "signin/Torvi_OTP_Help.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTranslator>

#include <functional>
#include <memory>

using namespace signintest;

namespace {

// Each row pairs a factory with the size, window type and modality that window must have; the
// factory returns a raw pointer, and the test wraps it in a unique_ptr, so the test owns and
// deletes every window it makes.
struct WindowCase {
    char const* name;
    std::function<Torvi_Dialog*()> make;
    QSize size;
    Qt::WindowType type;
    bool modal;
};

// Torvi_IVR is built with an empty QString and two null pointers, and DialogGoodAdvice with index
// 0; the expected size is compared against both the minimum and the maximum size, so every window
// in the table must be fixed in size.
std::vector<WindowCase> const windows = {
    {"Torvi_Login", [] { return new Torvi_Login(nullptr); }, {231, 297}, Qt::Window, false},
    {"DialogGetCertificate", [] { return new DialogGetCertificate(nullptr); }, {551, 238}, Qt::Dialog, true},
    {"Torvi_OTP", [] { return new Torvi_OTP(nullptr); }, {231, 297}, Qt::Window, false},
    {"Torvi_IVR", [] { return new Torvi_IVR(QString(), nullptr, nullptr); }, {221, 328}, Qt::Window, false},
    {"DialogGoodAdvice", [] { return new DialogGoodAdvice(0, nullptr); }, {500, 150}, Qt::Window, true},
    {"Torvi_Login_Username_Help", [] { return new Torvi_Login_Username_Help(nullptr); }, {331, 308}, Qt::Dialog, false},
    {"Torvi_Login_Password_Help", [] { return new Torvi_Login_Password_Help(nullptr); }, {521, 318}, Qt::Dialog, false},
    {"Torvi_OTP_Help", [] { return new Torvi_OTP_Help(nullptr); }, {471, 268}, Qt::Dialog, false},
    {"Torvi_OTP_CardNumber_Help", [] { return new Torvi_OTP_CardNumber_Help(nullptr); }, {491, 262}, Qt::Dialog, false},
};

// FrameTest adds nothing to GuiTest; it only gives these tests their own suite name.
class FrameTest : public GuiTest {};

TEST_F(FrameTest, EveryWindowHasTheFrameItsSizeAndItsWindowType)
{
    for (WindowCase const& c : windows) {
        SCOPED_TRACE(c.name);
        // The window is deleted at the end of each pass, before the next row's window is made, so
        // no two windows of the table exist at once.
        std::unique_ptr<Torvi_Dialog> window(c.make());
        EXPECT_EQ(window->objectName(), QStringLiteral("Torvi_Window"));
        EXPECT_FALSE(window->windowIcon().isNull());
        QLabel* logo = child<QLabel>(window.get(), "lbLogo");
        ASSERT_NE(logo, nullptr);
        // The logo pixmap must keep the 69 by 19 size of the logo image that
        // ResourceBundleHoldsThePicturesAndTheCatalogue checks below, so it is shown unscaled.
        EXPECT_EQ(logo->pixmap().size(), QSize(69, 19));
        // Equal minimum and maximum sizes fix the window's size, so the user cannot resize it.
        EXPECT_EQ(window->minimumSize(), c.size);
        EXPECT_EQ(window->maximumSize(), c.size);
        EXPECT_EQ(window->windowType(), c.type);
        EXPECT_EQ(window->isModal(), c.modal);
        EXPECT_FALSE(window->isVisible()) << "windows are made hidden";
        QWidget* frame = child<QWidget>(window.get(), "coloredFrame");
        ASSERT_NE(frame, nullptr);
        EXPECT_TRUE(frame->autoFillBackground());
        EXPECT_EQ(frame->palette().brush(QPalette::Window).style(), Qt::LinearGradientPattern);
        // A window held by a shared pointer must not also be owned by a QObject parent.
        EXPECT_EQ(window->parent(), nullptr);
        // isModal was already checked; modality is cleared before show so the shown window does
        // not block input to other windows for the rest of the run.
        window->setWindowModality(Qt::NonModal);
        window->show();
        // The size is compared again only after the window is exposed, so the check and the
        // screenshot both see the window as the platform actually showed it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        EXPECT_EQ(window->size(), c.size);
        screenshot(window.get(), c.name);
    }
}

TEST_F(FrameTest, HouseStyleValues)
{
    QLabel label;
    // setTorviFont gives a 12-pixel Arial of normal weight; the bold variant changes only the
    // weight, and the pixel size stays 12.
    Torvi_Window::setTorviFont(&label);
    EXPECT_EQ(label.font().pixelSize(), 12);
    EXPECT_EQ(label.font().weight(), QFont::Normal);
    EXPECT_EQ(label.font().family(), QStringLiteral("Arial"));
    Torvi_Window::setTorviFontBold(&label);
    EXPECT_EQ(label.font().weight(), QFont::Bold);
    EXPECT_EQ(label.font().pixelSize(), 12);

    QLineEdit field;
    // Adding the red line must set exactly the support header's redLine style sheet, and removing
    // it must leave the style sheet empty again.
    Torvi_Window::addTorviRedLine(&field);
    EXPECT_EQ(field.styleSheet(), redLine);
    Torvi_Window::removeTorviRedLine(&field);
    EXPECT_TRUE(field.styleSheet().isEmpty());

    // With 250 the gradient runs straight down from (0,0) to (0,250); each of the three colour
    // groups holds the same two stops, a fixed translucent colour first and the default palette's
    // Window colour last.
    QPalette const palette = Torvi_Window::getGradientPalette(250);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        QGradient const* gradient = palette.brush(group, QPalette::Window).gradient();
        ASSERT_NE(gradient, nullptr);
        ASSERT_EQ(gradient->type(), QGradient::LinearGradient);
        auto const* linear = static_cast<QLinearGradient const*>(gradient);
        EXPECT_EQ(linear->start(), QPointF(0, 0));
        EXPECT_EQ(linear->finalStop(), QPointF(0, 250));
        ASSERT_EQ(gradient->stops().size(), 2);
        EXPECT_EQ(gradient->stops()[0].second, QColor(1, 152, 225, 25));
        EXPECT_EQ(gradient->stops()[1].second, QPalette().color(QPalette::Window));
    }
}

TEST_F(FrameTest, TheHouseFontResolvesToAMetricCompatibleFace)
{
    QLabel label;
    Torvi_Window::setTorviFont(&label);
    // QFontInfo reports the face that was actually resolved, not the one requested, so a system
    // without Arial passes only if it substitutes Liberation Sans.
    QString const face = QFontInfo(label.font()).family();
    EXPECT_TRUE(face == QStringLiteral("Arial") || face == QStringLiteral("Liberation Sans")) << face.toStdString();
}

TEST_F(FrameTest, BusyStateDisablesTheWindowWithTheWaitCursor)
{
    Torvi_Login login(nullptr);
    // The busy state is set on a shown window; hideBusy must restore both the enabled state and
    // the arrow cursor that showBusy replaced.
    login.showDialog();
    login.showBusy();
    EXPECT_FALSE(login.isEnabled());
    EXPECT_EQ(login.cursor().shape(), Qt::WaitCursor);
    screenshot(&login, "Torvi_Login-busy");
    login.hideBusy();
    EXPECT_TRUE(login.isEnabled());
    EXPECT_EQ(login.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(FrameTest, ButtonBoxHasOnlyTheTwoButtonsWithTheirAccessibleNames)
{
    struct Case {
        char const* name;
        std::function<Torvi_Dialog*()> make;
        char const* acceptText;
        char const* acceptName;
    };
    // The accessible names keep the ampersand for login and download but drop it for code card and
    // telephone, so each string is compared exactly as written.
    Case const cases[] = {
        {"login", [] { return new Torvi_Login(nullptr); }, "&Næste", "&Næste. Tryk for at fortsætte"},
        {"download", [] { return new DialogGetCertificate(nullptr); }, "&Hent certifikat",
         "&Hent certifikat. Tryk for at fortsætte"},
        {"code card", [] { return new Torvi_OTP(nullptr); }, "&Log på", "Log på. Tryk for at logge på"},
        {"telephone", [] { return new Torvi_IVR(QString(), nullptr, nullptr); }, "&Log på",
         "Log på. Tryk for at logge på"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Torvi_Dialog> dialog(c.make());
        auto* box = child<QDialogButtonBox>(dialog.get(), "buttonBox");
        ASSERT_EQ(box->buttons().size(), 2);
        QAbstractButton* accept = box->buttons()[0];
        QAbstractButton* reject = box->buttons()[1];
        // The order of buttons() follows the platform's button layout, so the accept button is
        // found by its role rather than by its position.
        if (box->buttonRole(accept) != QDialogButtonBox::AcceptRole)
            std::swap(accept, reject);
        EXPECT_EQ(box->buttonRole(accept), QDialogButtonBox::AcceptRole);
        EXPECT_EQ(box->buttonRole(reject), QDialogButtonBox::RejectRole);
        EXPECT_EQ(accept->text(), QString::fromUtf8(c.acceptText));
        // The accept button must be the default, so Enter in any field presses it.
        EXPECT_TRUE(static_cast<QPushButton*>(accept)->isDefault());
        EXPECT_EQ(reject->text(), QStringLiteral("&Afbryd"));
        EXPECT_EQ(accessibleName(accept), QString::fromUtf8(c.acceptName));
        EXPECT_EQ(accessibleName(reject), QStringLiteral("Afbryd. Tryk for at afbryde"));
    }
}

TEST_F(FrameTest, WaitWithoutButtonsIsAProgrammingError)
{
    // A bare Torvi_Dialog has no buttons to wait on, and waitForButtonPress must throw
    // std::logic_error instead of starting a wait.
    Torvi_Dialog bare(nullptr);
    EXPECT_THROW(bare.waitForButtonPress(), std::logic_error);
}

// The blocking get of every provider dialog, driven through one small adapter per dialog.
struct Asker {
    char const* name;
    // The show and get lambdas and field all point into this dialog, so they are valid only while
    // dialog lives.
    std::unique_ptr<Torvi_Dialog> dialog;
    std::function<void()> show;
    std::function<QString()> get;    // the first field's text as the get returned it
    QLineEdit* field;                // the first input field
};

Asker loginAsker()
{
    auto* login = new Torvi_Login(nullptr);
    // userId sits in a shared_ptr so every copy of the get lambda writes to and returns the same
    // string; its preset value makes a get that never writes the argument show up as "unchanged"
    // instead of an empty string.
    auto userId = std::make_shared<QString>(QStringLiteral("unchanged"));
    return {"Torvi_Login", std::unique_ptr<Torvi_Dialog>(login), [login] { login->showDialog(); },
            [login, userId] {
                QString password = QStringLiteral("unchanged");
                login->getUserIdAndPassword(*userId, password);
                return *userId;
            },
            child<QLineEdit>(login, "tbUser")};
}

Asker downloadAsker()
{
    auto* download = new DialogGetCertificate(nullptr);
    return {"DialogGetCertificate", std::unique_ptr<Torvi_Dialog>(download),
            [download] {
                // DialogGetCertificate is modal according to the window table, so its modality is
                // cleared before showDialog, as the frame test does before show.
                download->setWindowModality(Qt::NonModal);
                download->showDialog();
            },
            [download] {
                QString userId = QStringLiteral("unchanged"), password;
                bool newestOnly = false;
                // newestOnly and the password are discarded; only the user id is compared.
                download->getUserIdAndPasswordAndNewestOnly(userId, password, newestOnly);
                return userId;
            },
            child<QLineEdit>(download, "txtUserName")};
}

Asker codeCardAsker()
{
    auto* otp = new Torvi_OTP(nullptr);
    return {"Torvi_OTP", std::unique_ptr<Torvi_Dialog>(otp), [otp] { otp->showDialog(); }, [otp] { return otp->getOTP(); },
            child<QLineEdit>(otp, "tbKeyValue")};
}

Asker telephoneAsker()
{
    auto* ivr = new Torvi_IVR(QString(), nullptr, nullptr);
    return {"Torvi_IVR", std::unique_ptr<Torvi_Dialog>(ivr), [ivr] { ivr->showDialog(); }, [ivr] { return ivr->getOTP(); },
            child<QLineEdit>(ivr, "tbKeyValue")};
}

// Returns the first button in the dialog's buttonBox with the given role, or nullptr when none has
// it; the dialog must have a child named buttonBox.
QPushButton* buttonWithRole(QWidget* dialog, QDialogButtonBox::ButtonRole role)
{
    auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    for (QAbstractButton* button : box->buttons())
        if (box->buttonRole(button) == role)
            return static_cast<QPushButton*>(button);
    return nullptr;
}

// Each entry makes a fresh dialog, so every test that loops over askers starts from new windows.
std::function<Asker()> const askers[] = {loginAsker, downloadAsker, codeCardAsker, telephoneAsker};

TEST_F(FrameTest, AcceptReturnsTheTextAsTypedAndLeavesTheWindowOpen)
{
    for (auto const& make : askers) {
        Asker asker = make();
        SCOPED_TRACE(asker.name);
        asker.show();
        QPushButton* accept = buttonWithRole(asker.dialog.get(), QDialogButtonBox::AcceptRole);
        // The click is scheduled with later so it arrives while get is blocked waiting; a click
        // made before the get does not count, as AClickBeforeTheGetDoesNotCount shows.
        later([&] { click(accept); });
        EXPECT_EQ(asker.get(), QString()) << "an empty field comes back empty";
        asker.field->setText(QStringLiteral(" a b "));
        later([&] { click(accept); });
        EXPECT_EQ(asker.get(), QStringLiteral(" a b ")) << "neither trimmed nor checked";
        // After two accepts the window is still shown, so accepting never hides it.
        EXPECT_TRUE(asker.dialog->isVisible()) << "the caller closes the window, not the button";
    }
}

TEST_F(FrameTest, EveryOtherEndingThrowsCancel)
{
    struct Ending {
        char const* name;
        std::function<void(Asker&)> act;
        bool staysVisible;
    };
    // For each of the four askers and each of the three endings a new dialog is made, twelve runs
    // in all; the cancel button leaves the window shown, while Escape and the close button hide
    // it.
    Ending const endings[] = {
        {"cancel button", [](Asker& a) { click(buttonWithRole(a.dialog.get(), QDialogButtonBox::RejectRole)); }, true},
        {"Escape", [](Asker& a) { QTest::keyClick(a.field, Qt::Key_Escape); }, false},
        {"close button", [](Asker& a) { a.dialog->close(); }, false},
    };
    for (auto const& make : askers) {
        for (Ending const& ending : endings) {
            Asker asker = make();
            SCOPED_TRACE(std::string(asker.name) + ", " + ending.name);
            showActive(asker.dialog.get());
            asker.field->setText(QStringLiteral("typed"));
            later([&] { ending.act(asker); });
            try {
                asker.get();
                ADD_FAILURE() << "no cancel";
            } catch (CancelException const& e) {
                EXPECT_STREQ(e.what(), "Cancelled by user");
            }
            EXPECT_EQ(asker.dialog->isVisible(), ending.staysVisible);
            // The typed text survives every ending, so a later get on the same window would find
            // it again.
            EXPECT_EQ(asker.field->text(), QStringLiteral("typed")) << "nothing is cleared on the way out";
        }
    }
}

TEST_F(FrameTest, ACancelLeavesTheGetsArgumentsUnchanged)
{
    Torvi_Login login(nullptr);
    login.showDialog();
    child<QLineEdit>(&login, "tbUser")->setText(QStringLiteral("user"));
    // Both out-arguments start as "before"; the field holds "user", so an accept would have
    // overwritten userId, and after the cancel neither argument may have been written.
    QString userId = QStringLiteral("before"), password = QStringLiteral("before");
    later([&] { click(buttonWithRole(&login, QDialogButtonBox::RejectRole)); });
    EXPECT_THROW(login.getUserIdAndPassword(userId, password), CancelException);
    EXPECT_EQ(userId, QStringLiteral("before"));
    EXPECT_EQ(password, QStringLiteral("before"));
}

TEST_F(FrameTest, AClickBeforeTheGetDoesNotCount)
{
    for (auto const& make : askers) {
        Asker asker = make();
        SCOPED_TRACE(asker.name);
        asker.show();
        QPushButton* accept = buttonWithRole(asker.dialog.get(), QDialogButtonBox::AcceptRole);
        // This accept comes while no get is waiting.
        click(accept);    // no get is waiting
        bool ended = false;
        // The deferred check sees ended still false because get is blocked; had the earlier click
        // been kept as an answer, get would return at once with no exception.
        later([&] {
            // Still waiting: the earlier click was not taken as the answer.
            EXPECT_FALSE(ended);
            click(buttonWithRole(asker.dialog.get(), QDialogButtonBox::RejectRole));
        }, 20);
        EXPECT_THROW(asker.get(), CancelException);
        ended = true;
    }
}

TEST_F(FrameTest, ResourceBundleHoldsThePicturesAndTheCatalogue)
{
    struct Picture {
        char const* path;
        QSize size;
        bool alpha;
        bool grey;
    };
    // Each picture is checked for its size, alpha channel and greyscale state; the logo's 69 by 19
    // matches the pixmap size the frame test expects.
    Picture const pictures[] = {
        {":/images/kelvo_icon.png", {256, 256}, true, false},
        {":/images/kelvo_logo.png", {69, 19}, true, true},
        {":/images/key.png", {56, 14}, true, true},
        {":/images/helpnogle.png", {140, 65}, false, false},
        {":/images/helpnoglekortnummer.png", {140, 69}, false, false},
        {":/images/noglebg.png", {130, 22}, false, true},
        {":/images/question.png", {20, 19}, false, false},
        {":/images/background.png", {512, 512}, false, true},
    };
    for (Picture const& p : pictures) {
        SCOPED_TRACE(p.path);
        QImage const image(QString::fromLatin1(p.path));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), p.size);
        EXPECT_EQ(image.hasAlphaChannel(), p.alpha);
        EXPECT_EQ(image.isGrayscale(), p.grey);
    }

    QTranslator catalogue;
    ASSERT_TRUE(catalogue.load(QStringLiteral(":/translations/lang_da.qm")));
    // Translations equal their sources, so the catalogue changes no text; two messages carry none at all.
    EXPECT_EQ(catalogue.translate("Torvi_Dialog", "&Afbryd"), QStringLiteral("&Afbryd"));
    EXPECT_EQ(catalogue.translate("Torvi_Login_Username_Help", "    ▪ dit Kelvo-nummer"),
              QStringLiteral("    ▪ dit Kelvo-nummer"));
    // The catalogue also holds entries for Qt's own QLineEdit context, and these too equal their
    // English source, so "&Paste" keeps its English text here.
    EXPECT_EQ(catalogue.translate("QLineEdit", "&Paste"), QStringLiteral("&Paste"));
    EXPECT_TRUE(catalogue.translate("Torvi_OTP", "XXXX").isEmpty());
    EXPECT_TRUE(catalogue.translate("DialogGetCertificate", "&Hent certifikat").isEmpty());
}

} // namespace
