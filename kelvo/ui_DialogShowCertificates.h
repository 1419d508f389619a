/*
 * setupUi places every widget at fixed coordinates inside coloredFrame: the text at the top, the
 * certificate list below it, and a three-button row under the right part of the list. The window
 * is application modal, and the list cannot be edited in place. Tab runs from the list through the
 * three buttons. retranslateUi, called last, sets the strings under the context
 * DialogShowCertificates.
 */
#pragma once
// The installed-certificates window's form: a text, the certificate list and three buttons on the gradient frame.

#include "kelvo/AccessibleQTreeWidget.h"
#include "signin/ui_Torvi_Window.h"

#include <QAbstractItemView>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>

class Ui_DialogShowCertificates {
public:
    QFrame* coloredFrame;
    QLabel* label;
    AccessibleQTreeWidget* treeViewCertificates;
    QWidget* horizontalLayoutWidget;
    QHBoxLayout* horizontalLayout;
    QPushButton* btnShowDetails;
    QPushButton* btnRemoveCertificate;
    QPushButton* btnClose;

    void setupUi(QDialog* window)
    {
        using torviform::make;
        torviform::nameWindow(window, "DialogShowCertificates");
        window->setWindowModality(Qt::ApplicationModal);
        window->resize(648, 297);
        window->setAccessibleDescription(QString());

        coloredFrame = make<QFrame>(window, "coloredFrame");
        // At (10, 27) and 631 wide, the frame ends at x 641 in the 648-wide window. Since 27 + 260
        // = 287, it leaves 10 pixels below it in the 297-pixel height.
        coloredFrame->setGeometry(10, 27, 631, 260);
        coloredFrame->setMinimumHeight(250);
        coloredFrame->setFrameShape(QFrame::NoFrame);
        coloredFrame->setFrameShadow(QFrame::Raised);
        label = make<QLabel>(coloredFrame, "label");
        label->setGeometry(10, 10, 501, 17);
        label->setMargin(0);
        treeViewCertificates = make<AccessibleQTreeWidget>(coloredFrame, "treeViewCertificates");
        // The list spans y 30 to 215 and x 10 to 621, leaving 10 pixels to spare on the right of
        // the 631-wide frame.
        treeViewCertificates->setGeometry(10, 30, 611, 185);
        // With no edit trigger, neither double-clicking nor typing can rename an entry in place.
        treeViewCertificates->setEditTriggers(QAbstractItemView::NoEditTriggers);
        treeViewCertificates->setAccessibleDescription(QString());

        horizontalLayoutWidget = make<QWidget>(coloredFrame, "horizontalLayoutWidget");
        // The button row starts at x 280 and is 341 wide, so it ends at 621, the list's right
        // edge. At y 220 it sits 5 pixels below the list and ends at 252, inside the 260-high
        // frame.
        horizontalLayoutWidget->setGeometry(280, 220, 341, 32);
        horizontalLayout = new QHBoxLayout(horizontalLayoutWidget);
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        horizontalLayout->setContentsMargins(0, 0, 0, 0);
        btnShowDetails = make<QPushButton>(horizontalLayoutWidget, "btnShowDetails");
        horizontalLayout->addWidget(btnShowDetails);
        btnRemoveCertificate = make<QPushButton>(horizontalLayoutWidget, "btnRemoveCertificate");
        horizontalLayout->addWidget(btnRemoveCertificate);
        btnClose = make<QPushButton>(horizontalLayoutWidget, "btnClose");
        horizontalLayout->addWidget(btnClose);
        // The three buttons start with an empty accessible description; retranslateUi then sets
        // their accessible names.
        for (QWidget* button : {btnShowDetails, btnRemoveCertificate, btnClose})
            button->setAccessibleDescription(QString());

        // Tab goes to the list first, then to the details, remove and close buttons in row order.
        QWidget::setTabOrder(treeViewCertificates, btnShowDetails);
        QWidget::setTabOrder(btnShowDetails, btnRemoveCertificate);
        QWidget::setTabOrder(btnRemoveCertificate, btnClose);

        retranslateUi(window);
        // Connects the children's signals to the window's slots named on_<objectName>_<signal>, so
        // renaming a button disconnects it from its slot.
        QMetaObject::connectSlotsByName(window);
    }

    // Empties the list's accessible name: the window builds the list description again afterwards.
    void retranslateUi(QDialog* window)
    {
        window->setWindowTitle(QCoreApplication::translate("DialogShowCertificates", "Installerede Kelvo-certifikater"));
        window->setAccessibleName(QCoreApplication::translate("DialogShowCertificates",
            "Installerede Kelvo-certifikater. Her kan du se og fjerne de Kelvo -certifikater der er installeret på "
            "din computer"));
        label->setText(QCoreApplication::translate("DialogShowCertificates",
            "Her kan du se og fjerne de Kelvo-certifikater der er installeret på din computer"));
        treeViewCertificates->setAccessibleName(QString());
        btnShowDetails->setText(QCoreApplication::translate("DialogShowCertificates", "Vis detaljer..."));
        btnShowDetails->setAccessibleName(QCoreApplication::translate("DialogShowCertificates",
            "Vis detaljer. Tryk for at få vist detaljer om det valgte certifikat."));
        btnRemoveCertificate->setText(QCoreApplication::translate("DialogShowCertificates", "Fjern Certifikat"));
        btnRemoveCertificate->setAccessibleName(QCoreApplication::translate("DialogShowCertificates",
            "Fjern certifikat. Tryk for at fjerne det valgte certifikat."));
        btnClose->setText(QCoreApplication::translate("DialogShowCertificates", "Luk"));
        btnClose->setAccessibleName(QCoreApplication::translate("DialogShowCertificates",
            "Luk. Tryk for at lukke certifikat vinduet."));
    }
};
