// The security advice window: the advice table, its links, how it closes, the no-more-advice box.
#include "SigninTestSupport.h"

#include "signin/DialogGoodAdvice.h"
#include "signin/HtmlLink.h"

#include <QCheckBox>
#include <QLabel>
#include <QTest>

using namespace signintest;

namespace {

// GoodAdviceTest adds nothing to GuiTest; it only gives these tests their own suite name.
class GoodAdviceTest : public GuiTest {};

TEST_F(GoodAdviceTest, IndexPicksTheRowAndOutOfRangeIndexesStayInTheTable)
{
    struct Case {
        int index;
        char const* advice;
        char const* linkText;
        char const* path;
    };
    // The table has five rows, indexes 0 to 4; index 7 gives the last row and -1 the first, so an
    // index past either end takes the row at that end.
    Case const cases[] = {
        {0, "Kom godt i gang med sikker e-mail med Kelvo.", "Læs mere om sikker e-mail med Kelvo",
         "/sider/sikkerhedsraad/sikker_e-mail/kom_godt_i_gang_med_sikker_e-mail/"},
        {1, "Husk at opdatere din computer.", "Læs mere om, hvordan du holder din computer opdateret",
         "/sider/sikkerhedsraad/sikker_e-mail/husk_at_opdatere_din_computer/"},
        {2, "Lav en kompleks personlig adgangskode.", "Læs mere om kravene til din adgangskode",
         "/sider/sikkerhedsraad/sikker_e-mail/lav_en_kompleks_adgangskode/"},
        {3, "Pas på dit Kelvo. Hold din personlige adgangskode hemmelig og dit nøglekort utilgængeligt for andre.",
         "Læs mere om sikkerheden omkring din adgangskode", "/sider/sikkerhedsraad/sikker_e-mail/pas_paa_dit_kelvo/"},
        {4, "Misbrug af Kelvo. Spær omgående dit Kelvo ved mistanke om misbrug.", "Læs mere om spærring af Kelvo",
         "/sider/sikkerhedsraad/sikker_e-mail/misbrug_af_kelvo/"},
        {7, "Misbrug af Kelvo. Spær omgående dit Kelvo ved mistanke om misbrug.", "Læs mere om spærring af Kelvo",
         "/sider/sikkerhedsraad/sikker_e-mail/misbrug_af_kelvo/"},
        {-1, "Kom godt i gang med sikker e-mail med Kelvo.", "Læs mere om sikker e-mail med Kelvo",
         "/sider/sikkerhedsraad/sikker_e-mail/kom_godt_i_gang_med_sikker_e-mail/"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.index);
        DialogGoodAdvice advice(c.index, nullptr);
        // adviceAddress is static and must give the same https address that the link label wraps
        // in an anchor around the row's link text.
        QString const address = DialogGoodAdvice::adviceAddress(c.index);
        EXPECT_TRUE(address.startsWith(QStringLiteral("https://")));
        EXPECT_TRUE(address.endsWith(QString::fromLatin1(c.path)));
        EXPECT_EQ(child<QLabel>(&advice, "adviceLabel")->text(), QString::fromUtf8(c.advice));
        EXPECT_EQ(child<QLabel>(&advice, "linkLabel")->text(),
                  QStringLiteral("<a href=\"%1\">%2</a>").arg(address, QString::fromUtf8(c.linkText)));
        // The OK button's accessible name is the advice text followed by a fixed instruction that
        // points to the link reached with Tab.
        EXPECT_EQ(accessibleName(child<QPushButton>(&advice, "btnOK")),
                  QString::fromUtf8(c.advice)
                      + QStringLiteral(" Tryk her for at fortsætte, eller tryk Tab for at komme til et link, hvor du kan "
                                       "læse mere"));
        EXPECT_EQ(accessibleName(child<QLabel>(&advice, "linkLabel")),
                  QString::fromUtf8(c.linkText)
                      + QStringLiteral(". Tryk Tab efterfulgt af Enter for at åbne linket i en browser."));
        // Only the row with index 3 is shown and captured; the other rows are checked on hidden
        // windows.
        if (c.index == 3) {
            advice.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&advice));
            screenshot(&advice, "DialogGoodAdvice-3");
        }
    }
}

