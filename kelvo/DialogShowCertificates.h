#pragma once

#include "signin/Torvi_Dialog.h"

class CertificateHandler;
class MultiCertificate;
class QKeyEvent;
class QTreeWidgetItem;
class Ui_DialogShowCertificates;

// Lists the store's user certificates, one row each (common name, expiry, kind), shows a row's details and
// removes a row's certificate after a Yes/No question. Row i always shows entry i of the store's loaded list:
// every filling re-reads the store first. exec() gives 1 for the close button, 0 for Escape or the title bar.
class DialogShowCertificates : public Torvi_Dialog {
    Q_OBJECT
public:
    // Fills the list at once; a certificate that cannot be parsed leaves the constructor with its exception.
    // The store is not owned.
    DialogShowCertificates(CertificateHandler* store, QWidget* parent = nullptr);
    ~DialogShowCertificates() override;

    // Re-reads the store and refills the list; the first row becomes the current one.
    void loadCertificateList();

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void on_btnRemoveCertificate_clicked();
    void on_btnShowDetails_clicked();
    void on_btnClose_clicked();
    void on_treeViewCertificates_itemDoubleClicked(QTreeWidgetItem* item, int column);
    // Builds the list's spoken description for the row (none: the list is empty) and announces it.
    void on_treeViewCertificates_currentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void on_treeViewCertificates_arrowKeyPressed(QKeyEvent* event);

private:
    // The store's entry for the current row, or false when no row is selected or the row is not in the list.
    bool currentCertificate(MultiCertificate& certificate) const;
    void removeCertificate(const MultiCertificate& certificate);
    bool isListed(const MultiCertificate& certificate) const;

    Ui_DialogShowCertificates* ui;
    CertificateHandler* store;
};
