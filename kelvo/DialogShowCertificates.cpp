/*
 * Modal list of the store's user certificates. loadCertificateList re-reads the store and rebuilds
 * the rows in store order, so a row's index is its index in store->certificates();
 * currentCertificate relies on this to map the current row back to a certificate. A row change or
 * an arrow key rebuilds the tree's accessible name and description and posts focus and
 * description-changed events, so a screen reader speaks the chosen row. Details go to a
 * CertificateDetailViewer. Removal asks first, deletes through the store, refills the list and
 * checks the refilled list to tell whether it worked.
 */
#include "kelvo/DialogShowCertificates.h"

#include "certificates/CertificateHandler.h"
#include "certificates/OcesCertificate.h"
#include "kelvo/CertificateDetailViewer.h"
#include "kelvo/LocalDateText.h"
#include "kelvo/ui_DialogShowCertificates.h"
#include "logging/SimpleLogManager.h"

#include <QAccessible>
#include <QEvent>
#include <QHeaderView>
#include <QMessageBox>

#include <exception>
#include <memory>

using Qoz::Torvi::Logging::ITorviLogger;
using Qoz::Torvi::Logging::SimpleLogManager;

namespace {

ITorviLogger* const logger = SimpleLogManager::GetInstance().GetLogger("kelvo/dialogshowcertificates");

// These values are the tree's column indices for setText and text, and ColumnCount sizes the tree.
enum Column { IssuedTo = 0, Expiry = 1, Kind = 2, ColumnCount = 3 };

void logEnter(const char* operation)
{
    logger->Trace(__LINE__, QStringLiteral("%1 enter").arg(QLatin1String(operation)));
}

void logExit(const char* operation)
{
    logger->Trace(__LINE__, QStringLiteral("%1 exit").arg(QLatin1String(operation)));
}

// The subject's common name as the list and the removal question show it; "<none>" when it has none.
QString shownName(const OcesCertificate& certificate)
{
    const QString* name = certificate.certificate.subject.commonName();
    return name && !name->isEmpty() ? *name : DialogShowCertificates::tr("<none>");
}

} // namespace

DialogShowCertificates::DialogShowCertificates(CertificateHandler* store, QWidget* parent)
    : Torvi_Dialog(parent)
    , ui(new Ui_DialogShowCertificates)
    , store(store)
{
    logEnter("DialogShowCertificates");
    setModal(true);
    ui->setupUi(this);
    setFixedSize(width(), height());

    QTreeWidget* tree = ui->treeViewCertificates;
    tree->setAllColumnsShowFocus(true);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    // A whole row is selected, one at a time, so selectedItems() holds at most one item, and the
    // slots below treat it as the current certificate.
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setColumnCount(ColumnCount);
    // No expand decoration is drawn: every row is top-level, which indexOfTopLevelItem depends on.
    tree->setRootIsDecorated(false);
    tree->setHeaderLabels({tr("Udstedt til"), tr("Udløbsdato"), tr("Type")});

    loadCertificateList();

    paintGradient(ui->coloredFrame, 260);
    for (QWidget* widget : std::initializer_list<QWidget*>{ui->label, ui->treeViewCertificates, ui->btnClose,
                                                          ui->btnRemoveCertificate, ui->btnShowDetails})
        setTorviFont(widget);
}

DialogShowCertificates::~DialogShowCertificates()
{
    logEnter("~DialogShowCertificates");
    delete ui;
    ui = nullptr;
}

