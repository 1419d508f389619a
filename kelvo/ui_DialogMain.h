/*
 * setupUi builds the form in a fixed order: coloredFrame comes first, because makeLabel and
 * makeRow put every label and row container inside it. After the frame come each text label and
 * each button row. The first two rows place their button at the left with a trailing spacer
 * through addButtonLeft, while the Quit row puts the spacer first. retranslateUi is called last
 * and fills every visible string, so it needs all members already created.
 */
#pragma once
// The main window's form: three lines of text, each with its button, on the gradient frame; quit on the right.

#include "signin/ui_Torvi_Window.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpacerItem>

class Ui_DialogMain {
public:
    QFrame* coloredFrame;
    QLabel* label;
    QLabel* label_2;
    QWidget* layoutWidget;
    QHBoxLayout* horizontalLayout_3;
    QPushButton* pbShowClientCertificates;
    QLabel* label_3;
    QWidget* layoutWidget_3;
    QHBoxLayout* horizontalLayout_2;
    QPushButton* pbGetServerCertificate;
    QWidget* layoutWidget_2;
    QHBoxLayout* horizontalLayout;
    QPushButton* pbQuit;

    void setupUi(QDialog* window)
    {
        using torviform::make;
        torviform::nameWindow(window, "DialogMain");
        window->resize(501, 266);
        window->setAccessibleDescription(QString());

        coloredFrame = make<QFrame>(window, "coloredFrame");
        // At (10, 27) and 481 wide, the frame leaves 10 pixels at each side of the 501-wide window
        // and ends at y 258, 8 above the window's 266-pixel bottom.
        coloredFrame->setGeometry(10, 27, 481, 231);
        coloredFrame->setFrameShape(QFrame::NoFrame);
        coloredFrame->setFrameShadow(QFrame::Raised);
        label = makeLabel("label", 10, 10, 549, 17);
        label->setMargin(0);
        label->setIndent(0);
        label_2 = makeLabel("label_2", 10, 50, 549, 17);
        // makeRow stores the new container in layoutWidget through its reference parameter, so the
        // button can only be made after this call, with that container as parent.
        horizontalLayout_3 = makeRow(layoutWidget, "layoutWidget", "horizontalLayout_3", 70);
        pbShowClientCertificates = make<QPushButton>(layoutWidget, "pbShowClientCertificates");
        addButtonLeft(horizontalLayout_3, pbShowClientCertificates);
        label_3 = makeLabel("label_3", 10, 120, 331, 17);
        horizontalLayout_2 = makeRow(layoutWidget_3, "layoutWidget_3", "horizontalLayout_2", 140);
        pbGetServerCertificate = make<QPushButton>(layoutWidget_3, "pbGetServerCertificate");
        addButtonLeft(horizontalLayout_2, pbGetServerCertificate);
        horizontalLayout = makeRow(layoutWidget_2, "layoutWidget_2", "horizontalLayout", 190);
        // The spacer before the button takes the spare width and pushes Quit to the right edge of
        // its row, the mirror image of addButtonLeft.
        horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        pbQuit = make<QPushButton>(layoutWidget_2, "pbQuit");
        pbQuit->setAccessibleDescription(QString());
        horizontalLayout->addWidget(pbQuit);

        // Tab moves from the show-certificates button to the get-certificate button to Quit, top
        // to bottom.
        QWidget::setTabOrder(pbShowClientCertificates, pbGetServerCertificate);
        QWidget::setTabOrder(pbGetServerCertificate, pbQuit);

        retranslateUi(window);
        // Connects the children's signals to the window's slots named on_<objectName>_<signal>, so
        // the object names given above are part of the wiring.
        QMetaObject::connectSlotsByName(window);
    }

    // Only writes texts and accessible names, all under the translation context DialogMain, so it
    // can run again on a form that setupUi has already built.
    void retranslateUi(QDialog* window)
    {
        window->setWindowTitle(QCoreApplication::translate("DialogMain", "Kelvo Konfigurationsprogram"));
        window->setAccessibleName(QCoreApplication::translate("DialogMain",
            "Her kan du ændre indstillinger for Kelvo certifikater på din computer."));
        coloredFrame->setAccessibleName(QString());
        label->setText(QCoreApplication::translate("DialogMain",
            "Her kan du ændre indstillinger for Kelvo-certifikater på din computer"));
        label_2->setText(QCoreApplication::translate("DialogMain",
            "Se eller slet de Kelvo-certifikater der er installeret på din computer"));
        pbShowClientCertificates->setText(QCoreApplication::translate("DialogMain", "Vis Kelvo-certifikater..."));
        pbShowClientCertificates->setAccessibleName(QCoreApplication::translate("DialogMain",
            "Vis Certifikater. Tryk for at se eller slette de Kelvo certifikater der er installeret på din computer."));
        label_3->setText(QCoreApplication::translate("DialogMain", "Hent dit Kelvo-certifikat ned på din computer"));
        pbGetServerCertificate->setText(QCoreApplication::translate("DialogMain", "Hent Kelvo-certifikat..."));
        pbGetServerCertificate->setAccessibleName(QCoreApplication::translate("DialogMain",
            "Hent certifikat. Tryk for at hente dit Kelvo certifikat ned på din computer."));
        pbQuit->setText(QCoreApplication::translate("DialogMain", "Afslut program"));
        pbQuit->setAccessibleName(QCoreApplication::translate("DialogMain",
            "Afslut program. Tryk for at afslutte programmet."));
    }

private:
    // Every label is parented to coloredFrame, so coloredFrame must exist before the first call.
    // Each label starts with an empty accessible name and description.
    QLabel* makeLabel(const char* name, int x, int y, int width, int height)
    {
        QLabel* made = torviform::make<QLabel>(coloredFrame, name);
        made->setGeometry(x, y, width, height);
        made->setAccessibleName(QString());
        made->setAccessibleDescription(QString());
        return made;
    }

    // A row container across the frame at height y, with a margin-less layout.
    QHBoxLayout* makeRow(QWidget*& container, const char* containerName, const char* layoutName, int y)
    {
        container = torviform::make<QWidget>(coloredFrame, containerName);
        // Each container is 32 high and sits at x 10 with a width of 461, ending at 471 and
        // leaving 10 pixels inside the 481-wide frame. The rows start at y 70, 140 and 190.
        container->setGeometry(10, y, 461, 32);
        auto* layout = new QHBoxLayout(container);
        layout->setObjectName(QString::fromLatin1(layoutName));
        layout->setContentsMargins(0, 0, 0, 0);
        return layout;
    }

    // The expanding spacer after the button takes the row's spare width, which keeps the button at
    // its natural size on the left.
    static void addButtonLeft(QHBoxLayout* layout, QPushButton* button)
    {
        button->setAccessibleDescription(QString());
        layout->addWidget(button);
        layout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    }
};
