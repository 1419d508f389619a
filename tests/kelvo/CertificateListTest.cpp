// The installed-certificates window and the no-certificates window against certificate files on disk.
#include "KelvoTestSupport.h"
#include "kelvo/DialogNoCertificatesInstalled.h"
#include "kelvo/DialogShowCertificates.h"
#include "signin/DanishTranslations.h"

#include <QFile>
#include <QHeaderView>
#include <QTest>
#include <QTreeWidget>

#include <map>
#include <stdexcept>

using namespace kelvotest;
using signintest::accessibleName;
using signintest::child;
using signintest::click;
using signintest::screenshot;
using testcerts::CertSpec;
using testcerts::utf8;

namespace {

// Calls pinTimeZoneAndLocale during static initialisation, before the test's application object
// exists; the bool exists only so that the call runs that early.
const bool pinned = (pinTimeZoneAndLocale(), true);

// The fixed start of the list's accessible name; it is shared by the description of the current
// row and by the empty-list description.
const QString descriptionStart = QStringLiteral(
    "Liste over Kelvo certifikater der er installeret på denne computer. Brug piletasterne til at vælge certifikat. ");

// The accessible name expected while a row is current, e.g. for Anna of kind Person:
// descriptionStart, then "Information om det valgte certifikat. Udstedt til: Anna. Udløbsdato:
// <expiry>. Type: Person."
QString rowDescription(QString const& name, QString const& expiry, QString const& kind)
{
    return descriptionStart + QStringLiteral("Information om det valgte certifikat. Udstedt til: %1. Udløbsdato: %2. "
                                             "Type: %3.").arg(name, expiry, kind);
}

QStringList rowTexts(QTreeWidgetItem* row)
{
    return {row->text(0), row->text(1), row->text(2)};
}

// Fixture over StoreTest with a shortcut for personal certificates and a lookup of the window's
// certificate list.
class CertificateList : public StoreTest {
protected:
    // Subject is a single UTF-8 common name and the only policy is the person policy; the default
    // expiry, midnight UTC on 1 January 2050, shows as a date on that same day in the pinned zone.
    ByteArray person(const char* name, std::string notAfter = "20500101000000Z")
    {
        CertSpec spec;
        spec.subject = {utf8("CN", name)};
        spec.policies = personPolicy;
        spec.notAfter = notAfter;
        return certificate(spec);
    }

    QTreeWidget* tree(DialogShowCertificates& window)
    {
        return child<QTreeWidget>(&window, "treeViewCertificates");
    }
};

TEST_F(CertificateList, RowsShowNameExpiryAndKindInTheStoresOrder)
{
    struct Case {
        const char* label;
        std::vector<testcerts::NameEntry> subject;
        std::string policies;
        std::string notAfter;
        // Only the first and third entries are compared directly; the expiry column is matched by
        // substring in the loop below.
        QStringList row; // expiry empty: not checked
    };
    // Policies are comma-separated; these two pairs check which kind wins when a certificate
    // carries two: person over employee, and employee over company.
    const std::string both = std::string(personPolicy) + "," + employeePolicy;
    const std::string companyAndEmployee = std::string(companyPolicy) + "," + employeePolicy;
    const std::vector<Case> cases = {
        // 23:30 UTC on the last day of a month is the next day one hour east of UTC.
        {"person before employee", {utf8("CN", "Anna Andersen")}, both, "20300131233000Z",
         {"Anna Andersen", "", "Person"}},
        {"employee", {utf8("CN", "Bo Berg")}, employeePolicy, "20500101000000Z", {"Bo Berg", "", "Medarbejder"}},
        {"employee before company", {utf8("CN", "Cirkus A/S")}, companyAndEmployee, "20500101000000Z",
         {"Cirkus A/S", "", "Medarbejder"}},
        {"company", {utf8("CN", "Dansk Firma ApS")}, companyPolicy, "20500101000000Z",
         {"Dansk Firma ApS", "", "Virksomhed"}},
        {"no policies", {utf8("CN", "Ejnar Ærø")}, "", "20500101000000Z", {"Ejnar Ærø", "", "Ukendt"}},
        {"no common name", {utf8("O", "Kun Organisation")}, personPolicy, "20500101000000Z",
         {"<none>", "", "Person"}},
    };
    // Key is the DER in hex, so each row can be traced back to its case whatever order the store
    // loaded the files in; the subjects differ, so no two cases share a key.
    std::map<std::string, const Case*> byDer;
    for (const Case& c : cases) {
        CertSpec spec;
        spec.subject = c.subject;
        spec.policies = c.policies;
        spec.notAfter = c.notAfter;
        const ByteArray der = certificate(spec);
        install(der);
        byDer[der.toHex(false)] = &c;
    }

    DialogShowCertificates window(store.get());
    window.show();
    QTreeWidget* list = tree(window);
    // One row per installed file: six cases, six rows.
    ASSERT_EQ(list->topLevelItemCount(), int(cases.size()));
    // Row i shows entry i of the store's list, whatever order the directory gave.
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        // The case is looked up from the store's i-th certificate, so each row is checked against
        // the store's own order; at throws if the store holds a certificate that is not one of the
        // cases.
        const Case& c = *byDer.at(store->certificates().at(i).asByteArray().toHex(false));
        SCOPED_TRACE(c.label);
        const QStringList row = rowTexts(list->topLevelItem(i));
        EXPECT_EQ(row[0], c.row[0]);
        EXPECT_EQ(row[2], c.row[2]);
        // Only this case crosses midnight: 31 January 2030 23:30 UTC plus one hour is 1 February
        // 2030 00:30 local, written with the Danish time separator as "00.30".
        if (c.notAfter == "20300131233000Z") {
            EXPECT_TRUE(row[1].contains(QStringLiteral("1. februar 2030"))) << row[1].toStdString();
            EXPECT_TRUE(row[1].contains(QStringLiteral("00.30"))) << row[1].toStdString();
        } else {
            EXPECT_TRUE(row[1].contains(QStringLiteral("1. januar 2050"))) << row[1].toStdString();
        }
    }