TEST_F(GoodAdviceTest, EveryWayOfClosingReturnsAndTheBoxCounts)
{
    struct Ending {
        char const* name;
        std::function<void(DialogGoodAdvice&)> close;
        bool tick;
    };
    // OK is tried with the box both clear and ticked, while Escape and the close button are tried
    // only with it ticked, to show that the tick survives every way of closing.
    Ending const endings[] = {
        {"OK, box clear", [](DialogGoodAdvice& d) { click(child<QPushButton>(&d, "btnOK")); }, false},
        {"OK, box ticked", [](DialogGoodAdvice& d) { click(child<QPushButton>(&d, "btnOK")); }, true},
        {"Escape, box ticked", [](DialogGoodAdvice& d) { QTest::keyClick(&d, Qt::Key_Escape); }, true},
        {"close button, box ticked", [](DialogGoodAdvice& d) { d.close(); }, true},
    };
    for (Ending const& ending : endings) {
        SCOPED_TRACE(ending.name);
        DialogGoodAdvice advice(1, nullptr);
        EXPECT_FALSE(advice.isNoMoreAdviceCheckBoxChecked());
        // showDialog blocks until the window closes, so the optional tick and the closing step are
        // scheduled with later to run inside that wait.
        later([&] {
            if (ending.tick)
                child<QCheckBox>(&advice, "showNoMoreAdviceCheckBox")->click();
            ending.close(advice);
        });
        // Unlike the provider dialogs, every ending returns normally here; none of them throws
        // CancelException.
        advice.showDialog();    // returns, throws nothing
        EXPECT_FALSE(advice.isVisible());
        EXPECT_EQ(advice.isNoMoreAdviceCheckBoxChecked(), ending.tick);
    }
}

TEST_F(GoodAdviceTest, TabGoesFromOkToTheLinkToTheBox)
{
    DialogGoodAdvice advice(0, nullptr);
    auto* link = child<QLabel>(&advice, "linkLabel");
    // The link label must open links itself and take Tab focus, so Tab followed by Enter opens the
    // link, as its accessible name says.
    EXPECT_TRUE(link->openExternalLinks());
    EXPECT_TRUE(link->focusPolicy() & Qt::TabFocus);
    QWidget* w = child<QWidget>(&advice, "btnOK");
    for (char const* next : {"linkLabel", "showNoMoreAdviceCheckBox"}) {
        w = nextTabStop(w);
        EXPECT_EQ(w->objectName(), QString::fromLatin1(next));
    }
}

// The helper of the advice window's link and of the runner's update boxes.
TEST(HttpsLink, OnlyAValidHttpsAddressBecomesALinkAnyOtherShowsAsEscapedText)
{
    struct Case {
        char const* address;
        char const* text;
        char const* html;
    };
    Case const cases[] = {
        {"https://www.kelvo.example/a?b=1&c=2", "Læs <mere>",
         "<a href=\"https://www.kelvo.example/a?b=1&amp;c=2\">Læs &lt;mere&gt;</a>"},
        {"https://x.example/\"><script>", "t", "https://x.example/&quot;&gt;&lt;script&gt;"},    // not a valid address
        {"http://www.kelvo.example/?a=1&b=2", "Læs mere", "http://www.kelvo.example/?a=1&amp;b=2"},
        {"javascript:alert(1)", "<b>x</b>", "javascript:alert(1)"},
        {"https://", "tom", "https://"},
        {"", "tom", ""},
    };
    for (Case const& c : cases)
        EXPECT_EQ(httpsLink(QString::fromUtf8(c.address), QString::fromUtf8(c.text)), QString::fromUtf8(c.html))
            << c.address;
}

} // namespace
