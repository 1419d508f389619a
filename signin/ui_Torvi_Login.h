/*
 * Builds the login dialog: user ID and password fields, each with a "?" help button, a grey info
 * line, an empty scroll area, OK/Cancel and a separate info label. setupUi stacks the rows in one
 * vertical layout inside a borderless frame, then sets the tab chain, applies texts through
 * retranslateUi and connects slots by object name. The slots therefore depend on the object names
 * given here. Visible texts and screen-reader names are set separately under the translation
 * context Torvi_Login. The help buttons' "?" stays untranslated.
 */
#pragma once

#include "signin/QLineEditWithoutPaste.h"
#include "signin/ui_Torvi_Window.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

class Ui_Torvi_Login {
public:
    QFrame* coloredFrame;
    QWidget* layoutWidget;
    QVBoxLayout* verticalLayout;
    QLabel* lbUser;
    QHBoxLayout* horizontalLayout_2;
    QLineEditWithoutPaste* tbUser;
    QPushButton* btUser;
    QLabel* lbInfo;
    QLabel* lbPassword;
    QHBoxLayout* horizontalLayout;
    QLineEditWithoutPaste* tbPassword;
    QPushButton* btPassword;
    QScrollArea* scrollArea;
    QWidget* scrollAreaWidgetContents;
    QDialogButtonBox* buttonBox;
    QLabel* lbPasswordInfo;

    /* Gives both help buttons the same fixed 20x19 size, which matches the icon size so the icon
       fills the button. Auto-default lets Enter press whichever help button holds focus. Changing
       the look here changes both buttons at once. */
    static void makeHelpButton(QPushButton* button)
    {
        button->setFixedSize(20, 19);
        button->setIconSize(QSize(20, 19));
        button->setAutoDefault(true);
        button->setFlat(false);
    }

    void setupUi(QDialog* window)
    {
        using torviform::make;
        torviform::nameWindow(window, "Torvi_Login");
        window->resize(231, 297);
        /* A single Arial font with default size and weight. It goes to the four labels but not to
           the text fields or buttons. */
        QFont arial;
        arial.setFamily(QStringLiteral("Arial"));

        coloredFrame = make<QFrame>(window, "coloredFrame");
        coloredFrame->setGeometry(10, 27, 220, 287);
        coloredFrame->setFrameShape(QFrame::NoFrame);
        coloredFrame->setFrameShadow(QFrame::Raised);
        layoutWidget = make<QWidget>(coloredFrame, "layoutWidget");
        layoutWidget->setGeometry(10, 7, 204, 257);
        verticalLayout = new QVBoxLayout(layoutWidget);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        verticalLayout->setContentsMargins(0, 0, 0, 0);

        lbUser = make<QLabel>(layoutWidget, "lbUser");
        lbUser->setFont(arial);
        verticalLayout->addWidget(lbUser);

        /* The user field and its help button share a row. The field's fixed 20 px height matches
           the button's 19 px closely. */
        horizontalLayout_2 = new QHBoxLayout();
        horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
        tbUser = make<QLineEditWithoutPaste>(layoutWidget, "tbUser");
        tbUser->setFixedHeight(20);
        horizontalLayout_2->addWidget(tbUser);
        btUser = make<QPushButton>(layoutWidget, "btUser");
        makeHelpButton(btUser);
        horizontalLayout_2->addWidget(btUser);
        verticalLayout->addLayout(horizontalLayout_2);

        lbInfo = make<QLabel>(layoutWidget, "lbInfo");
        QPalette infoPalette = lbInfo->palette();
        /* The info text is drawn in (83,83,83) when active or inactive and in (106,104,100) when
           disabled. */
        infoPalette.setColor(QPalette::Active, QPalette::WindowText, QColor(83, 83, 83));
        infoPalette.setColor(QPalette::Inactive, QPalette::WindowText, QColor(83, 83, 83));
        infoPalette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(106, 104, 100));
        lbInfo->setPalette(infoPalette);
        lbInfo->setFont(arial);
        lbInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        lbInfo->setWordWrap(true);
        verticalLayout->addWidget(lbInfo);

        lbPassword = make<QLabel>(layoutWidget, "lbPassword");
        lbPassword->setFont(arial);
        verticalLayout->addWidget(lbPassword);