    // On opening, the first row is both the current and the only selected row, and the list's
    // accessible name and description both describe it.
    QTreeWidgetItem* first = list->topLevelItem(0);
    EXPECT_EQ(list->currentItem(), first);
    EXPECT_EQ(list->selectedItems(), QList<QTreeWidgetItem*>{first});
    EXPECT_EQ(accessibleName(list), rowDescription(first->text(0), first->text(1), first->text(2)));
    EXPECT_EQ(list->accessibleDescription(), accessibleName(list));
    EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("Udstedt til"));
    EXPECT_EQ(list->headerItem()->text(1), QStringLiteral("Udløbsdato"));
    EXPECT_EQ(list->headerItem()->text(2), QStringLiteral("Type"));
    // Columns cannot be reordered, and the window is fixed in size because its minimum equals its
    // maximum.
    EXPECT_FALSE(list->header()->sectionsMovable());
    EXPECT_EQ(window.size(), QSize(648, 297));
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    screenshot(&window, "kelvo_DialogShowCertificates");
}

TEST_F(CertificateList, ArrowKeysRebuildTheDescriptionAndDetailsNeedASelection)
{
    install(person("Anna"));
    install(person("Bo"));
    DialogShowCertificates window(store.get());
    // The window is shown and made active before the list takes focus, so the key clicks below go
    // to the focused list.
    signintest::showActive(&window);
    QTreeWidget* list = tree(window);
    list->setFocus();

    // Left moves nothing, yet the description is spoken again.
    list->setAccessibleName(QStringLiteral("stale"));
    QTest::keyClick(list, Qt::Key_Left);
    QTreeWidgetItem* first = list->topLevelItem(0);
    EXPECT_EQ(accessibleName(list), rowDescription(first->text(0), first->text(1), first->text(2)));

    // Down moves to the second row, and the description follows the new current row.
    QTest::keyClick(list, Qt::Key_Down);
    QTreeWidgetItem* second = list->topLevelItem(1);
    EXPECT_EQ(list->currentItem(), second);
    EXPECT_EQ(accessibleName(list), rowDescription(second->text(0), second->text(1), second->text(2)));

    // Without a selected row the details and remove buttons open nothing.
    list->clearSelection();
    // An empty script: any modal window that either click opens counts as a failure and is closed.
    ModalScript none({});
    click(child<QPushButton>(&window, "btnShowDetails"));
    click(child<QPushButton>(&window, "btnRemoveCertificate"));
    // Gives the script's 10 ms poll time to notice any window; both installed files must still
    // exist.
    QTest::qWait(50);
    EXPECT_EQ(userFiles().size(), 2);
}

