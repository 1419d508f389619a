#pragma once

#include <QDialog>
#include <QPalette>

class Ui_Torvi_Window;

// The framed window that gives every window of both programs one look: white palette, window icon, the logo
// strip at the top, the house font, a red outline for fields in error, a busy state and a fixed size.
// A top-level window of its own even when it has a parent.
class Torvi_Window : public QDialog {
    Q_OBJECT
public:
    explicit Torvi_Window(QWidget* parent = nullptr);
    ~Torvi_Window() override;

    // House font: the widget's font with pixel size 12, normal weight and family "Arial"; bold: the same, bold.
    static void setTorviFont(QWidget* widget);
    static void setTorviFontBold(QWidget* widget);
    // The red outline of a field in error, and its removal.
    static void addTorviRedLine(QWidget* widget);
    static void removeTorviRedLine(QWidget* widget);
    // The house gradient for a frame of the given height, from light blue at the top to the window colour.
    static QPalette getGradientPalette(int height);
    // Gives a form's coloredFrame the gradient for the given height, filled behind its children.
    static void paintGradient(QWidget* coloredFrame, int height);
    // The style sheet of a dialog's error label.
    static QString errorTextStyle();

    // Busy: wait cursor, the whole window disabled and repainted at once; and back.
    void showBusyImpl();
    void hideBusyImpl();
    // Fixes the width, then the height.
    void setFixedSize(int width, int height);
    // Makes the window visible and raises it above the others.
    void bringToFront();

protected:
    void changeEvent(QEvent* event) override;
    // Clears the window-type bits and makes this an ordinary top-level window, keeping every other flag.
    void makeTopLevelWindow();
    // Tells screen readers where the focus is: a Focus event for the window, then one for the widget.
    void announceFocus(QWidget* widget);

private:
    Ui_Torvi_Window* ui;
};
