/*
 * setupUi nests the layouts in this order: the window holds verticalLayout_3, which holds
 * tabWidget. tabWidget holds the tab, whose verticalLayout_2 holds verticalLayout with every
 * section and, underneath, the button box. header and row append to verticalLayout in call order,
 * so the order of those calls is the order on screen. Both parent their labels to tab, which must
 * therefore exist first. retranslateUi sets the captions and clears all twelve value labels, so
 * values are filled only after setupUi or after any later retranslateUi call.
 */
#pragma once
// The details window's form: one "General" tab with four sections of caption and value rows, and Close.
// Every position is left to the layouts.

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

class Ui_DialogShowCertificateDetailsLinux {
public:
    QVBoxLayout* verticalLayout_3;
    QTabWidget* tabWidget;
    QWidget* tab;
    QVBoxLayout* verticalLayout_2;
    QVBoxLayout* verticalLayout;
    // In these fields, the lb prefix marks the four bold section headers, label and label_N are
    // the captions, and the lbl prefix marks the value labels that retranslateUi clears.
    QLabel* lbIssuedTo;
    QHBoxLayout* horizontalLayout;
    QLabel* label_6;
    QLabel* lblIssuedToCN;
    QHBoxLayout* horizontalLayout_2;
    QLabel* label_8;
    QLabel* lblIssuedToO;
    QHBoxLayout* horizontalLayout_3;
    QLabel* label_9;
    QLabel* lblIssuedToOU;
    QHBoxLayout* horizontalLayout_4;
    QLabel* label_10;
    QLabel* lblIssuedToSN;
    QHBoxLayout* horizontalLayout_11;
    QLabel* label;
    QLabel* lblIssuedToEmailAddress;
    QLabel* lbIssuedBy;
    QHBoxLayout* horizontalLayout_5;
    QLabel* label_14;
    QLabel* lblIssuedByCN;
    QHBoxLayout* horizontalLayout_6;
    QLabel* label_15;
    QLabel* lblIssuedByO;
    QHBoxLayout* horizontalLayout_7;
    QLabel* label_16;
    QLabel* lblIssuedByOU;
    QLabel* lbValidity;
    QHBoxLayout* horizontalLayout_8;
    QLabel* label_21;
    QLabel* lblValidityIssuedOn;
    QHBoxLayout* horizontalLayout_9;
    QLabel* label_23;
    QLabel* lblValidityExpiresOn;
    QLabel* lbFingerprints;
    QHBoxLayout* horizontalLayout_12;
    QLabel* label_25;
    QLabel* lblFingerprintsSHA1;
    QHBoxLayout* horizontalLayout_10;
    QLabel* label_27;
    QLabel* lblFingerprintsMD5;
    QDialogButtonBox* buttonBox;

    void setupUi(QDialog* window)
    {
        // A name the caller gave before setupUi is kept; only an unnamed window gets the form's
        // name.
        if (window->objectName().isEmpty())
            window->setObjectName(QStringLiteral("DialogShowCertificateDetailsLinux"));
        window->resize(747, 585);
        // Constructed with the window as parent, this layout becomes the window's top-level
        // layout.
        verticalLayout_3 = new QVBoxLayout(window);
        verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
        tabWidget = named(new QTabWidget(window), "tabWidget");
        // Created without a parent; addTab below reparents it into tabWidget.
        tab = named(new QWidget(), "tab");
        verticalLayout_2 = new QVBoxLayout(tab);
        verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
        // Stays parentless until it is added to verticalLayout_2 after all sections. header and
        // row need it to exist before their first call.
        verticalLayout = new QVBoxLayout();
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

        lbIssuedTo = header("lbIssuedTo");
        horizontalLayout = row("horizontalLayout", label_6, "label_6", lblIssuedToCN, "lblIssuedToCN");
        horizontalLayout_2 = row("horizontalLayout_2", label_8, "label_8", lblIssuedToO, "lblIssuedToO");
        horizontalLayout_3 = row("horizontalLayout_3", label_9, "label_9", lblIssuedToOU, "lblIssuedToOU");
        horizontalLayout_4 = row("horizontalLayout_4", label_10, "label_10", lblIssuedToSN, "lblIssuedToSN");
        horizontalLayout_11 = row("horizontalLayout_11", label, "label", lblIssuedToEmailAddress,
                                  "lblIssuedToEmailAddress");
        lbIssuedBy = header("lbIssuedBy");
        horizontalLayout_5 = row("horizontalLayout_5", label_14, "label_14", lblIssuedByCN, "lblIssuedByCN");
        horizontalLayout_6 = row("horizontalLayout_6", label_15, "label_15", lblIssuedByO, "lblIssuedByO");
        horizontalLayout_7 = row("horizontalLayout_7", label_16, "label_16", lblIssuedByOU, "lblIssuedByOU");
        lbValidity = header("lbValidity");
        horizontalLayout_8 = row("horizontalLayout_8", label_21, "label_21", lblValidityIssuedOn, "lblValidityIssuedOn");
        horizontalLayout_9 = row("horizontalLayout_9", label_23, "label_23", lblValidityExpiresOn,
                                 "lblValidityExpiresOn");
        lbFingerprints = header("lbFingerprints");
        horizontalLayout_12 = row("horizontalLayout_12", label_25, "label_25", lblFingerprintsSHA1,
                                  "lblFingerprintsSHA1");
        horizontalLayout_10 = row("horizontalLayout_10", label_27, "label_27", lblFingerprintsMD5,
                                  "lblFingerprintsMD5");
        // Added only after its sections are filled; the rows already placed in it move along with
        // it.
        verticalLayout_2->addLayout(verticalLayout);

        buttonBox = named(new QDialogButtonBox(tab), "buttonBox");
        buttonBox->setOrientation(Qt::Horizontal);
        // Only Close is offered. It has the reject role, so it emits rejected, and the connection
        // below closes the dialog with reject.
        buttonBox->setStandardButtons(QDialogButtonBox::Close);
        verticalLayout_2->addWidget(buttonBox);
        // The tab text starts empty; retranslateUi names the tab, finding it through indexOf(tab).
        tabWidget->addTab(tab, QString());
        verticalLayout_3->addWidget(tabWidget);

        // Runs before the connections and before tab 0 is selected, and needs every label member
        // set, since it writes to each one.
        retranslateUi(window);
        QObject::connect(buttonBox, &QDialogButtonBox::accepted, window, &QDialog::accept);
        QObject::connect(buttonBox, &QDialogButtonBox::rejected, window, &QDialog::reject);
        tabWidget->setCurrentIndex(0);
        // Connects the children's signals to the window's slots named on_<objectName>_<signal>.
        QMetaObject::connectSlotsByName(window);
    }