TEST_F(CertificateList, RemovalAsksAndOnlyYesDeletesTheFile)
{
    struct Case {
        const char* label;
        ModalScript::Answer answer;
        bool removed;
        const char* outcomeTitle;
        const char* outcomeText;
    };
    // Only Yes deletes the file; No and Escape both lead to the same "ikke fjernet" box.
    const Case cases[] = {
        {"yes", press(QMessageBox::Yes), true, "Certifikat fjernet", "Certifikatet er blevet fjernet fra computeren."},
        {"no", press(QMessageBox::No), false, "Certifikat ikke fjernet",
         "Certifikatet er ikke blevet fjernet fra computeren."},
        {"escape", escape(), false, "Certifikat ikke fjernet", "Certifikatet er ikke blevet fjernet fra computeren."},
    };
    const ByteArray anna = person("Anna Andersen");
    const ByteArray bo = person("Bo Berg");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case wipes ~/.kelvo and makes a fresh store, because the fixture runs SetUp once
        // before the body and not once per case.
        SetUp();
        const QString annaFile = install(anna);
        const QString boFile = install(bo);
        DialogShowCertificates window(store.get());
        window.show();
        QTreeWidget* list = tree(window);
        // Remove Anna's certificate, wherever the store put it.
        const int annaRow = store->certificates().at(0).asByteArray() == anna ? 0 : 1;
        list->setCurrentItem(list->topLevelItem(annaRow));
        {
            // The case's choice answers the question and is photographed first; Ok then
            // acknowledges the outcome box. The script's destructor at the end of the block checks
            // that both answers were used.
            ModalScript script({shoot("kelvo_RemoveQuestion", c.answer), press(QMessageBox::Ok)});
            click(child<QPushButton>(&window, "btnRemoveCertificate"));
            ASSERT_EQ(script.seen().size(), 2u);
            EXPECT_EQ(script.seen()[0].title, QStringLiteral("Bekræft fjernelse af certifikat"));
            EXPECT_EQ(script.seen()[0].text,
                      QStringLiteral("Er du sikker på, at du vil fjerne certifikat tilhørende Anna Andersen fra computeren?"));
            EXPECT_EQ(script.seen()[1].title, QString::fromUtf8(c.outcomeTitle));
            EXPECT_EQ(script.seen()[1].text, QString::fromUtf8(c.outcomeText));
            // The outcome box uses the Information icon whether or not the file was removed.
            EXPECT_EQ(script.seen()[1].icon, QMessageBox::Information);
        }
        EXPECT_EQ(QFile::exists(annaFile), !c.removed);
        EXPECT_TRUE(QFile::exists(boFile));
        // The list drops a row only when the file is gone, and the window stays open in every
        // case.
        EXPECT_EQ(list->topLevelItemCount(), c.removed ? 1 : 2);
        EXPECT_TRUE(window.isVisible());
    }
}

TEST_F(CertificateList, RemovalQuestionAnswersInDanish)
{
    // While danish lives, the question's standard buttons are expected to carry Danish texts.
    const DanishTranslations danish;
    install(person("Anna Andersen"));
    DialogShowCertificates window(store.get());
    window.show();
    QStringList buttons;
    ModalScript script({shoot("kelvo_RemoveQuestion_danish",
                              [&](QWidget* question) {
                                  for (QAbstractButton* button : qobject_cast<QMessageBox*>(question)->buttons())
                                      buttons << button->text();
                                  press(QMessageBox::No)(question);
                              }),
                        press(QMessageBox::Ok)});
    click(child<QPushButton>(&window, "btnRemoveCertificate"));
    // Sorting makes the check independent of the order in which the box lays out its buttons.
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("&Ja"), QStringLiteral("&Nej")}));
    EXPECT_EQ(userFiles().size(), 1);
}

// Removing the only certificate leaves the window open with no rows: both buttons that need a row
// are disabled, and the description switches to the empty-list text.
TEST_F(CertificateList, RemovingTheLastCertificateLeavesAnEmptyListOpen)
{
    install(person("Anna"));
    DialogShowCertificates window(store.get());
    window.show();
    {
        ModalScript script({press(QMessageBox::Yes), press(QMessageBox::Ok)});
        click(child<QPushButton>(&window, "btnRemoveCertificate"));
    }
    QTreeWidget* list = tree(window);
    EXPECT_EQ(list->topLevelItemCount(), 0);
    EXPECT_TRUE(userFiles().isEmpty());
    EXPECT_FALSE(child<QPushButton>(&window, "btnRemoveCertificate")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(&window, "btnShowDetails")->isEnabled());
    EXPECT_EQ(accessibleName(list),
              descriptionStart + QStringLiteral("Listen er tom - der er ikke nogen certifikater på computeren."));
    EXPECT_TRUE(window.isVisible());
    screenshot(&window, "kelvo_DialogShowCertificates_empty");
}

