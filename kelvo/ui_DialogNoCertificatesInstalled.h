/*
 * setupUi stacks everything inside one layout widget on coloredFrame: an expanding spacer, the
 * wrapped message, a second spacer, and a row that centres OK between two expanding spacers. The
 * two vertical spacers share the spare height, so the message sits in the middle. The window is
 * modal, and retranslateUi, called last, fills every string from the context
 * DialogNoCertificatesInstalled.
 */
#pragma once
// The no-certificates window's form: one wrapped text and a centred OK button on the gradient frame.

#include "signin/ui_Torvi_Window.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

class Ui_DialogNoCertificatesInstalled {
public:
    QFrame* coloredFrame;
    QWidget* verticalLayoutWidget;
    QVBoxLayout* verticalLayout;
    QLabel* label;
    QHBoxLayout* horizontalLayout;
    QPushButton* btnOK;

    void setupUi(QDialog* window)
    {
        using torviform::make;
        torviform::nameWindow(window, "DialogNoCertificatesInstalled");
        window->resize(491, 148);
        window->setModal(true);
        window->setAccessibleDescription(QString());

        coloredFrame = make<QFrame>(window, "coloredFrame");
        // At (10, 27) and sized 471 by 111, the frame leaves 10 pixels at each side of the
        // 491-wide window and ends at y 138, 10 above the window's 148-pixel bottom.
        coloredFrame->setGeometry(10, 27, 471, 111);
        coloredFrame->setMinimumSize(0, 0);
        coloredFrame->setFrameShape(QFrame::NoFrame);
        coloredFrame->setFrameShadow(QFrame::Raised);
        verticalLayoutWidget = make<QWidget>(coloredFrame, "verticalLayoutWidget");
        // At (10, 10) and 451 wide, the layout widget keeps 10 pixels free inside each side of the
        // 471-wide frame.
        verticalLayoutWidget->setGeometry(10, 10, 451, 91);
        verticalLayout = new QVBoxLayout(verticalLayoutWidget);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        verticalLayout->setContentsMargins(0, 0, 0, 0);
        verticalLayout->addItem(new QSpacerItem(356, 17, QSizePolicy::Minimum, QSizePolicy::Expanding));
        label = make<QLabel>(verticalLayoutWidget, "label");
        // Wrapping lets the long message break over several lines within the 451-pixel width
        // instead of widening the label.
        label->setWordWrap(true);
        label->setAccessibleDescription(QString());
        verticalLayout->addWidget(label);
        verticalLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

        // Made without a parent; the addLayout call below nests it in verticalLayout, which then
        // owns it.
        horizontalLayout = new QHBoxLayout();
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        btnOK = make<QPushButton>(verticalLayoutWidget, "btnOK");
        // OK is the default button with autoDefault off, so Enter in the dialog activates OK.
        btnOK->setAutoDefault(false);
        btnOK->setDefault(true);
        btnOK->setAccessibleDescription(QString());
        horizontalLayout->addWidget(btnOK);
        horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        verticalLayout->addLayout(horizontalLayout);

        retranslateUi(window);
        // Connects the children's signals to the window's slots named on_<objectName>_<signal>,
        // for example a slot for btnOK's clicked signal.
        QMetaObject::connectSlotsByName(window);
    }

    void retranslateUi(QDialog* window)
    {
        window->setWindowTitle(QCoreApplication::translate("DialogNoCertificatesInstalled", "Ingen certifikater installeret"));
        window->setAccessibleName(QCoreApplication::translate("DialogNoCertificatesInstalled",
            "Ingen certifikater installeret. Der er ikke installeret nogen Kelvo -certifikater på denne computer. "
            "Klik på knappen \"Hent Kelvo -certifikat...\" på hovedvinduet for at hente certifikater."));
        label->setText(QCoreApplication::translate("DialogNoCertificatesInstalled",
            "Der er ikke installeret nogen Kelvo-certifikater på denne computer. Klik på knappen \"Hent "
            "Kelvo-certifikat...\" på hovedvinduet for at hente certifikat(er)."));
        label->setAccessibleName(QCoreApplication::translate("DialogNoCertificatesInstalled",
            "Der er ikke installeret certifikater på denne computer"));
        btnOK->setText(QCoreApplication::translate("DialogNoCertificatesInstalled", "OK"));
        btnOK->setAccessibleName(QCoreApplication::translate("DialogNoCertificatesInstalled",
            "Der er ikke installeret nogen Kelvo certifikater på denne computer. Klik på knappen Hent Kelvo "
            "certifikat på hovedvinduet for at hente certifikat. OK. Tryk for at lukke besked vinduet"));
    }
};
