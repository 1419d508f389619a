/*
 * Builds the widget trees of two help dialogs for a code card: one about the code to type and one
 * about the card's number. Each form's setupUi names the window and places a frame at a fixed
 * geometry. It fills a vertical layout inside that frame using the small builders in torviform,
 * then calls retranslateUi for every visible and accessible text before connecting slots by name.
 * The member pointers are filled only by setupUi, so retranslateUi must not run first; the widgets
 * belong to the window through Qt parents, not to the form object. make and nameWindow come from
 * ui_Torvi_Window.h.
 */
#pragma once
// The forms of the two code-card help windows.

#include "signin/ui_Torvi_Window.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace torviform {

// The frame takes an absolute geometry and joins no layout, so it keeps its size when the window
// is resized. Both forms pass a rectangle that starts 10 pixels from the left and 27 from the top.
inline QFrame* gradientFrame(QDialog* window, QRect const& geometry)
{
    QFrame* frame = make<QFrame>(window, "coloredFrame");
    frame->setGeometry(geometry);
    frame->setFrameShape(QFrame::NoFrame);
    frame->setFrameShadow(QFrame::Raised);
    return frame;
}

// Only size and weight are set on the QFont, so the header's other font attributes still come from
// the widget's own font.
inline QLabel* helpHeader(QWidget* parent)
{
    QLabel* header = make<QLabel>(parent, "lbHeader");
    QFont font;
    font.setPointSize(10);
    font.setBold(true);
    header->setFont(font);
    return header;
}

// Word wrap lets a long sentence break inside the column instead of widening the layout. The
// caller picks the object name.
inline QLabel* helpLine(QWidget* parent, char const* name)
{
    QLabel* line = make<QLabel>(parent, name);
    line->setWordWrap(true);
    line->setScaledContents(false);
    return line;
}

// The widget between two expanding spacers, as a row.
inline QHBoxLayout* centredRow(QWidget* widget, char const* name)
{
    QHBoxLayout* row = new QHBoxLayout();
    row->setObjectName(QString::fromLatin1(name));
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addWidget(widget);
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    return row;
}

// The button is the dialog's default, so Enter presses it, and auto-default is off. Its object
// name pushButton is what connectSlotsByName matches against slot names in the window.
inline QPushButton* closeButton(QWidget* parent)
{
    QPushButton* button = make<QPushButton>(parent, "pushButton");
    button->setAutoDefault(false);
    button->setDefault(true);
    return button;
}

// A gap that grows vertically and takes spare height, so the rows around it are pushed apart
// rather than stretched.
inline QSpacerItem* verticalGap()
{
    return new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
}

} // namespace torviform

// Form of the help window for the typed code: a header, one wrapped line, a line with the key
// picture set inline between two text halves, a centred picture and a centred close button.
class Ui_Torvi_OTP_Help {
public:
    QFrame* coloredFrame;
    QWidget* verticalLayoutWidget;
    QVBoxLayout* verticalLayout;
    QLabel* lbHeader;
    QLabel* lbLine1;
    QHBoxLayout* horizontalLayout_3;
    QLabel* lbLine2start;
    QLabel* lbKeyIcon;
    QLabel* lbLine2end;
    QLabel* label_4;
    QHBoxLayout* horizontalLayout_2;
    QPushButton* pushButton;
    QHBoxLayout* horizontalLayout;

