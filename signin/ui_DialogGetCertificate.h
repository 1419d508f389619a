/*
 * Builds the certificate-download window in code. A coloured frame holds a grid with the user-name
 * and password fields and their "?" buttons, an error label below it, and a row with the
 * newest-only check box and the OK and Cancel buttons. Every container has a fixed position, so
 * the rows are placed by hand. setupUi creates the widgets, sets the tab order, fills the texts
 * through retranslateUi and links slots by name last. retranslateUi can run again later and sets
 * every text anew, the empty ones included.
 */
#pragma once

#include "signin/QLineEditWithoutPaste.h"
#include "signin/ui_Torvi_Window.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

// The pointers are valid only after setupUi has run.
class Ui_DialogGetCertificate {
public:
    QFrame* coloredFrame;
    QWidget* layoutWidget1;
    QGridLayout* gridLayout;
    QLabel* lblUsername;
    QLineEditWithoutPaste* txtUserName;
    QPushButton* btnUserIdHelp;
    QLabel* labelLoginChoices;
    QLabel* lblPassword;
    QLineEditWithoutPaste* txtPassword;
    QPushButton* btnPasswordHelp;
    QWidget* verticalLayoutWidget;
    QVBoxLayout* verticalLayout;
    QLabel* lbInfo;
    QWidget* layoutWidget;
    QHBoxLayout* horizontalLayout;
    QCheckBox* cbGetNewestCertOnly;
    QDialogButtonBox* buttonBox;

    void setupUi(QDialog* window)
    {
        using torviform::make;
        torviform::nameWindow(window, "DialogGetCertificate");
        // Equal to the maximum size, so the window can't be enlarged beyond its laid-out size.
        window->resize(551, 238);
        window->setMaximumSize(551, 238);

        coloredFrame = make<QFrame>(window, "coloredFrame");
        coloredFrame->setGeometry(10, 27, 540, 227);
        coloredFrame->setFrameShape(QFrame::NoFrame);
        coloredFrame->setFrameShadow(QFrame::Raised);

        layoutWidget1 = make<QWidget>(coloredFrame, "layoutWidget1");
        layoutWidget1->setGeometry(10, 11, 350, 111);
        gridLayout = new QGridLayout(layoutWidget1);
        gridLayout->setObjectName(QStringLiteral("gridLayout"));
        gridLayout->setHorizontalSpacing(6);
        // No vertical gap, so the hint label under the user field adds no space while it is empty.
        gridLayout->setVerticalSpacing(0);
        gridLayout->setContentsMargins(0, 0, 0, 0);
        lblUsername = make<QLabel>(layoutWidget1, "lblUsername");
        gridLayout->addWidget(lblUsername, 0, 0);
        txtUserName = make<QLineEditWithoutPaste>(layoutWidget1, "txtUserName");
        gridLayout->addWidget(txtUserName, 0, 1);
        btnUserIdHelp = make<QPushButton>(layoutWidget1, "btnUserIdHelp");
        btnUserIdHelp->setMaximumSize(20, 19);
        gridLayout->addWidget(btnUserIdHelp, 0, 2);
        labelLoginChoices = make<QLabel>(layoutWidget1, "labelLoginChoices");
        // The hint is grey: the same shade when active or inactive, and a slightly different one
        // when disabled.
        QPalette infoPalette = labelLoginChoices->palette();
        infoPalette.setColor(QPalette::Active, QPalette::WindowText, QColor(83, 83, 83));
        infoPalette.setColor(QPalette::Inactive, QPalette::WindowText, QColor(83, 83, 83));
        infoPalette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(106, 104, 100));
        labelLoginChoices->setPalette(infoPalette);
        labelLoginChoices->setWordWrap(true);
        // Row 1, column 1: the hint sits under the user-name field, not under its label.
        gridLayout->addWidget(labelLoginChoices, 1, 1);
        lblPassword = make<QLabel>(layoutWidget1, "lblPassword");
        gridLayout->addWidget(lblPassword, 2, 0);
        txtPassword = make<QLineEditWithoutPaste>(layoutWidget1, "txtPassword");
        // Password echo shows masks instead of the typed characters.
        txtPassword->setEchoMode(QLineEdit::Password);
        gridLayout->addWidget(txtPassword, 2, 1);
        btnPasswordHelp = make<QPushButton>(layoutWidget1, "btnPasswordHelp");
        btnPasswordHelp->setMaximumSize(20, 19);
        btnPasswordHelp->setIconSize(QSize(20, 19));
        btnPasswordHelp->setFlat(false);
        gridLayout->addWidget(btnPasswordHelp, 2, 2);

