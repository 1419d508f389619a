/*
 * Extends a tree widget so that, once the tree's own key handling has run, an arrow key press is
 * passed on through the arrowKeyPressed signal with the same event. Each pass through
 * keyPressEvent is traced to this file's logger.
 */
#include "kelvo/AccessibleQTreeWidget.h"

#include "logging/SimpleLogManager.h"

#include <QFrame>
#include <QKeyEvent>

using Qoz::Torvi::Logging::ITorviLogger;
using Qoz::Torvi::Logging::SimpleLogManager;

namespace {

ITorviLogger* const logger = SimpleLogManager::GetInstance().GetLogger("kelvo/accessibleqtreewidget");

// Qt numbers the four arrow keys consecutively: Left, Up, Right, Down.
bool isArrowKey(int key)
{
    return key >= Qt::Key_Left && key <= Qt::Key_Down;
}

} // namespace

AccessibleQTreeWidget::AccessibleQTreeWidget(QFrame* parent)
    : QTreeWidget(parent)
{
}

void AccessibleQTreeWidget::keyPressEvent(QKeyEvent* event)
{
    logger->Trace(__LINE__, QStringLiteral("%1 enter").arg(QStringLiteral("keyPressEvent")));
    logger->Trace(__LINE__, "Call super function");
    // The base handler runs first, so a listener already sees the selection moved by Up or Down.
    QTreeView::keyPressEvent(event);
    if (isArrowKey(event->key())) {
        logger->Trace(__LINE__, "Arrow key pressed");
        emit arrowKeyPressed(event);
    }
    logger->Trace(__LINE__, QStringLiteral("%1 exit").arg(QStringLiteral("keyPressEvent")));
}