void DialogShowCertificates::loadCertificateList()
{
    logEnter("loadCertificateList");
    QTreeWidget* tree = ui->treeViewCertificates;
    // Cleared first so that a refill never leaves rows of removed certificates behind.
    tree->clear();
    store->loadClientCertificates();
    const QList<MultiCertificate> certificates = store->certificates();

    const bool any = !certificates.isEmpty();
    // An empty store disables removal and details, and a refill that finds certificates enables
    // them again.
    ui->btnRemoveCertificate->setEnabled(any);
    ui->btnShowDetails->setEnabled(any);
    for (const MultiCertificate& entry : certificates) {
        // Rows are appended in store order, so row i maps to entry i. A parse failure here
        // propagates out of loadCertificateList with only the rows built so far in the tree.
        const OcesCertificate certificate = entry.asOcesCertificate();
        // A certificate of several OCES kinds is shown as the first that holds: person, employee, company.
        const QString kind = certificate.isPerson     ? tr("Person")
                             : certificate.isEmployee ? tr("Medarbejder")
                             : certificate.isCompany  ? tr("Virksomhed")
                                                      : tr("Ukendt");
        auto* row = new QTreeWidgetItem(tree);
        row->setText(IssuedTo, shownName(certificate));
        row->setText(Expiry, localLongDateText(certificate.certificate.notAfter));
        row->setText(Kind, kind);
    }

    QHeaderView* header = tree->header();
    header->setSectionsMovable(false);
    // Columns size to their text now that the rows exist.
    header->setSectionResizeMode(QHeaderView::ResizeToContents);

    QTreeWidgetItem* first = tree->topLevelItem(0);
    // Called directly so that the spoken description is rebuilt on every refill, including an
    // empty list, where first is null and no row can become current.
    on_treeViewCertificates_currentItemChanged(first, nullptr);
    if (first)
        tree->setCurrentItem(first);
}

