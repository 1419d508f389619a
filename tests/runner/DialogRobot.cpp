/*
 * Drives real Qt windows during a test. The `then` call queues steps and starts a 15 ms timer. On
 * each tick, `look` scans the visible, enabled top-level windows and plays the front step on the
 * first window whose meta-object class name matches it, so steps are played strictly in order and
 * at most one per tick. Each answered window is screenshot and recorded in `seen` (and in `boxes`
 * for message boxes), then handed to its action, which uses the static helpers to find children by
 * object name and type or click them. A window that comes when no step is left, or one of another
 * class that stays ready for more than eight seconds, becomes a test failure and is closed by
 * `dismiss`.
 */
#include "DialogRobot.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Screenshots of every window the robot answers, for a person to look at.
QString screenshotDir()
{
    // Computed once per process, so the directory is named after the test that takes the first
    // screenshot, and later tests of the same run save into it too.
    static const QString dir = [] {
        const QString path = QStringLiteral(TORVI_SCREENSHOT_DIR "/runner/") +
                             QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        QDir().mkpath(path);
        return path;
    }();
    return dir;
}

template <typename T>
T* child(QWidget* window, const char* name)
{
    T* found = window->findChild<T*>(QString::fromLatin1(name));
    // A missing child is a non-fatal failure naming the window class and the object name; null is
    // still returned, so every caller checks it.
    EXPECT_NE(found, nullptr) << window->metaObject()->className() << " has no " << name;
    return found;
}

void clickRole(QWidget* window, QDialogButtonBox::ButtonRole role)
{
    auto* box = child<QDialogButtonBox>(window, "buttonBox");
    if (!box)
        return;
    // Only the first button with the role is clicked; if no button has the role, a failure is
    // added and nothing is clicked.
    for (QAbstractButton* button : box->buttons()) {
        if (box->buttonRole(button) == role) {
            button->click();
            return;
        }
    }
    ADD_FAILURE() << "no button of role " << role;
}

} // namespace

DialogRobot::DialogRobot()
{
    timer_.setInterval(15);
    // `look` runs only on timeouts, so steps are played only while some event loop is running, for
    // example the one a modal dialog spins.
    connect(&timer_, &QTimer::timeout, this, &DialogRobot::look);
}

void DialogRobot::then(const QString& windowClass, Action action)
{
    steps_.push_back({windowClass, std::move(action)});
    // Started here, once the application object exists.
    if (!timer_.isActive())
        timer_.start();
}

void DialogRobot::dismiss(QWidget* window, const std::string& why)
{
    const QString windowClass = QString::fromLatin1(window->metaObject()->className());
    ADD_FAILURE() << "unexpected window " << windowClass.toStdString() << " \"" << window->windowTitle().toStdString()
                  << "\": " << why;
    // The `unexpected:` prefix keeps such a window distinct in `seen` from windows that a step
    // answered.
    seen << QStringLiteral("unexpected:") + windowClass;
    // A message box is answered through its first button; any other window gets `close()`.
    if (auto* box = qobject_cast<QMessageBox*>(window))
        closeBox(box);
    else
        window->close();
}

void DialogRobot::look()
{
    // Ample for a step of the flow on a loaded machine, and far below the suite's time-out.
    constexpr qint64 kPatienceMilliseconds = 8000;
    QWidget* unanswered = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Disabled windows are skipped: a window disabled while it waits is not yet ready for its
        // next step.
        if (!window->isVisible() || !window->isEnabled() || !window->isWindow())
            continue;
        const QString windowClass = QString::fromLatin1(window->metaObject()->className());
        // With no step left, the first ready window of any class is dismissed, and the scan stops
        // for this tick.
        if (steps_.empty()) {
            dismiss(window, "no step of the robot is left for it");
            return;
        }
        // Only the front step is matched. The first ready window of another class is remembered as
        // the candidate for the stall time-out.
        if (windowClass != steps_.front().windowClass) {
            if (!unanswered)
                unanswered = window;
            continue;
        }
        // A match clears the stall clock, so the eight seconds count only uninterrupted waiting.
        stalled_.invalidate();
        // Screenshots are numbered by `shots_`, zero-padded to three digits; the fifth, on a
        // message box, becomes `005-QMessageBox.png`.
        window->grab().save(QStringLiteral("%1/%2-%3.png").arg(screenshotDir()).arg(++shots_, 3, 10, QLatin1Char('0')).arg(windowClass));
        // The step is copied and popped before its action runs, so an action that queues steps or
        // spins an event loop sees the queue already advanced.
        const Step step = steps_.front();
        steps_.pop_front();
        if (auto* box = qobject_cast<QMessageBox*>(window)) {
            seen << QStringLiteral("QMessageBox:") + box->windowTitle();
            boxes << box->windowTitle() + QLatin1Char('|') + box->text();
        } else {
            seen << windowClass;
        }
        step.action(window);
        return;
    }
    // With no other ready window the clock is cleared. Otherwise the first such tick starts it,
    // and the tick after more than 8000 ms dismisses the remembered window, naming the class still
    // awaited.
    if (!unanswered) {
        stalled_.invalidate();
    } else if (!stalled_.isValid()) {
        stalled_.start();
    } else if (stalled_.elapsed() > kPatienceMilliseconds) {
        stalled_.invalidate();
        dismiss(unanswered, "it waits for input while the robot waits for " + steps_.front().windowClass.toStdString());
    }
}

void DialogRobot::type(QWidget* window, const char* field, const QString& text)
{
    if (auto* edit = child<QLineEdit>(window, field)) {
        edit->setFocus();
        edit->setText(text);
    }
}

void DialogRobot::accept(QWidget* window)
{
    clickRole(window, QDialogButtonBox::AcceptRole);
}

void DialogRobot::cancel(QWidget* window)
{
    clickRole(window, QDialogButtonBox::RejectRole);
}

void DialogRobot::tick(QWidget* window, const char* checkBox)
{
    if (auto* box = child<QCheckBox>(window, checkBox))
        box->setChecked(true);
}

void DialogRobot::click(QWidget* window, const char* button)
{
    if (auto* b = child<QAbstractButton>(window, button))
        b->click();
}

QString DialogRobot::text(QWidget* window, const char* label)
{
    auto* l = child<QLabel>(window, label);
    // An absent label gives an empty string, after `child` has reported it.
    return l ? l->text() : QString();
}

void DialogRobot::closeBox(QWidget* box)
{
    auto* messageBox = qobject_cast<QMessageBox*>(box);
    // On failure, `ASSERT_NE` returns from this function only; the caller goes on.
    ASSERT_NE(messageBox, nullptr);
    // The first button in `buttons()` is clicked, which is the only button of a one-button box.
    messageBox->buttons().front()->click();
}
