/*
 * setupUi takes its window name and three rectangles from the caller, so one widget tree serves
 * windows of different size and placement. Inside a borderless frame it lays out a bold header,
 * five word-wrapped lines, a stretch and one centred button. Unlike the other forms, it sets no
 * texts, calls no retranslateUi and connects no slots by name. Every label and the button
 * therefore start with empty text.
 */
#pragma once
// The common form of the two login help windows: a header, five lines and "Luk" on the gradient frame.

#include "signin/ui_Torvi_Window.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

class Ui_Torvi_Login_Help {
public:
    QFrame* coloredFrame;
    QWidget* verticalLayoutWidget;
    QVBoxLayout* verticalLayout;
    QLabel* lbHeader;
    QLabel* lbLine1;
    QLabel* lbLine2;
    QLabel* lbLine3;
    QLabel* lbLine4;
    QLabel* lbLine5;
    QHBoxLayout* horizontalLayout;
    QPushButton* pushButton;

    // Geometry groups the per-window values that setupUi reads. window is passed to resize and
    // frame is in window coordinates. content is in frame coordinates, because its widget is a
    // child of coloredFrame. windowName goes to nameWindow.
    struct Geometry {
        char const* windowName;
        QSize window;
        QRect frame;
        QRect content;
    };

    void setupUi(QDialog* window, Geometry const& geometry)
    {
        using torviform::make;
        torviform::nameWindow(window, geometry.windowName);
        window->resize(geometry.window);
        coloredFrame = make<QFrame>(window, "coloredFrame");
        coloredFrame->setGeometry(geometry.frame);
        coloredFrame->setFrameShape(QFrame::NoFrame);
        coloredFrame->setFrameShadow(QFrame::Raised);
        verticalLayoutWidget = make<QWidget>(coloredFrame, "verticalLayoutWidget");
        verticalLayoutWidget->setGeometry(geometry.content);
        verticalLayout = new QVBoxLayout(verticalLayoutWidget);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        verticalLayout->setContentsMargins(0, 0, 0, 0);

        lbHeader = make<QLabel>(verticalLayoutWidget, "lbHeader");
        // The header font is 10 pt bold, with the family and all other attributes left at their
        // defaults.
        QFont headerFont;
        headerFont.setPointSize(10);
        headerFont.setBold(true);
        lbHeader->setFont(headerFont);
        lbHeader->setWordWrap(true);
        verticalLayout->addWidget(lbHeader);
        // These two arrays are parallel: entry i pairs a member with its object name. Adding a
        // line means extending both arrays and the loop bound 5 together. The loop order is also
        // the top-to-bottom order in the layout.
        QLabel** lines[] = {&lbLine1, &lbLine2, &lbLine3, &lbLine4, &lbLine5};
        char const* names[] = {"lbLine1", "lbLine2", "lbLine3", "lbLine4", "lbLine5"};
        for (int i = 0; i < 5; ++i) {
            *lines[i] = make<QLabel>(verticalLayoutWidget, names[i]);
            (*lines[i])->setWordWrap(true);
            verticalLayout->addWidget(*lines[i]);
        }
        // The expanding vertical spacer pushes the button row to the bottom and keeps the lines
        // packed under the header.
        verticalLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

        horizontalLayout = new QHBoxLayout();
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        // Expanding spacers on both sides centre the button in its row.
        horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        pushButton = make<QPushButton>(verticalLayoutWidget, "pushButton");
        pushButton->setAutoDefault(false);
        pushButton->setDefault(true);
        horizontalLayout->addWidget(pushButton);
        horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        verticalLayout->addLayout(horizontalLayout);
    }
};