        horizontalLayout = new QHBoxLayout();
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        tbPassword = make<QLineEditWithoutPaste>(layoutWidget, "tbPassword");
        tbPassword->setFixedHeight(20);
        /* Password echo mode hides the typed characters. */
        tbPassword->setEchoMode(QLineEdit::Password);
        horizontalLayout->addWidget(tbPassword);
        btPassword = make<QPushButton>(layoutWidget, "btPassword");
        makeHelpButton(btPassword);
        horizontalLayout->addWidget(btPassword);
        verticalLayout->addLayout(horizontalLayout);

        /* The scroll area takes no focus and never shows a horizontal scroll bar. Its vertical
           size policy is Fixed with a minimum height of 50. */
        scrollArea = make<QScrollArea>(layoutWidget, "scrollArea");
        scrollArea->setMinimumHeight(50);
        scrollArea->setFocusPolicy(Qt::NoFocus);
        scrollArea->setFrameShape(QFrame::NoFrame);
        scrollArea->setFrameShadow(QFrame::Plain);
        scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scrollArea->setWidgetResizable(true);
        scrollArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        /* The content widget is empty and has no layout. With widget resizing on, the scroll area
           stretches it to the viewport. */
        scrollAreaWidgetContents = make<QWidget>(scrollArea, "scrollAreaWidgetContents");
        scrollArea->setWidget(scrollAreaWidgetContents);
        verticalLayout->addWidget(scrollArea);

        buttonBox = make<QDialogButtonBox>(layoutWidget, "buttonBox");
        buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        verticalLayout->addWidget(buttonBox);

        /* Unlike the other widgets, this label is a child of the window itself and is outside
           every layout, so no layout positions or sizes it. */
        lbPasswordInfo = make<QLabel>(window, "lbPasswordInfo");
        lbPasswordInfo->setFont(arial);
        lbPasswordInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        lbPasswordInfo->setWordWrap(true);

        /* The chain runs user field, user help, password field, password help, scroll area, button
           box. The scroll area has NoFocus, so Tab passes from the password help button to the
           button box. */
        QWidget::setTabOrder(tbUser, btUser);
        QWidget::setTabOrder(btUser, tbPassword);
        QWidget::setTabOrder(tbPassword, btPassword);
        QWidget::setTabOrder(btPassword, scrollArea);
        QWidget::setTabOrder(scrollArea, buttonBox);

        retranslateUi(window);
        QMetaObject::connectSlotsByName(window);
    }

    void retranslateUi(QDialog* window)
    {
        window->setWindowTitle(QCoreApplication::translate("Torvi_Login", "Log på"));
        window->setAccessibleName(QCoreApplication::translate("Torvi_Login", "Log på. Indtast bruger ID og adgangskode for at logge på"));
        lbUser->setText(QCoreApplication::translate("Torvi_Login", "Bruger-id"));
        lbUser->setAccessibleName(QCoreApplication::translate("Torvi_Login", "Bruger ID"));
        tbUser->setAccessibleName(QCoreApplication::translate("Torvi_Login", "Bruger I D. Indtast bruger I D her. Dette kan være C P R nummer, kelvo nummer eller selvvalgt bruger I D."));
        /* The "?" is set with QStringLiteral, so it is not looked up for translation. */
        btUser->setText(QStringLiteral("?"));
        btUser->setAccessibleName(QCoreApplication::translate("Torvi_Login", "Hjælp til bruger I D. Tryk for at få hjælp til bruger I D."));
        /* The info line and its accessible name start empty, so the row takes no text until
           something sets it. */
        lbInfo->setText(QString());
        lbInfo->setAccessibleName(QString());
        lbPassword->setText(QCoreApplication::translate("Torvi_Login", "Adgangskode"));
        lbPassword->setAccessibleName(QCoreApplication::translate("Torvi_Login", "Adgangskode"));
        tbPassword->setAccessibleName(QCoreApplication::translate("Torvi_Login", "Adgangskode. Indtast din adgangskode her."));
        btPassword->setText(QStringLiteral("?"));
        btPassword->setAccessibleName(QCoreApplication::translate("Torvi_Login", "Hjælp til adgangskode. Tryk for at få hjælp til adgangskode."));
        buttonBox->setAccessibleName(QString());
        lbPasswordInfo->setText(QCoreApplication::translate("Torvi_Login", "TextLabel"));
        lbPasswordInfo->setAccessibleName(QCoreApplication::translate("Torvi_Login", "OK"));
    }
};
