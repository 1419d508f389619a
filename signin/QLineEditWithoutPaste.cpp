#include "signin/QLineEditWithoutPaste.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>

QLineEditWithoutPaste::QLineEditWithoutPaste(QWidget* parent)
    : QLineEdit(parent)
{
    setAcceptDrops(false);
}

void QLineEditWithoutPaste::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Paste)) {
        // Accepted, so that it does not travel on to the parent either.
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void QLineEditWithoutPaste::contextMenuEvent(QContextMenuEvent* event)
{
    QPointer<QMenu> menu = createStandardContextMenu();
    // The standard entry's text is the translated "&Paste" followed by its shortcut.
    QString const pasteText = QCoreApplication::translate("QLineEdit", "&Paste");
    for (QAction* action : menu->actions()) {
        if (action->text().startsWith(pasteText, Qt::CaseSensitive)) {
            menu->removeAction(action);
            break;
        }
    }
    menu->exec(event->globalPos());
    delete menu.data();
}

void QLineEditWithoutPaste::mouseReleaseEvent(QMouseEvent* event)
{
    // QLineEdit pastes the selection on a middle-button release where the platform has one.
    if (event->button() == Qt::MiddleButton) {
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}
