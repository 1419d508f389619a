#pragma once

#include <QTreeWidget>

class QFrame;
class QKeyEvent;

// A tree widget that also reports the arrow keys, after it has handled them, so that its window can keep the
// spoken description of the chosen row up to date: Left and Right move no selection but still announce it.
class AccessibleQTreeWidget : public QTreeWidget {
    Q_OBJECT
public:
    explicit AccessibleQTreeWidget(QFrame* parent);

signals:
    void arrowKeyPressed(QKeyEvent* event);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
