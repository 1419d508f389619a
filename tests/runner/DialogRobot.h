#pragma once
// A small robot that answers the program's windows as a person would. It looks at the visible top-level
// windows every few milliseconds and, when the window its next step waits for is there and ready for input
// (enabled: not busy), plays that step on it. Every window it answered is listed in seen, message boxes as
// "QMessageBox:<title>".
// A window that nobody is going to answer would keep the program's nested event loop waiting for ever: one
// that comes when no step is left, or one that waits for input for a few seconds while the next step waits
// for another window, fails the test and is closed, so the flow goes on and the test ends by its assertions.

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <string>

class QMessageBox;
class QWidget;

class DialogRobot : public QObject {
public:
    using Action = std::function<void(QWidget*)>;

    DialogRobot();
    // When a window of this class (its meta-object's class name) is ready, act on it.
    void then(const QString& windowClass, Action action);
    bool done() const { return steps_.empty(); }

    // A person's actions.
    static void type(QWidget* window, const char* field, const QString& text);
    static void accept(QWidget* window);
    static void cancel(QWidget* window);
    static void tick(QWidget* window, const char* checkBox);
    static void click(QWidget* window, const char* button);
    // Texts a person reads.
    static QString text(QWidget* window, const char* label);
    static void closeBox(QWidget* box);

    QStringList seen;
    // The message boxes answered, each "<title>|<text>".
    QStringList boxes;

private:
    void look();

    struct Step {
        QString windowClass;
        Action action;
    };
    // Closes a window that nobody answers, after the failure that names it.
    void dismiss(QWidget* window, const std::string& why);

    std::deque<Step> steps_;
    int shots_ = 0;
    QTimer timer_;
    // Since when a window other than the awaited one has been waiting for input.
    QElapsedTimer stalled_;
};