    void setupUi(QDialog* window)
    {
        using namespace torviform;
        nameWindow(window, "Torvi_OTP_Help");
        window->resize(471, 268);
        window->setAccessibleDescription(QString());
        coloredFrame = gradientFrame(window, QRect(10, 27, 451, 231));
        verticalLayoutWidget = make<QWidget>(coloredFrame, "verticalLayoutWidget");
        // The column at (10, 10), 436 wide and 211 high, ends at 446 and 221, which is inside the
        // 451 by 231 frame. With zero layout margins the rows reach the column's edges.
        verticalLayoutWidget->setGeometry(10, 10, 436, 211);
        verticalLayout = new QVBoxLayout(verticalLayoutWidget);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        verticalLayout->setContentsMargins(0, 0, 0, 0);

        lbHeader = helpHeader(verticalLayoutWidget);
        verticalLayout->addWidget(lbHeader);
        lbLine1 = helpLine(verticalLayoutWidget, "lbLine1");
        verticalLayout->addWidget(lbLine1);

        // lbLine2start, lbKeyIcon and lbLine2end read as one sentence with the key picture inside
        // it. The spacer added after them keeps all three packed to the left instead of spread
        // across the row.
        horizontalLayout_3 = new QHBoxLayout();
        horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
        lbLine2start = make<QLabel>(verticalLayoutWidget, "lbLine2start");
        horizontalLayout_3->addWidget(lbLine2start);
        lbKeyIcon = make<QLabel>(verticalLayoutWidget, "lbKeyIcon");
        // The pixmap comes from the Qt resource system. A resource that fails to load gives a null
        // pixmap and an empty label, not an error.
        lbKeyIcon->setPixmap(QPixmap(QStringLiteral(":/images/key.png")));
        lbKeyIcon->setAlignment(Qt::AlignCenter);
        horizontalLayout_3->addWidget(lbKeyIcon);
        lbLine2end = make<QLabel>(verticalLayoutWidget, "lbLine2end");
        horizontalLayout_3->addWidget(lbLine2end);
        horizontalLayout_3->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        verticalLayout->addLayout(horizontalLayout_3);
        verticalLayout->addItem(verticalGap());

        label_4 = make<QLabel>(verticalLayoutWidget, "label_4");
        label_4->setPixmap(QPixmap(QStringLiteral(":/images/helpnogle.png")));
        horizontalLayout_2 = centredRow(label_4, "horizontalLayout_2");
        verticalLayout->addLayout(horizontalLayout_2);
        verticalLayout->addItem(verticalGap());

        pushButton = closeButton(verticalLayoutWidget);
        horizontalLayout = centredRow(pushButton, "horizontalLayout");
        verticalLayout->addLayout(horizontalLayout);

        // Texts are set last because retranslateUi writes through every pointer assigned above.
        // connectSlotsByName then links window slots named after these object names.
        retranslateUi(window);
        QMetaObject::connectSlotsByName(window);
    }

    // Every string goes through QCoreApplication::translate with the context Torvi_OTP_Help, so a
    // translation file must use that context; calling this again resets all texts. The accessible
    // names of the window and the button carry the whole instruction in words, so assistive tools
    // get it without the pictures.
    void retranslateUi(QDialog* window)
    {
        window->setWindowTitle(QCoreApplication::translate("Torvi_OTP_Help", "Hjælp til nøgle"));
        window->setAccessibleName(QCoreApplication::translate("Torvi_OTP_Help",
            "Hjælp til nøgle. Under havelåge-tegnet på dit nøglekort finder du det 4-cifrede nummer, som vises på "
            "skærmen. Indtast de 6 cifre, der står under nøgle-tegnet på dit nøglekort"));
        lbHeader->setText(QCoreApplication::translate("Torvi_OTP_Help", "Hjælp til nøgle"));
        lbHeader->setAccessibleName(QCoreApplication::translate("Torvi_OTP_Help", "Hjælp til nøgle"));
        lbLine1->setText(QCoreApplication::translate("Torvi_OTP_Help",
            "Under # på dit nøglekort finder du det 4-cifrede nummer, som vises på skærmen."));
        lbLine2start->setText(QCoreApplication::translate("Torvi_OTP_Help", "Indtast det 6-cifrede tal, der står under"));
        lbLine2end->setText(QCoreApplication::translate("Torvi_OTP_Help", "på dit nøglekort."));
        pushButton->setText(QCoreApplication::translate("Torvi_OTP_Help", "Luk"));
        pushButton->setAccessibleName(QCoreApplication::translate("Torvi_OTP_Help",
            "Under havelåge tegnet på dit nøglekort finder du det 4 cifrede nummer, som vises på skærmen. Indtast de 6 "
            "cifre, der står under nøgle tegnet på dit nøglekort. Luk. Tryk for at lukke hjælpe vinduet."));
        // Left empty: the button's whole text for assistive tools is in its accessible name.
        pushButton->setAccessibleDescription(QString());
    }
};

