/*
 * Builds the one-time key dialog: a card-number line, a key box that pairs a key number with the
 * field for its key, two "?" help buttons, an error line, a remaining-keys line and OK/Cancel.
 * setupUi nests the rows in one vertical layout inside a borderless frame. It mixes layouts with
 * widgets placed by fixed geometry inside small frames. It then sets part of the tab chain,
 * applies texts through retranslateUi and connects slots by object name. retranslateUi fills the
 * labels with sample texts and a %1 pattern.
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

// Each widget and layout pointer is unset until setupUi fills it.
class Ui_Torvi_OTP {
public:
    QFrame* coloredFrame;
    QWidget* layoutWidget;
    QVBoxLayout* verticalLayout_2;
    QHBoxLayout* horizontalLayout_2;
    QFrame* frame_4;
    QLabel* lbEnterKey;
    QLabel* lbKeyCardNumber;
    QHBoxLayout* horizontalLayout_9;
    QPushButton* btHelpKeyCardNumber;
    QHBoxLayout* horizontalLayout_3;
    QFrame* frame;
    QLabel* label;
    QWidget* layoutWidget1;
    QHBoxLayout* horizontalLayout;
    QLabel* lbOTPNumberValue;
    QLineEditWithoutPaste* tbKeyValue;
    QFrame* frame_2;
    QPushButton* btHelpKey;
    QLabel* lbError;
    QLabel* lbInfo;
    QDialogButtonBox* buttonBox;

    // Makes a new parentless horizontal layout with zero spacing and the minimum-size constraint,
    // so all three rows are built alike. The addLayout call that places the result reparents it.
    static QHBoxLayout* row(char const* name)
    {
        QHBoxLayout* layout = new QHBoxLayout();
        layout->setObjectName(QString::fromLatin1(name));
        layout->setSpacing(0);
        layout->setSizeConstraint(QLayout::SetMinimumSize);
        return layout;
    }

    // Unlike the login form, this caps the buttons at 20x19 instead of fixing them, so a layout
    // may shrink them below that size. Auto-default lets Enter press the focused help button.
    static void makeHelpButton(QPushButton* button)
    {
        button->setMaximumSize(20, 19);
        button->setIconSize(QSize(20, 19));
        button->setAutoDefault(true);
        button->setFlat(false);
    }

    void setupUi(QDialog* window)
    {
        using torviform::make;
        torviform::nameWindow(window, "Torvi_OTP");
        window->resize(231, 297);
        window->setAccessibleDescription(QString());

        coloredFrame = make<QFrame>(window, "coloredFrame");
        coloredFrame->setGeometry(10, 27, 211, 261);
        coloredFrame->setFrameShape(QFrame::NoFrame);
        coloredFrame->setFrameShadow(QFrame::Raised);
        layoutWidget = make<QWidget>(coloredFrame, "layoutWidget");
        layoutWidget->setGeometry(10, 11, 195, 241);
        verticalLayout_2 = new QVBoxLayout(layoutWidget);
        verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
        verticalLayout_2->setContentsMargins(0, 0, 0, 0);

        // Card number line with its help button.
        horizontalLayout_2 = row("horizontalLayout_2");
        // frame_4 has no layout of its own. Its two labels sit at fixed positions, the heading at
        // y 0 and the card number at y 14, and the frame is held to at least 150x32.
        frame_4 = make<QFrame>(layoutWidget, "frame_4");
        frame_4->setMinimumSize(150, 32);
        frame_4->setFrameShape(QFrame::NoFrame);
        frame_4->setFrameShadow(QFrame::Plain);
        lbEnterKey = make<QLabel>(frame_4, "lbEnterKey");
        lbEnterKey->setGeometry(0, 0, 193, 13);
        lbKeyCardNumber = make<QLabel>(frame_4, "lbKeyCardNumber");
        lbKeyCardNumber->setGeometry(0, 14, 151, 20);
        lbKeyCardNumber->setMaximumSize(165, 20);
        horizontalLayout_2->addWidget(frame_4);
        horizontalLayout_9 = row("horizontalLayout_9");
        // The expanding spacer pushes the card-number help button to the right end of the row.
        horizontalLayout_9->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        btHelpKeyCardNumber = make<QPushButton>(layoutWidget, "btHelpKeyCardNumber");
        makeHelpButton(btHelpKeyCardNumber);
        horizontalLayout_9->addWidget(btHelpKeyCardNumber);
        horizontalLayout_2->addLayout(horizontalLayout_9);
        verticalLayout_2->addLayout(horizontalLayout_2);

        // The key box: the key number to look up and the field for the key, with the key help button.
        horizontalLayout_3 = row("horizontalLayout_3");
        frame = make<QFrame>(layoutWidget, "frame");
        // The key box is a fixed 130x50 panel. Its top 22 px holds the image label, and the key
        // row starts at y 24.
        frame->setFixedSize(130, 50);
        frame->setFrameShape(QFrame::Panel);
        frame->setFrameShadow(QFrame::Plain);
        label = make<QLabel>(frame, "label");
        label->setGeometry(0, 0, 130, 22);
        label->setFixedSize(130, 22);
        label->setFrameShape(QFrame::Panel);
        // The pixmap comes from the Qt resource path :/images/noglebg.png. A missing resource
        // leaves the label without an image.
        label->setPixmap(QPixmap(QStringLiteral(":/images/noglebg.png")));
        layoutWidget1 = make<QWidget>(frame, "layoutWidget1");
        layoutWidget1->setGeometry(0, 24, 130, 22);
        horizontalLayout = new QHBoxLayout(layoutWidget1);
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        horizontalLayout->setSpacing(0);
        // SetFixedSize on this top-level layout sets layoutWidget1 to the layout's size hint and
        // keeps it from being resized.
        horizontalLayout->setSizeConstraint(QLayout::SetFixedSize);
        horizontalLayout->setContentsMargins(0, 0, 0, 0);
        lbOTPNumberValue = make<QLabel>(layoutWidget1, "lbOTPNumberValue");
        lbOTPNumberValue->setFixedSize(50, 20);
        lbOTPNumberValue->setAlignment(Qt::AlignCenter);
        horizontalLayout->addWidget(lbOTPNumberValue);
        // A fixed 20 px gap separates the 50 px key number from the 50 px key field, so the two
        // widgets and the gap take 120 of the row's 130 px.
        horizontalLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
        tbKeyValue = make<QLineEditWithoutPaste>(layoutWidget1, "tbKeyValue");
        tbKeyValue->setFixedSize(50, 20);
        QFont keyFont;
        keyFont.setFamily(QStringLiteral("Arial"));
        keyFont.setPointSize(9);
        tbKeyValue->setFont(keyFont);
        horizontalLayout->addWidget(tbKeyValue);
        horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        horizontalLayout_3->addWidget(frame);
        // This zero-size expanding spacer pushes frame_2, and with it the key help button, to the
        // right end of the row.
        horizontalLayout_3->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
        frame_2 = make<QFrame>(layoutWidget, "frame_2");
        frame_2->setFixedSize(20, 48);
        frame_2->setFrameShape(QFrame::NoFrame);
        frame_2->setFrameShadow(QFrame::Plain);
        btHelpKey = make<QPushButton>(frame_2, "btHelpKey");
        // y 26 places the help button beside the key field row, which starts at y 24 inside the
        // key box.
        btHelpKey->setGeometry(0, 26, 20, 19);
        makeHelpButton(btHelpKey);
        horizontalLayout_3->addWidget(frame_2);
        verticalLayout_2->addLayout(horizontalLayout_3);

        lbError = make<QLabel>(layoutWidget, "lbError");
        // The minimum heights 45 and 25 reserve room for wrapped error and info text, so the
        // layout does not jump when the text is set.
        lbError->setMinimumHeight(45);
        lbError->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        lbError->setWordWrap(true);
        verticalLayout_2->addWidget(lbError);
        lbInfo = make<QLabel>(layoutWidget, "lbInfo");
        lbInfo->setMinimumHeight(25);
        lbInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        lbInfo->setWordWrap(true);
        verticalLayout_2->addWidget(lbInfo);
        // The expanding spacer keeps OK/Cancel at the bottom of the layout area.
        verticalLayout_2->addItem(new QSpacerItem(10, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));
        buttonBox = make<QDialogButtonBox>(layoutWidget, "buttonBox");
        buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        verticalLayout_2->addWidget(buttonBox);

        // Only these three widgets are linked: key field, then card-number help, then key help.
        // Widgets outside this chain keep their default focus order.
        QWidget::setTabOrder(tbKeyValue, btHelpKeyCardNumber);
        QWidget::setTabOrder(btHelpKeyCardNumber, btHelpKey);

        retranslateUi(window);
        QMetaObject::connectSlotsByName(window);
    }

    void retranslateUi(QDialog* window)
    {
        window->setWindowTitle(QCoreApplication::translate("Torvi_OTP", "Indtast nøgle"));
        window->setAccessibleName(QCoreApplication::translate("Torvi_OTP", "Indtast nøgle"));
        lbEnterKey->setText(QCoreApplication::translate("Torvi_OTP", "Indtast nøgle"));
        // retranslateUi resets the card number and the key number to these literal sample texts.
        // Calling it again overwrites any values set after setup.
        lbKeyCardNumber->setText(QCoreApplication::translate("Torvi_OTP", "Nøglekort: X111-111-111"));
        lbKeyCardNumber->setAccessibleName(QCoreApplication::translate("Torvi_OTP", "Nøglekort nummer"));
        lbKeyCardNumber->setAccessibleDescription(QCoreApplication::translate("Torvi_OTP", "X111-111-111"));
        btHelpKeyCardNumber->setText(QStringLiteral("?"));
        btHelpKeyCardNumber->setAccessibleName(QCoreApplication::translate("Torvi_OTP",
            "Hjælp til nøglekortnummer. Tryk for at få hjælp til nøglekortnummer."));
        lbOTPNumberValue->setText(QCoreApplication::translate("Torvi_OTP", "XXXX"));
        lbOTPNumberValue->setAccessibleName(QCoreApplication::translate("Torvi_OTP", "XXXX"));
        lbOTPNumberValue->setAccessibleDescription(QCoreApplication::translate("Torvi_OTP",
            "Denne kode skal du finde på dit nøglekort"));
        tbKeyValue->setAccessibleName(QCoreApplication::translate("Torvi_OTP", "Nøgle. Indtast din nøgle her."));
        btHelpKey->setText(QStringLiteral("?"));
        btHelpKey->setAccessibleName(QCoreApplication::translate("Torvi_OTP",
            "Hjælp til nøgle. Tryk for at få hjælp til nøgle."));
        lbError->setText(QCoreApplication::translate("Torvi_OTP", "Fejltekst"));
        // The text holds %1 for QString::arg to fill. As set here, the label shows %1 itself.
        lbInfo->setText(QCoreApplication::translate("Torvi_OTP", "Du har %1 nøgler tilbage"));
        buttonBox->setAccessibleName(QString());
    }
};