        verticalLayoutWidget = make<QWidget>(coloredFrame, "verticalLayoutWidget");
        // The error label's and the button row's containers end where the next one begins and inside the window:
        // taller ones would centre the check box and the buttons below the window's bottom edge.
        verticalLayoutWidget->setGeometry(10, 120, 520, 40);
        verticalLayout = new QVBoxLayout(verticalLayoutWidget);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        verticalLayout->setContentsMargins(0, 0, 0, 0);
        lbInfo = make<QLabel>(verticalLayoutWidget, "lbInfo");
        lbInfo->setLineWidth(2);
        // Top-left with word wrap, so a long error grows downward within the 40-pixel container.
        lbInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        lbInfo->setWordWrap(true);
        verticalLayout->addWidget(lbInfo);

        layoutWidget = make<QWidget>(coloredFrame, "layoutWidget");
        // Starts at y 160, where the error container (120 plus 40) ends, and is 31 pixels high.
        layoutWidget->setGeometry(10, 160, 520, 31);
        horizontalLayout = new QHBoxLayout(layoutWidget);
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        horizontalLayout->setContentsMargins(0, 0, 0, 0);
        cbGetNewestCertOnly = make<QCheckBox>(layoutWidget, "cbGetNewestCertOnly");
        // Checked at the start, so only the newest certificate is fetched unless the user unticks
        // the box.
        cbGetNewestCertOnly->setChecked(true);
        horizontalLayout->addWidget(cbGetNewestCertOnly);
        // The expanding spacer pushes the button box to the right end of the row.
        horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        buttonBox = make<QDialogButtonBox>(layoutWidget, "buttonBox");
        buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        horizontalLayout->addWidget(buttonBox);

        // Tab goes from the user name to its "?", then the password, its "?", the check box and
        // the buttons.
        QWidget::setTabOrder(txtUserName, btnUserIdHelp);
        QWidget::setTabOrder(btnUserIdHelp, txtPassword);
        QWidget::setTabOrder(txtPassword, btnPasswordHelp);
        QWidget::setTabOrder(btnPasswordHelp, cbGetNewestCertOnly);
        QWidget::setTabOrder(cbGetNewestCertOnly, buttonBox);

        // Texts are set once every widget exists, and slots are linked last, when all named
        // children are in place.
        retranslateUi(window);
        QMetaObject::connectSlotsByName(window);
    }

    void retranslateUi(QDialog* window)
    {
        window->setWindowTitle(QCoreApplication::translate("DialogGetCertificate", "Hent Kelvo-certifikat"));
        window->setAccessibleName(QCoreApplication::translate("DialogGetCertificate",
            "Hent certifikat. Indtast brugernavn og adgangskode for at hente dit certifikat"));
        lblUsername->setText(QCoreApplication::translate("DialogGetCertificate", "Brugernavn"));
        txtUserName->setAccessibleName(QCoreApplication::translate("DialogGetCertificate",
            "Brugernavn. Indtast dit brugernavn her. Dette kan være C P R nummer, kelvo nummer eller selvvalgt bruger I D"));
        // A literal, not translated: the help buttons read "?" in every language.
        btnUserIdHelp->setText(QStringLiteral("?"));
        btnUserIdHelp->setAccessibleName(QCoreApplication::translate("DialogGetCertificate",
            "Hjælp til brugernavn. Tryk for at få hjælp til brugernavn"));
        labelLoginChoices->setText(QString());
        lblPassword->setText(QCoreApplication::translate("DialogGetCertificate", "Adgangskode"));
        txtPassword->setAccessibleName(QCoreApplication::translate("DialogGetCertificate",
            "Adgangskode. Indtast din adgangskode her"));
        btnPasswordHelp->setText(QStringLiteral("?"));
        btnPasswordHelp->setAccessibleName(QCoreApplication::translate("DialogGetCertificate",
            "Hjælp til adgangskode. Tryk for at få hjælp til adgangskode"));
        // Empties the error label, so a second run on a language change also removes an error that
        // is showing.
        lbInfo->setText(QString());
        cbGetNewestCertOnly->setText(QCoreApplication::translate("DialogGetCertificate",
            "Hent kun det nyeste Kelvo-certifikat"));
        // The tooltip and the spoken name carry the same explanation, one for mouse users and one
        // for screen-reader users.
        cbGetNewestCertOnly->setToolTip(QCoreApplication::translate("DialogGetCertificate",
            "Har du flere certifikater kan du vælge kun at hente det nyeste"));
        cbGetNewestCertOnly->setAccessibleName(QCoreApplication::translate("DialogGetCertificate",
            "Hen kun nyeste Kelvo certifikat. Har du flere certifikater kan du vælge kun at hente det nyeste."));
    }
};
