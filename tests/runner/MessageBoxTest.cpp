// The message boxes as real windows on the offscreen platform; a timer plays the user who closes them.
#include "runner/MessageBoxProviderImpl.h"
#include "signin/DanishTranslations.h"

#include "SigninTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// Runs show while a timer waits for the box, hands it to look, then closes it the way close says.
void whileShown(const std::function<void()>& show, const std::function<void(QMessageBox&)>& look,
                const std::function<void(QMessageBox&)>& close)
{
    // `seen` keeps the box from being handled twice, since the timer keeps firing while the box
    // closes.
    bool seen = false;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // Only the active modal widget is considered, so the box must be shown modally for the
        // test to find it.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || seen)
            return;
        seen = true;
        look(*box);
        close(*box);
    });
    timer.start();
    // `show` is expected to return only after the box is closed; if no modal box ever appeared,
    // `seen` stays false and the expectation below fails.
    show();
    EXPECT_TRUE(seen);
}

void pressEscape(QMessageBox& box)
{
    // The key press goes straight to the box, and the box's own key handling decides which button,
    // if any, it triggers.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&box, &press);
}

void clickOk(QMessageBox& box)
{
    // The standard OK button is preferred; a box without one gets its first button clicked.
    box.button(QMessageBox::Ok) ? box.button(QMessageBox::Ok)->click() : box.buttons().front()->click();
}

void screenshot(QMessageBox& box, const QString& name)
{
    const QString dir = QStringLiteral(TORVI_SCREENSHOT_DIR "/runner");
    QDir().mkpath(dir);
    // Saved by name under the shared screenshot directory, replacing any file of that name.
    box.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override { signintest::application(); }
    std::unique_ptr<MessageBoxProvider> provider{MessageBoxProviderFactoryImpl().create()};
};

TEST_F(MessageBoxTest, ErrorBoxHasOneOkButtonNoExtrasAndAPlainText)
{
    whileShown(
        [&] { provider->showErrorDialog(QStringLiteral("Fejl"), QStringLiteral("<b>Serverens</b> tekst"), {}, {}, nullptr); },
        [](QMessageBox& box) {
            screenshot(box, QStringLiteral("error-box"));
            EXPECT_EQ(box.icon(), QMessageBox::Warning);
            EXPECT_EQ(box.windowTitle(), QStringLiteral("Fejl"));
            // Plain text format means the server's markup must appear literally, tags included,
            // rather than being rendered.
            EXPECT_EQ(box.textFormat(), Qt::PlainText);
            EXPECT_EQ(box.text(), QStringLiteral("<b>Serverens</b> tekst"));
            EXPECT_TRUE(box.informativeText().isEmpty());
            EXPECT_TRUE(box.detailedText().isEmpty());
            // `ASSERT_EQ` leaves the lambda on failure, so `front()` below is never read from an
            // empty list.
            ASSERT_EQ(box.buttons().size(), 1) << "no details button";
            EXPECT_EQ(box.buttons().front()->text(), QStringLiteral("OK"));
            EXPECT_EQ(box.buttons().front()->accessibleName(), QStringLiteral("OK"));
            EXPECT_EQ(box.defaultButton(), box.buttons().front());
            // For an error box, the title and the text are joined by a full stop and a space.
            EXPECT_EQ(box.accessibleName(), QStringLiteral("Fejl. <b>Serverens</b> tekst"));
            EXPECT_FALSE(box.windowIcon().isNull());
        },
        pressEscape);
}

TEST_F(MessageBoxTest, InformationBoxShowsItsLinkAndOffersTheDetails)
{
    whileShown(
        [&] {
            provider->showInfoDialog(QStringLiteral("Opdatering tilgængelig"), QStringLiteral("Ny version."),
                                     QStringLiteral("Hent den på <a href=\"https://www.kelvo.example/\">hjemmesiden</a>."),
                                     QStringLiteral("detaljer"), nullptr);
        },
        [](QMessageBox& box) {
            screenshot(box, QStringLiteral("info-box"));
            EXPECT_EQ(box.icon(), QMessageBox::Information);
            // Here the title and the text are joined by a full stop alone, with no space, unlike
            // the error box above.
            EXPECT_EQ(box.accessibleName(), QStringLiteral("Opdatering tilgængelig.Ny version."));
            EXPECT_EQ(box.detailedText(), QStringLiteral("detaljer"));
            // Qt adds its own details button when detailed text is set, which makes two buttons.
            EXPECT_EQ(box.buttons().size(), 2) << "OK and Qt's details button";
            // The informative text is the runner's own: its link is shown as a link, not as markup.
            auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
            ASSERT_NE(informative, nullptr);
            EXPECT_EQ(informative->textFormat(), Qt::RichText);
            EXPECT_TRUE(informative->openExternalLinks()) << "a click opens the browser";
            EXPECT_TRUE(informative->textInteractionFlags() & Qt::LinksAccessibleByMouse);
        },
        clickOk);
}

// An escaped address without any tag around it still reads as rich text, so "&amp;" shows as "&".
TEST_F(MessageBoxTest, InformativeTextIsAlwaysRichText)
{
    QMessageBox box;
    // `prepare` fills a box that is never shown, so this test needs no timer.
    MessageBoxProviderImpl::prepare(box, QMessageBox::Warning, QStringLiteral("Opdatering af Kelvo softwaren nødvendig"),
                                    QStringLiteral("Der findes en nyere version af Kelvo softwaren. "),
                                    QStringLiteral("Du kan hente en nyere version på http://www.kelvo.example/?a=1&amp;b=2."),
                                    {}, {});
    screenshot(box, QStringLiteral("update-box-plain-address"));
    auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(informative, nullptr);
    // The informative text holds only an entity and no tag, yet it must still be treated as rich
    // text.
    EXPECT_EQ(informative->textFormat(), Qt::RichText);
}

TEST_F(MessageBoxTest, UnexpectedErrorBoxOffersItsDetailsInDanish)
{
    // While this object lives, the expected button labels are the Danish ones.
    const DanishTranslations danish;
    whileShown(
        [&] {
            provider->showErrorDialog(QStringLiteral("Fejl"), QStringLiteral("Uventet fejl"), {},
                                      QStringLiteral("Connection refused"), nullptr);
        },
        [](QMessageBox& box) {
            screenshot(box, QStringLiteral("unexpected-error-box-danish"));
            QStringList texts;
            for (QAbstractButton* button : box.buttons())
                texts << button->text();
            // Sorted so that only the set of labels is checked, not their order in the box.
            texts.sort();
            EXPECT_EQ(texts, (QStringList{QStringLiteral("OK"), QStringLiteral("Vis detaljer...")}));
        },
        clickOk);
}

TEST_F(MessageBoxTest, BoxIsAtLeastAsWideAsItsTitlePlusTheMargin)
{
    // Forty wide glyphs make a title far wider than the short text.
    const QString title(40, QLatin1Char('W'));
    whileShown([&] { provider->showErrorDialog(title, QStringLiteral("Kort"), {}, {}, nullptr); },
               [&](QMessageBox& box) {
                   // The width must be at least the title's advance in the box's own font plus 150
                   // pixels.
                   EXPECT_GE(box.width(), QFontMetrics(box.font()).horizontalAdvance(title) + 150);
               },
               [](QMessageBox& box) { box.close(); });
}

} // namespace
