/*
 * Builds the modal safety-advice dialog on a QDialog: a raised panel holding a word-wrapped advice
 * label, a rich-text link label, an opt-out check box and a default OK button. setupUi creates and
 * places the widgets, then calls retranslateUi for the texts, then calls connectSlotsByName.
 * Because of that last step, the object names given here are what name-based slots on the window
 * must match. retranslateUi writes through the member pointers, so setupUi has to run before it.
 */
#pragma once

#include "signin/ui_Torvi_Window.h"

#include <QCheckBox>
#include <QFrame>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

/* Each widget pointer is unset until setupUi runs and fills it. */
class Ui_DialogGoodAdvice {
public:
    QFrame* coloredFrame;
    QPushButton* btnOK;
    QWidget* verticalLayoutWidget;
    QVBoxLayout* verticalLayout;
    QLabel* adviceLabel;
    QLabel* linkLabel;
    QCheckBox* showNoMoreAdviceCheckBox;

    void setupUi(QDialog* window)
    {
        using torviform::make;
        torviform::nameWindow(window, "DialogGoodAdvice");
        window->resize(500, 150);
        window->setModal(true);

        coloredFrame = make<QFrame>(window, "coloredFrame");
        /* The panel spans x 9..490 and y 29..140 in the 500x150 window, which leaves a 29 px strip
           above it and 10 px to its right and below it. */
        coloredFrame->setGeometry(9, 29, 481, 111);
        coloredFrame->setFrameShape(QFrame::StyledPanel);
        coloredFrame->setFrameShadow(QFrame::Raised);
        btnOK = make<QPushButton>(coloredFrame, "btnOK");
        btnOK->setGeometry(400, 80, 75, 23);
        btnOK->setAutoDefault(false);
        /* The button is default without being auto-default, so Enter presses OK while focus sits
           elsewhere in the dialog, such as on the check box. */
        btnOK->setDefault(true);
        verticalLayoutWidget = make<QWidget>(coloredFrame, "verticalLayoutWidget");
        /* The label area ends at y 70 in panel coordinates, above the row at y 80 that holds the
           check box and the OK button. */
        verticalLayoutWidget->setGeometry(9, 9, 461, 61);
        verticalLayout = new QVBoxLayout(verticalLayoutWidget);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        verticalLayout->setContentsMargins(0, 0, 0, 0);
        adviceLabel = make<QLabel>(verticalLayoutWidget, "adviceLabel");
        adviceLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        adviceLabel->setWordWrap(true);
        verticalLayout->addWidget(adviceLabel);
        /* This fixed 2 px-high spacer keeps a small constant gap between the advice text and the
           link. */
        verticalLayout->addItem(new QSpacerItem(20, 2, QSizePolicy::Minimum, QSizePolicy::Fixed));
        linkLabel = make<QLabel>(verticalLayoutWidget, "linkLabel");
        linkLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        linkLabel->setCursor(Qt::PointingHandCursor);
        linkLabel->setMouseTracking(false);
        linkLabel->setTextFormat(Qt::RichText);
        /* Clicking a link opens it through the desktop URL handler instead of only emitting
           linkActivated. */
        linkLabel->setOpenExternalLinks(true);
        linkLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        QPalette linkPalette = linkLabel->palette();
        /* The Text role gets (85,255,255) in the active and inactive groups and grey (120,120,120)
           in the disabled group. */
        linkPalette.setColor(QPalette::Active, QPalette::Text, QColor(85, 255, 255));
        linkPalette.setColor(QPalette::Inactive, QPalette::Text, QColor(85, 255, 255));
        linkPalette.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 120, 120));
        linkLabel->setPalette(linkPalette);
        verticalLayout->addWidget(linkLabel);
        showNoMoreAdviceCheckBox = make<QCheckBox>(coloredFrame, "showNoMoreAdviceCheckBox");
        /* The check box spans x 10..381, which keeps it clear of the OK button that starts at x
           400. */
        showNoMoreAdviceCheckBox->setGeometry(10, 80, 371, 17);
        showNoMoreAdviceCheckBox->setChecked(false);

        retranslateUi(window);
        QMetaObject::connectSlotsByName(window);
    }

    void retranslateUi(QDialog* window)
    {
        window->setWindowTitle(QCoreApplication::translate("DialogGoodAdvice", "Sikkerhedsråd"));
        btnOK->setText(QCoreApplication::translate("DialogGoodAdvice", "OK"));
        adviceLabel->setText(QCoreApplication::translate("DialogGoodAdvice", "TextLabel"));
        /* retranslateUi resets both labels to the placeholder TextLabel, so calling it again
           overwrites any text set on them after setup. */
        linkLabel->setText(QCoreApplication::translate("DialogGoodAdvice", "TextLabel"));
        showNoMoreAdviceCheckBox->setText(QCoreApplication::translate("DialogGoodAdvice", "Vis ikke flere sikkerhedsråd"));
        showNoMoreAdviceCheckBox->setAccessibleName(QCoreApplication::translate("DialogGoodAdvice",
            "Vis ikke flere sikkerhedsråd. Tryk her, hvis du ikke vil have vist flere sikkerhedsråd."));
    }
};