void DialogShowCertificates::on_treeViewCertificates_currentItemChanged(QTreeWidgetItem* current,
                                                                      QTreeWidgetItem* /*previous*/)
{
    logEnter("on_treeViewCertificates_currentItemChanged");
    // Built in code, untranslated: screen readers speak it in the language of the window's texts.
    QString text = QStringLiteral("Liste over Kelvo certifikater der er installeret på denne computer. "
                                  "Brug piletasterne til at vælge certifikat. ");
    // With a row, the fixed prefix is followed by the row's three column texts, each after its own
    // label.
    if (current) {
        text += QStringLiteral("Information om det valgte certifikat. Udstedt til: ") + current->text(IssuedTo)
                + QStringLiteral(". Udløbsdato: ") + current->text(Expiry) + QStringLiteral(". Type: ")
                + current->text(Kind) + QStringLiteral(".");
    } else {
        text += QStringLiteral("Listen er tom - der er ikke nogen certifikater på computeren.");
    }
    QTreeWidget* tree = ui->treeViewCertificates;
    // Name and description get the same text, so a reader that speaks either one announces the
    // row.
    tree->setAccessibleName(text);
    tree->setAccessibleDescription(text);
    logger->Trace(__LINE__, QStringLiteral("QAccessible::isActive() = %1").arg(QAccessible::isActive() ? 1 : 0));
    // Both events are posted for the tree so that assistive tools hear of the new text without
    // waiting for the user to move focus.
    QAccessibleEvent focus(tree, QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
    QAccessibleEvent descriptionChanged(tree, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&descriptionChanged);
    logExit("on_treeViewCertificates_currentItemChanged");
}

void DialogShowCertificates::on_treeViewCertificates_arrowKeyPressed(QKeyEvent* /*event*/)
{
    logEnter("on_treeViewCertificates_arrowKeyPressed");
    // Left and Right leave the selection where it is, so the selected row is re-announced from
    // here rather than through a row change.
    if (ui && ui->treeViewCertificates) {
        const QList<QTreeWidgetItem*> selected = ui->treeViewCertificates->selectedItems();
        if (!selected.isEmpty()) {
            logger->Trace(__LINE__, "Calling on_treeViewCertificates_currentItemChanged()");
            on_treeViewCertificates_currentItemChanged(selected.first(), nullptr);
        }
    }
    logExit("on_treeViewCertificates_arrowKeyPressed");
}

bool DialogShowCertificates::currentCertificate(MultiCertificate& certificate) const
{
    const QTreeWidget* tree = ui->treeViewCertificates;
    // indexOfTopLevelItem gives -1 for a null current item.
    const int row = tree->indexOfTopLevelItem(tree->currentItem());
    // The range check returns false when the rows and the store's list disagree; for example, with
    // 3 entries, row 3 or row -1 gives false.
    const QList<MultiCertificate>& certificates = store->certificates();
    if (row < 0 || row >= certificates.size())
        return false;
    certificate = certificates.at(row);
    return true;
}

void DialogShowCertificates::on_treeViewCertificates_itemDoubleClicked(QTreeWidgetItem* /*item*/, int /*column*/)
{
    logEnter("on_treeViewCertificates_itemDoubleClicked");
    // A double-click takes the same path as the Details button, including its empty-selection
    // check.
    on_btnShowDetails_clicked();
}

void DialogShowCertificates::on_btnShowDetails_clicked()
{
    logEnter("on_btnShowDetails_clicked");
    if (ui->treeViewCertificates->selectedItems().isEmpty()) {
        logger->Trace(__LINE__, "selected.isEmpty() == true");
        return;
    }
    logger->Trace(__LINE__, "selected.isEmpty() == false");
    MultiCertificate certificate;
    if (!currentCertificate(certificate))
        return;
    try {
        // The unique_ptr owns the new viewer and deletes it after showDetails returns or throws.
        std::unique_ptr<CertificateDetailViewer> viewer(CertificateDetailViewer::Instance());
        logger->Trace(__LINE__, QStringLiteral("Created CDV instance: %1").arg(QStringLiteral("Instance")));
        // showDetails blocks until the details window closes. A parse failure inside it lands in
        // the catch below and shows the parser's message.
        viewer->showDetails(certificate.asByteArray());
    } catch (const std::exception& e) {
        logger->Error(__LINE__, tr("Kunne ikke vise detaljer"));
        QMessageBox::critical(this, tr("Kunne ikke vise detaljer"), QString::fromUtf8(e.what()), QMessageBox::Ok,
                              QMessageBox::NoButton);
    }
}

void DialogShowCertificates::on_btnRemoveCertificate_clicked()
{
    logEnter("on_btnRemoveCertificate_clicked");
    if (ui->treeViewCertificates->selectedItems().isEmpty())
        return;
    // Nothing may escape into the event loop: a certificate that cannot be read or removed is reported here.
    try {
        MultiCertificate certificate;
        if (!currentCertificate(certificate))
            return;
        const QString name = shownName(certificate.asOcesCertificate());
        const QMessageBox::StandardButton answer = QMessageBox::question(
            this, tr("Bekræft fjernelse af certifikat"),
            tr("Er du sikker på, at du vil fjerne certifikat tilhørende %1 fra computeren?").arg(name),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer == QMessageBox::Yes) {
            logger->Trace(__LINE__, "User chose YES");
            // removeCertificate refills the list, so the current row moves back to the first
            // entry.
            removeCertificate(certificate);
        } else {
            logger->Trace(__LINE__, "User chose NO");
            QMessageBox::information(this, tr("Certifikat ikke fjernet"),
                                     tr("Certifikatet er ikke blevet fjernet fra computeren."), QMessageBox::Ok);
        }
    } catch (const std::exception& e) {
        logger->Error(__LINE__, QString::fromUtf8(e.what()));
        QMessageBox::critical(this, tr("Uventet fejl"), tr("Uventet fejl"), QMessageBox::Ok, QMessageBox::NoButton);
    }
}

void DialogShowCertificates::removeCertificate(const MultiCertificate& certificate)
{
    store->deleteUserCertificate(certificate);
    // The refill reloads the store, so isListed below checks against what the store now holds.
    loadCertificateList();
    // The store only logs a file it could not delete; the refilled list tells whether it is gone.
    if (isListed(certificate)) {
        logger->Error(__LINE__, "The certificate is still in the store after its removal.");
        QMessageBox::warning(this, tr("Certifikat ikke fjernet"),
                             tr("Certifikatet er ikke blevet fjernet fra computeren."), QMessageBox::Ok);
        return;
    }
    QMessageBox::information(this, tr("Certifikat fjernet"), tr("Certifikatet er blevet fjernet fra computeren."),
                             QMessageBox::Ok);
}

bool DialogShowCertificates::isListed(const MultiCertificate& certificate) const
{
    // Entries are compared by their whole DER bytes, so two different certificates with the same
    // name are not confused.
    const ByteArray der = certificate.asByteArray();
    for (const MultiCertificate& entry : store->certificates()) {
        if (entry.asByteArray() == der)
            return true;
    }
    return false;
}

void DialogShowCertificates::on_btnClose_clicked()
{
    logEnter("on_btnClose_clicked");
    done(1);
}

void DialogShowCertificates::changeEvent(QEvent* event)
{
    logEnter("changeEvent");
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && ui) {
        ui->retranslateUi(this);
        logger->Info(__LINE__, "Language Change event triggered.");
    } else {
        logger->Trace(__LINE__, "Default Case, unrecognized event");
    }
}
