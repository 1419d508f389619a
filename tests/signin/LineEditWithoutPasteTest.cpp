// Paste refused by keys, the context menu and drops; a plain QLineEdit beside it shows that each way pastes
// there, so a passing test is not just a platform that cannot paste.
#include "SigninTestSupport.h"

#include "signin/DanishTranslations.h"
#include "signin/QLineEditWithoutPaste.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeySequence>
#include <QMenu>
#include <QTest>

#include <memory>

using namespace signintest;

namespace {

class PasteTest : public GuiTest {
protected:
    void SetUp() override { QApplication::clipboard()->setText(QStringLiteral("secret")); }

    // Each line edit kind in turn: ours must refuse what the plain one does.
    struct Field {
        char const* name;
        std::unique_ptr<QLineEdit> edit;
        bool pastes;
    };
    static std::vector<Field> fields()
    {
        std::vector<Field> all;
        all.push_back({"plain QLineEdit", std::make_unique<QLineEdit>(), true});
        all.push_back({"QLineEditWithoutPaste", std::make_unique<QLineEditWithoutPaste>(), false});
        return all;
    }
};

TEST_F(PasteTest, PasteKeysAreSwallowedAndOtherKeysType)
{
    QList<QKeySequence> const pasteKeys = QKeySequence::keyBindings(QKeySequence::Paste);
    ASSERT_FALSE(pasteKeys.isEmpty());
    for (Field& field : fields()) {
        for (QKeySequence const& keys : pasteKeys) {
            SCOPED_TRACE(std::string(field.name) + " " + keys.toString().toStdString());
            field.edit->clear();
            showActive(field.edit.get());
            QTest::keyClicks(field.edit.get(), QStringLiteral("ab"));
            QKeyCombination const combination = keys[0];
            QTest::keyClick(field.edit.get(), combination.key(), combination.keyboardModifiers());
            EXPECT_EQ(field.edit->text(), field.pastes ? QStringLiteral("absecret") : QStringLiteral("ab"));
        }
    }
}

// The entries of the field's context menu, without their shortcuts.
QStringList contextMenuEntries(QLineEdit& edit)
{
    edit.setText(QStringLiteral("text"));
    showActive(&edit);
    QStringList entries;
    later([&] {
        QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                entries << action->text().section(QLatin1Char('\t'), 0, 0);
        menu->close();
    }, 10);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), edit.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&edit, &event);
    // QLineEdit pops its menu up and returns; ours runs it until it closes.
    for (int i = 0; i < 100 && entries.isEmpty(); ++i)
        QTest::qWait(5);
    return entries;
}

TEST_F(PasteTest, ContextMenuLosesOnlyItsPasteEntry)
{
    for (Field& field : fields()) {
        SCOPED_TRACE(field.name);
        QStringList const entries = contextMenuEntries(*field.edit);
        EXPECT_EQ(entries.contains(QStringLiteral("&Paste")), field.pastes) << entries.join(',').toStdString();
        for (char const* kept : {"&Undo", "&Redo", "Cu&t", "&Copy", "Delete", "Select All"})
            EXPECT_TRUE(entries.contains(QString::fromLatin1(kept))) << kept << ": " << entries.join(',').toStdString();
    }
}

// With Qt's Danish texts the paste entry reads "&Sæt ind", and it is that entry that goes.
TEST_F(PasteTest, ContextMenuLosesItsPasteEntryInDanishToo)
{
    DanishTranslations const danish;
    for (Field& field : fields()) {
        SCOPED_TRACE(field.name);
        QStringList const entries = contextMenuEntries(*field.edit);
        EXPECT_EQ(entries.contains(QStringLiteral("&Sæt ind")), field.pastes) << entries.join(',').toStdString();
        EXPECT_EQ(entries.size(), field.pastes ? 7 : 6) << entries.join(',').toStdString();
        EXPECT_TRUE(entries.contains(QStringLiteral("&Kopiér"))) << entries.join(',').toStdString();
    }
}

// The middle button pastes the X11 selection where the platform has one; the suite runs once more under Xvfb
// for this (the offscreen platform has no selection).
TEST_F(PasteTest, MiddleClickPastesNoSelection)
{
    if (!QApplication::clipboard()->supportsSelection())
        GTEST_SKIP() << "no selection on this platform";
    QApplication::clipboard()->setText(QStringLiteral("selected"), QClipboard::Selection);
    for (Field& field : fields()) {
        SCOPED_TRACE(field.name);
        field.edit->setText(QStringLiteral("ab"));
        showActive(field.edit.get());
        QTest::mouseClick(field.edit.get(), Qt::MiddleButton, Qt::NoModifier, QPoint(5, 5));
        EXPECT_EQ(field.edit->text().contains(QStringLiteral("selected")), field.pastes) << field.edit->text().toStdString();
    }
}

TEST_F(PasteTest, DropsAreRefused)
{
    for (Field& field : fields()) {
        SCOPED_TRACE(field.name);
        EXPECT_EQ(field.edit->acceptDrops(), field.pastes);
    }
}

} // namespace