TEST_F(CertificateList, ACertificateStillListedAfterRemovalIsReportedAsNotRemoved)
{
    // The same certificate in two files: removing one file leaves it on the computer.
    const ByteArray anna = person("Anna");
    // Without a user the file is "_<hash>.cer"; the copy is "kopi_<hash>.cer", and each file gives
    // its own row.
    install(anna);
    const QString copy = install(anna, QStringLiteral("kopi"));
    DialogShowCertificates window(store.get());
    window.show();
    QTreeWidget* list = tree(window);
    ASSERT_EQ(list->topLevelItemCount(), 2);
    // Selects the row of the certificate with an empty user name, the file installed without a
    // user; the last checks expect the "kopi" file to remain.
    list->setCurrentItem(list->topLevelItem(store->certificates().at(0).getUserName().isEmpty() ? 0 : 1));
    ModalScript script({press(QMessageBox::Yes), press(QMessageBox::Ok)});
    click(child<QPushButton>(&window, "btnRemoveCertificate"));
    ASSERT_EQ(script.seen().size(), 2u);
    EXPECT_EQ(script.seen()[1].title, QStringLiteral("Certifikat ikke fjernet"));
    EXPECT_EQ(script.seen()[1].text, QStringLiteral("Certifikatet er ikke blevet fjernet fra computeren."));
    // Warning here, not the Information icon that a No answer gets, because the user said yes but
    // the certificate is still there.
    EXPECT_EQ(script.seen()[1].icon, QMessageBox::Warning);
    EXPECT_EQ(userFiles(), QStringList{QFileInfo(copy).fileName()});
    EXPECT_EQ(list->topLevelItemCount(), 1);
}

// A store whose removal fails: the real store for everything else.
class FailingRemovalStore : public CertificateHandler {
public:
    // Builds a real handler over the same configuration, so the installed files are read exactly
    // as the fixture's store reads them.
    explicit FailingRemovalStore(Configuration* configuration)
        : CertificateHandler(configuration), real(CertificateHandler::Instance(configuration))
    {
    }
    void loadClientCertificates() override
    {
        real->loadClientCertificates();
        // Copies the real handler's list into the base class's own list, so the window sees the
        // real certificates while removal goes through the throwing override.
        userCertificates = real->certificates();
    }
    void deleteUserCertificate(const MultiCertificate&) override { throw std::runtime_error("disk went away"); }
    // The other writes throw logic_error, so any call the list window makes to them fails the test
    // loudly.
    void deleteIntermediateCaCertificate(const ByteArray_constSlice&) override { unused(); }
    void deleteRootCaCertificate(const ByteArray_constSlice&) override { unused(); }
    void saveUserCertificate(const MultiCertificate&, bool) override { unused(); }
    void saveIntermediateCaCertificate(const ByteArray_constSlice&) override { unused(); }
    void saveRootCaCertificate(const ByteArray_constSlice&) override { unused(); }

private:
    static void unused() { throw std::logic_error("not used by the list window"); }
    std::unique_ptr<CertificateHandler> real;
};

TEST_F(CertificateList, AFailingRemovalShowsTheUnexpectedErrorBox)
{
    const QString file = install(person("Anna"));
    // Uses the fixture's configuration, so the failing store finds the file installed above.
    FailingRemovalStore failing(&configuration);
    DialogShowCertificates window(&failing);
    window.show();
    // After Yes, the only other window expected is the error box, photographed and acknowledged
    // with Ok.
    ModalScript script({press(QMessageBox::Yes), shoot("kelvo_UnexpectedError", press(QMessageBox::Ok))});
    click(child<QPushButton>(&window, "btnRemoveCertificate"));
    ASSERT_EQ(script.seen().size(), 2u);
    EXPECT_EQ(script.seen()[1].title, QStringLiteral("Uventet fejl"));
    EXPECT_EQ(script.seen()[1].text, QStringLiteral("Uventet fejl"));
    EXPECT_EQ(script.seen()[1].icon, QMessageBox::Critical);
    // The failed removal leaves the file on disk and the window open.
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_TRUE(window.isVisible());
}

TEST_F(CertificateList, CloseEndsTheModalRunWithOne)
{
    install(person("Anna"));
    DialogShowCertificates window(store.get());
    // later schedules the click after exec has started its event loop, so it ends the modal run
    // instead of coming before it.
    signintest::later([&] { click(child<QPushButton>(&window, "btnClose")); });
    EXPECT_EQ(window.exec(), 1);
}

TEST_F(CertificateList, NoCertificatesWindowEndsWithOneForOkAndZeroForEscape)
{
    struct Case {
        const char* label;
        std::function<void(DialogNoCertificatesInstalled&)> close;
        int result;
    };
    // Ok ends the run with 1 and Escape with 0, the usual accept and reject results.
    const Case cases[] = {
        {"OK", [](DialogNoCertificatesInstalled& w) { click(child<QPushButton>(&w, "btnOK")); }, 1},
        {"Escape", [](DialogNoCertificatesInstalled& w) { QTest::keyClick(&w, Qt::Key_Escape); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DialogNoCertificatesInstalled window;
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Ingen certifikater installeret"));
        EXPECT_EQ(window.size(), QSize(491, 148));
        EXPECT_TRUE(child<QPushButton>(&window, "btnOK")->isDefault());
        // The screenshot and the closing step run inside the window's own modal loop, once exec
        // has started it.
        signintest::later([&] {
            screenshot(&window, "kelvo_DialogNoCertificatesInstalled");
            c.close(window);
        });
        EXPECT_EQ(window.exec(), c.result);
    }
}

} // namespace
