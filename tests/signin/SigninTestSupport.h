#pragma once
// Windows on Qt's offscreen platform: one application object for the suite, answers given from inside a
// blocking wait, and screenshots written beside the build for a person to look at.

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

// Readable QString values in failure messages.
inline void PrintTo(QString const& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace signintest {

// The application object, made on first use and kept until the process ends.
QApplication& application();

// Runs the action from the event loop once the caller's blocking wait has started; an action that has not run
// when its test ends never runs.
void later(std::function<void()> action, int delayMilliseconds = 0);

// A person's click on a visible, enabled button.
void click(QPushButton* button);

// Writes the window's picture to <build>/screenshots/<name>.png; returns the path written.
std::string screenshot(QWidget* window, std::string const& name);

// The name a screen reader reads for the widget.
QString accessibleName(QWidget* widget);

// The modal window that is open now (a help window run with exec), or null.
QWidget* openModalWindow();

// Shows the window and waits until it is exposed and active, so that focus checks mean something.
void showActive(QWidget* window);

// The next widget that Tab moves to.
QWidget* nextTabStop(QWidget* widget);

// The accept button of the dialog's button box "buttonBox", or null.
QPushButton* acceptButtonOf(QWidget* dialog);

// The style sheets of a field in error and of an error text.
inline QString const redLine = QStringLiteral("border: 2px solid rgb(254,0,0);");
inline QString const redText = QStringLiteral("color: rgb(254,0,0);");

// Every test of a GUI suite derives from this, so the application exists before any widget.
class GuiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { application(); }
};

template <typename T>
T* child(QWidget* window, char const* name)
{
    T* found = window->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

} // namespace signintest
