#pragma once

#include <QLineEdit>

// The line edit of every user-id, password and one-time-code field: nothing can be pasted or dropped into it,
// so a secret is typed, not carried over from the clipboard. Paste keys are swallowed, the context menu has
// no paste entry, drops are refused, and so is the middle-button paste of the X11 selection.
class QLineEditWithoutPaste : public QLineEdit {
public:
    explicit QLineEditWithoutPaste(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