    // Sets the captions again and empties every value.
    void retranslateUi(QDialog* window)
    {
        // All strings use the context DialogShowCertificateDetailsLinux, so their translations are
        // looked up under that one name.
        window->setWindowTitle(QCoreApplication::translate("DialogShowCertificateDetailsLinux", "Certificate Details"));
        window->setAccessibleName(QCoreApplication::translate("DialogShowCertificateDetailsLinux", "Certificate details"));
        lbIssuedTo->setText(QCoreApplication::translate("DialogShowCertificateDetailsLinux", "Issued To"));
        label_6->setText(QCoreApplication::translate("DialogShowCertificateDetailsLinux", "Common Name (CN):"));
        label_8->setText(QCoreApplication::translate("DialogShowCertificateDetailsLinux", "Organization (O):"));
        label_9->setText(QCoreApplication::translate("DialogShowCertificateDetailsLinux", "Organizational Unit (OU):"));
        label_10->setText(QCoreApplication::translate("DialogShowCertificateDetailsLinux", "Serial Number (SN):"));
        label->setText(QCoreApplication::translate("DialogShowCertificateDetailsLinux", "E-Mail Address:"));
        lbIssuedBy->setText(QCoreApplication::translate("DialogShowCertificateDetailsLinux", "Issued By"));
        label_14->setText(QCoreApplication::translate("DialogShowCertificateDetailsLinux", "Common Name (CN):"));
        label_15->setText(QCoreApplication::translate("DialogShowCertificateDetailsLinux", "Organization (O):"));
        label_16->setText(QCoreApplication::translate("DialogShowCertificateDetailsLinux", "Organizational Unit (OU):"));
        lbValidity->setText(QCoreApplication::translate("DialogShowCertificateDetailsLinux", "Validity"));
        label_21->setText(QCoreApplication::translate("DialogShowCertificateDetailsLinux", "Issued On:"));
        label_23->setText(QCoreApplication::translate("DialogShowCertificateDetailsLinux", "Expires On:"));
        lbFingerprints->setText(QCoreApplication::translate("DialogShowCertificateDetailsLinux", "Fingerprints"));
        label_25->setText(QCoreApplication::translate("DialogShowCertificateDetailsLinux", "SHA1 Fingerprint:"));
        label_27->setText(QCoreApplication::translate("DialogShowCertificateDetailsLinux", "MD5 Fingerprint:"));
        // These are the twelve value labels, one for each row made in setupUi. Each is cleared, so
        // any value shown before a retranslate call is lost.
        for (QLabel* value : {lblIssuedToCN, lblIssuedToO, lblIssuedToOU, lblIssuedToSN, lblIssuedToEmailAddress,
                              lblIssuedByCN, lblIssuedByO, lblIssuedByOU, lblValidityIssuedOn, lblValidityExpiresOn,
                              lblFingerprintsSHA1, lblFingerprintsMD5})
            value->clear();
        // indexOf finds the tab's current position, which is 0 for the only tab.
        tabWidget->setTabText(tabWidget->indexOf(tab), QCoreApplication::translate("DialogShowCertificateDetailsLinux", "General"));
    }

private:
    // Returns its argument with its static type unchanged, so a new object can be named inside the
    // same expression that assigns it to a typed member.
    template <typename T>
    static T* named(T* object, const char* name)
    {
        object->setObjectName(QString::fromLatin1(name));
        return object;
    }

    // A section header: bold.
    QLabel* header(const char* name)
    {
        QLabel* label = named(new QLabel(tab), name);
        // A default QFont with only bold set. Qt takes the unset attributes from the label's
        // parent, so only the weight changes.
        QFont font;
        font.setBold(true);
        label->setFont(font);
        verticalLayout->addWidget(label);
        return label;
    }

    // Both label pointers are references, so the caller's members are set here. The caption goes
    // to the left of the value in a new layout, which is appended to verticalLayout and owned by
    // it.
    QHBoxLayout* row(const char* layoutName, QLabel*& caption, const char* captionName, QLabel*& value,
                     const char* valueName)
    {
        auto* layout = named(new QHBoxLayout(), layoutName);
        caption = named(new QLabel(tab), captionName);
        value = named(new QLabel(tab), valueName);
        layout->addWidget(caption);
        layout->addWidget(value);
        verticalLayout->addLayout(layout);
        return layout;
    }
};