// Form of the help window for the card number, in a 491 by 262 window: a header, a wrapped line, a
// gap, a second line, a centred picture and the close button.
class Ui_Torvi_OTP_CardNumber_Help {
public:
    QFrame* coloredFrame;
    QWidget* verticalLayoutWidget;
    QVBoxLayout* verticalLayout;
    QLabel* lbHeader;
    QLabel* lbLine1;
    QLabel* lbLine2;
    QLabel* label_4;
    QHBoxLayout* horizontalLayout_2;
    QPushButton* pushButton;
    QHBoxLayout* horizontalLayout;

    void setupUi(QDialog* window)
    {
        using namespace torviform;
        nameWindow(window, "Torvi_OTP_CardNumber_Help");
        window->resize(491, 262);
        window->setAccessibleDescription(QString());
        coloredFrame = gradientFrame(window, QRect(10, 27, 471, 225));
        verticalLayoutWidget = make<QWidget>(coloredFrame, "verticalLayoutWidget");
        // The column at (10, 10), 451 wide and 206 high, ends at 461 and 216, which is inside the
        // 471 by 225 frame.
        verticalLayoutWidget->setGeometry(10, 10, 451, 206);
        verticalLayout = new QVBoxLayout(verticalLayoutWidget);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        verticalLayout->setContentsMargins(0, 0, 0, 0);

        lbHeader = helpHeader(verticalLayoutWidget);
        verticalLayout->addWidget(lbHeader);
        lbLine1 = helpLine(verticalLayoutWidget, "lbLine1");
        verticalLayout->addWidget(lbLine1);
        // Unlike the other form, the gap sits between the two lines, so lbLine2 stays next to the
        // picture below it.
        verticalLayout->addItem(verticalGap());
        lbLine2 = make<QLabel>(verticalLayoutWidget, "lbLine2");
        verticalLayout->addWidget(lbLine2);
        label_4 = make<QLabel>(verticalLayoutWidget, "label_4");
        label_4->setPixmap(QPixmap(QStringLiteral(":/images/helpnoglekortnummer.png")));
        horizontalLayout_2 = centredRow(label_4, "horizontalLayout_2");
        verticalLayout->addLayout(horizontalLayout_2);
        verticalLayout->addItem(verticalGap());
        pushButton = closeButton(verticalLayoutWidget);
        horizontalLayout = centredRow(pushButton, "horizontalLayout");
        verticalLayout->addLayout(horizontalLayout);

        retranslateUi(window);
        QMetaObject::connectSlotsByName(window);
    }

    // The same context rule applies here with Torvi_OTP_CardNumber_Help; the window's accessible
    // name joins both visible lines.
    void retranslateUi(QDialog* window)
    {
        window->setWindowTitle(QCoreApplication::translate("Torvi_OTP_CardNumber_Help", "Hjælp til nøglekortnummer"));
        window->setAccessibleName(QCoreApplication::translate("Torvi_OTP_CardNumber_Help",
            "Nummeret på nøglekortet står øverst på kortet. Det består af 1 bogstav og 9 tal. Tjek at du bruger det "
            "rigtige kort."));
        lbHeader->setText(QCoreApplication::translate("Torvi_OTP_CardNumber_Help", "Hjælp til nøglekortnummer"));
        lbHeader->setAccessibleName(QCoreApplication::translate("Torvi_OTP_CardNumber_Help",
            "Hjælp til nøglekortnummer"));
        lbLine1->setText(QCoreApplication::translate("Torvi_OTP_CardNumber_Help",
            "Nummeret på nøglekortet står øverst på kortet. Det består af 1 bogstav og 9 tal."));
        lbLine2->setText(QCoreApplication::translate("Torvi_OTP_CardNumber_Help", "Tjek, at du bruger det rigtige kort."));
        pushButton->setText(QCoreApplication::translate("Torvi_OTP_CardNumber_Help", "Luk"));
        pushButton->setAccessibleName(QCoreApplication::translate("Torvi_OTP_CardNumber_Help",
            "Nummeret på nøgle kortet står øvers på kortet. Det består af et bogstav og 9 tal. Luk. Tryk for at lukke "
            "hjælpe vinduet."));
        pushButton->setAccessibleDescription(QString());
    }
};
