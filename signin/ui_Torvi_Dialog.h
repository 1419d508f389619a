#pragma once
// The dialog base's form: it repeats the frame's palette, icon and name, and titles the window in its own
// context. The logo strip and background of the frame serve it as they are.

#include "signin/ui_Torvi_Window.h"

class Ui_Torvi_Dialog {
public:
    void setupUi(QDialog* window)
    {
        torviform::nameWindow(window, "Torvi_Dialog");
        torviform::applyFrameLook(window);
        if (QWidget* background = window->findChild<QWidget*>(QStringLiteral("bgWidget"), Qt::FindDirectChildrenOnly))
            background->resize(511, 539);
        retranslateUi(window);
    }

    void retranslateUi(QDialog* window)
    {
        window->setWindowTitle(QCoreApplication::translate("Torvi_Dialog", "Dialog"));
    }
};
