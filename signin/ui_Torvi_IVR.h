/*
 * Builds the key-entry dialog for the phone-call route: instructions, a button that asks for the
 * key, a field to type the key into, an error line and OK/Cancel. setupUi hangs every row from one
 * vertical layout inside a borderless frame, then sets the tab chain, applies the texts through
 * retranslateUi and connects slots by object name. retranslateUi sets the visible texts and the
 * separate accessible names and descriptions for screen readers, all under the translation context
 * Torvi_IVR. Changing a source string there means existing translations no longer match it.
 */
#pragma once

#include "signin/QLineEditWithoutPaste.h"
#include "signin/ui_Torvi_Window.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

/* Each widget and layout pointer is unset until setupUi fills it. */
class Ui_Torvi_IVR {
public:
    QFrame* coloredFrame;
    QWidget* layoutWidget;
    QVBoxLayout* verticalLayout_2;
    QLabel* lbEnterKey;
    QLabel* lbInfo;
    QHBoxLayout* horizontalLayout_2;
    QVBoxLayout* verticalLayout;
    QPushButton* btPhoneMe;
    QHBoxLayout* horizontalLayout;
    QLabel* lbKey;
    QLineEditWithoutPaste* tbKeyValue;
    QLabel* lbError;
    QDialogButtonBox* buttonBox;

    void setupUi(QDialog* window)
    {
        using torviform::make;
        torviform::nameWindow(window, "Torvi_IVR");
        window->resize(221, 328);

        coloredFrame = make<QFrame>(window, "coloredFrame");
        /* The frame sits at x 10..211 and y 27..318 in the 221x328 window, which gives a 10 px
           margin at the sides and bottom. */
        coloredFrame->setGeometry(10, 27, 201, 291);
        coloredFrame->setFrameShape(QFrame::NoFrame);
        coloredFrame->setFrameShadow(QFrame::Raised);
        layoutWidget = make<QWidget>(coloredFrame, "layoutWidget");
        layoutWidget->setGeometry(10, 10, 181, 271);
        /* This is the root layout on layoutWidget. Zero margins let its rows fill the 181x271 area
           exactly. */
        verticalLayout_2 = new QVBoxLayout(layoutWidget);
        verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
        verticalLayout_2->setContentsMargins(0, 0, 0, 0);

        lbEnterKey = make<QLabel>(layoutWidget, "lbEnterKey");
        verticalLayout_2->addWidget(lbEnterKey);
        lbInfo = make<QLabel>(layoutWidget, "lbInfo");
        lbInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        lbInfo->setWordWrap(true);
        verticalLayout_2->addWidget(lbInfo);

        /* The inner layouts are created without a parent and are reparented by the addLayout call
           that places them. Each one is added exactly once. */
        horizontalLayout_2 = new QHBoxLayout();
        horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
        verticalLayout = new QVBoxLayout();
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        btPhoneMe = make<QPushButton>(layoutWidget, "btPhoneMe");
        btPhoneMe->setIconSize(QSize(20, 19));
        btPhoneMe->setAutoDefault(true);
        verticalLayout->addWidget(btPhoneMe);
        horizontalLayout = new QHBoxLayout();
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        lbKey = make<QLabel>(layoutWidget, "lbKey");
        horizontalLayout->addWidget(lbKey);
        tbKeyValue = make<QLineEditWithoutPaste>(layoutWidget, "tbKeyValue");
        /* A fixed 60x20 size keeps the key field from stretching with its row. */
        tbKeyValue->setFixedSize(60, 20);
        horizontalLayout->addWidget(tbKeyValue);
        verticalLayout->addLayout(horizontalLayout);
        horizontalLayout_2->addLayout(verticalLayout);
        /* The expanding spacer pushes the button-and-key column to the left edge. */
        horizontalLayout_2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        verticalLayout_2->addLayout(horizontalLayout_2);

        lbError = make<QLabel>(layoutWidget, "lbError");
        lbError->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        lbError->setWordWrap(true);
        verticalLayout_2->addWidget(lbError);
        buttonBox = make<QDialogButtonBox>(layoutWidget, "buttonBox");
        buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        verticalLayout_2->addWidget(buttonBox);

        /* Tab moves from the call button to the key field and then to the button box. Widgets
           outside this chain keep their default focus order. */
        QWidget::setTabOrder(btPhoneMe, tbKeyValue);
        QWidget::setTabOrder(tbKeyValue, buttonBox);

        retranslateUi(window);
        QMetaObject::connectSlotsByName(window);
    }

    void retranslateUi(QDialog* window)
    {
        window->setWindowTitle(QCoreApplication::translate("Torvi_IVR", "Indtast nøgle"));
        window->setAccessibleName(QCoreApplication::translate("Torvi_IVR", "Log ind på din Kelvo konto via I V R."));
        window->setAccessibleDescription(QCoreApplication::translate("Torvi_IVR",
            "Du skal indtaste en 6-cifret nøgle. Tryk på \"Send nøgle\". Din telefon ringer og din nøgle bliver læst op. "
            "Du kan få nøglen gensendt ved tryk på knappen."));
        lbEnterKey->setText(QCoreApplication::translate("Torvi_IVR", "Indtast nøgle"));
        lbInfo->setText(QCoreApplication::translate("Torvi_IVR",
            "Du skal nu indtaste en 6-cifret nøgle. Tryk på \"Send nøgle\". Din telefon ringer, og din nøgle bliver "
            "læst op. Du kan få nøglen gensendt ved tryk på knappen."));
        lbInfo->setAccessibleName(QCoreApplication::translate("Torvi_IVR", "Du skal indtaste en 6-cifret nøgle"));
        /* The empty accessible descriptions set here and below leave the label, the button and the
           field described only by their accessible names. */
        lbInfo->setAccessibleDescription(QString());
        btPhoneMe->setText(QCoreApplication::translate("Torvi_IVR", "Send nøgle"));
        btPhoneMe->setAccessibleName(QCoreApplication::translate("Torvi_IVR",
            "Du skal nu indtaste en 6-cifret nøgle. Send nøgle. Tryk for at få din telefon til at ringe og din nøgle "
            "læst op."));
        btPhoneMe->setAccessibleDescription(QString());
        lbKey->setText(QCoreApplication::translate("Torvi_IVR", "Nøgle"));
        tbKeyValue->setAccessibleName(QCoreApplication::translate("Torvi_IVR", "Nøgle. Indtast din nøgle her."));
        tbKeyValue->setAccessibleDescription(QString());
        /* lbError starts with a placeholder text, and a later retranslateUi call puts that
           placeholder back. */
        lbError->setText(QCoreApplication::translate("Torvi_IVR", "Fejlbesked"));
        lbError->setAccessibleName(QString());
    }
};
