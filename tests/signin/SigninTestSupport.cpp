/*
 * Gives the GUI tests one QApplication, made on first use. The same first use registers a gtest
 * listener that, at each test's end, deletes the QObject owning any timer actions still pending.
 * later() queues actions on that owner after making sure the application exists; deleting the
 * owner cancels their single-shot timers. The other helpers click buttons, save window pictures,
 * read accessible names and walk the Tab focus chain.
 */
#include "SigninTestSupport.h"

#include <QAccessible>
#include <QDialogButtonBox>
#include <QDir>
#include <QTest>

namespace signintest {

namespace {

// The owner of the actions waiting to run, made anew for each test: an action holds references into its
// test's frame, so one that its test did not wait for goes with that test rather than run in a later one.
QObject*& waitingActions()
{
    // Null between tests; later() creates the owner on demand.
    static QObject* owner = nullptr;
    return owner;
}

class DropWaitingActions : public ::testing::EmptyTestEventListener {
    void OnTestEnd(::testing::TestInfo const&) override
    {
        // Qt cancels a singleShot whose context object is destroyed, so deleting the owner drops
        // every unrun action of the ending test.
        delete waitingActions();
        // Reset so the next test's first later() makes a fresh owner.
        waitingActions() = nullptr;
    }
};

} // namespace

QApplication& application()
{
    // Static, because QApplication keeps references to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "signin_test";
    static char* argv[] = {name, nullptr};
    // Runs once; the listener is registered together with the application.
    static QApplication* app = [] {
        ::testing::UnitTest::GetInstance()->listeners().Append(new DropWaitingActions);
        return new QApplication(argc, argv);
    }();
    return *app;
}

void later(std::function<void()> action, int delayMilliseconds)
{
    application();
    // First later() in a test creates the owner.
    if (waitingActions() == nullptr)
        waitingActions() = new QObject;
    // The owner is the timer's context; a delay of 0 still waits for the event loop, i.e. for the
    // caller's blocking wait.
    QTimer::singleShot(delayMilliseconds, waitingActions(), std::move(action));
}

void click(QPushButton* button)
{
    // EXPECT, not ASSERT: the failure is recorded and the click still happens.
    EXPECT_TRUE(button->isVisible()) << button->objectName().toStdString();
    EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
}

std::string screenshot(QWidget* window, std::string const& name)
{
    // Creates the folder and any missing parents; this is harmless if it already exists.
    QDir().mkpath(QStringLiteral(TORVI_SCREENSHOT_DIR));
    // A name "Torvi_Login-error" gives TORVI_SCREENSHOT_DIR followed by "/Torvi_Login-error.png".
    QString const path = QStringLiteral(TORVI_SCREENSHOT_DIR "/%1.png").arg(QString::fromStdString(name));
    EXPECT_TRUE(window->grab().save(path)) << path.toStdString();
    return path.toStdString();
}

QString accessibleName(QWidget* widget)
{
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(widget);
    // A widget without an accessible interface yields an empty string.
    return access ? access->text(QAccessible::Name) : QString();
}

QWidget* openModalWindow()
{
    return QApplication::activeModalWidget();
}

void showActive(QWidget* window)
{
    window->show();
    window->activateWindow();
    // Recorded as a failure rather than aborting, so the test goes on.
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
}

QWidget* nextTabStop(QWidget* widget)
{
    // The focus chain is circular, which lets a test see Tab wrap from the last stop back to the
    // first.
    do
        widget = widget->nextInFocusChain();
    while (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isEnabled());
    return widget;
}

QPushButton* acceptButtonOf(QWidget* dialog)
{
    auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    // Returns the first button in the box with the accept role.
    for (QAbstractButton* button : box->buttons())
        if (box->buttonRole(button) == QDialogButtonBox::AcceptRole)
            return static_cast<QPushButton*>(button);
    // Null when the box has no accept button.
    return nullptr;
}

} // namespace signintest
