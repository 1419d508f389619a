// The one-time-code dialogs: the challenge texts, error display and reset, and the telephone call's failure
// handed to the pending get.
#include "SigninTestSupport.h"

#include "crypto/generator/SecureRandomNumberGenerator.h"
#include "protocol/ByteArraySender.h"
#include "protocol/LongTermProtocol.h"
#include "protocol/MessageBuilder.h"
#include "protocol/MessageType.h"
#include "protocol/ProtocolExceptions.h"
#include "signin/Torvi_IVR.h"
#include "signin/Torvi_OTP.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <stdexcept>

using namespace signintest;

namespace {

class OtpDialogsTest : public GuiTest {};

// formatCardId groups only a ten-character id, as four, three and three characters joined by
// hyphens. Any other length, empty included, comes back unchanged.
TEST(CardNumberFormat, OnlyTenCharactersAreGrouped)
{
    struct Case {
        char const* in;
        char const* out;
    };
    Case const cases[] = {
        {"X470395162", "X470-395-162"},
        {"X47039516", "X47039516"},
        {"X4703951620", "X4703951620"},
        {"", ""},
        {"ab cd.ef-g", "ab c-d.e-f-g"},    // only the length counts
    };
    for (Case const& c : cases)
        EXPECT_EQ(formatCardId(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

TEST_F(OtpDialogsTest, ChallengeShowsCardKeyAndKeysLeft)
{
    struct Case {
        int keysLeft;
        char const* info;
    };
    // Zero has its own last-key text with a <br>. One uses the singular form. Every other count,
    // negative or large, is printed into the plural sentence as it is.
    Case const cases[] = {
        {0, "Sidste nøgle på dette kort.<br>Brug nyt kort næste gang."},
        {1, "Du har 1 nøgle tilbage."},
        {2, "Du har 2 nøgler tilbage."},
        {-1, "Du har -1 nøgler tilbage."},
        {137, "Du har 137 nøgler tilbage."},
    };
    // One dialog serves every case, so each setChallenge overwrites the same info label.
    Torvi_OTP otp(nullptr);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.keysLeft);
        otp.setChallenge(QStringLiteral("X470395162"), QStringLiteral("0417"), c.keysLeft);
        EXPECT_EQ(child<QLabel>(&otp, "lbInfo")->text(), QString::fromUtf8(c.info));
    }
    // No show() is called in this test, so setChallenge itself made the window visible.
    EXPECT_TRUE(otp.isVisible()) << "the first challenge already shows the window";
    // The card id is shown through the same grouping as formatCardId, after "Nøglekort: ".
    EXPECT_EQ(child<QLabel>(&otp, "lbKeyCardNumber")->text(), QStringLiteral("Nøglekort: X470-395-162"));
    EXPECT_EQ(child<QLabel>(&otp, "lbOTPNumberValue")->text(), QStringLiteral("0417"));
    // The key field's name carries the code number and the grouped card id, ending in a space.
    EXPECT_EQ(accessibleName(child<QLineEdit>(&otp, "tbKeyValue")),
              QStringLiteral("Indtast nøgle. Du skal bruge kode nummer 0417 fra nøglekortet X470-395-162. "));
    // The form's accessible texts stay; the key and card reach a screen reader through the key field.
    EXPECT_EQ(accessibleName(child<QLabel>(&otp, "lbOTPNumberValue")), QStringLiteral("XXXX"));
    // The card label's description stays the form's fixed sample value after a challenge.
    EXPECT_EQ(child<QLabel>(&otp, "lbKeyCardNumber")->accessibleDescription(), QStringLiteral("X111-111-111"));
    // Waits for exposure before the screenshot. The challenge is then repeated with zero keys, so
    // the picture shows the last-key text.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&otp));
    otp.setChallenge(QStringLiteral("X470395162"), QStringLiteral("0417"), 0);
    screenshot(&otp, "Torvi_OTP-last-key");
}

// The code-card dialog's error state, its reset by typing, and the unexpected-error text.
TEST_F(OtpDialogsTest, CodeCardErrorAndReset)
{
    Torvi_OTP otp(nullptr);
    auto* field = child<QLineEdit>(&otp, "tbKeyValue");
    auto* error = child<QLabel>(&otp, "lbError");

    otp.setError(QStringLiteral("Fejl i nøgle."), std::runtime_error("x"));
    // The name is the message, then ". Indtast nøgle igen. Du skal bruge kode nummer ", then the
    // code number. Here the number is empty, and the message's own period gives the doubled
    // period.
    EXPECT_EQ(accessibleName(field), QStringLiteral("Fejl i nøgle.. Indtast nøgle igen. Du skal bruge kode nummer "))
        << "before any challenge the key number is empty";

    otp.setChallenge(QStringLiteral("X470395162"), QStringLiteral("0417"), 5);
    // The window must be active for the hasFocus check at the end of this block.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&otp));
    // A typed value, so the emptiness check proves setError cleared it.
    field->setText(QStringLiteral("123456"));
    otp.setError(QStringLiteral("Fejl i nøgle."), std::runtime_error("x"));
    // Clearing the field ran the typing handler first; the error shown after it stays.
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(field->styleSheet(), redLine);
    EXPECT_EQ(error->text(), QStringLiteral("Fejl i nøgle."));
    EXPECT_EQ(error->styleSheet(), redText);
    // After a challenge, the error name ends with the code number alone, with no card id and no
    // trailing space.
    EXPECT_EQ(accessibleName(field), QStringLiteral("Fejl i nøgle.. Indtast nøgle igen. Du skal bruge kode nummer 0417"));
    EXPECT_TRUE(field->hasFocus());
    otp.setChallenge(QStringLiteral("X470395162"), QStringLiteral("0418"), 4);
    // A new challenge (code 0418) changes the number but leaves the error text alone.
    EXPECT_EQ(error->text(), QStringLiteral("Fejl i nøgle.")) << "a new challenge leaves the error shown";
    screenshot(&otp, "Torvi_OTP-error");

    // One key resets the style, text and label style, and returns the name to its plain form with
    // the current code 0418.
    QTest::keyClick(field, Qt::Key_1);
    EXPECT_TRUE(field->styleSheet().isEmpty());
    EXPECT_TRUE(error->text().isEmpty());
    EXPECT_TRUE(error->styleSheet().isEmpty());
    EXPECT_EQ(accessibleName(field), QStringLiteral("Nøgle. Indtast din nøgle her. Du skal bruge kode nummer 0418"));

    // The unexpected error uses the fixed sentence in the accessible name but the exception text
    // in the label.
    otp.setUnexpectedError(std::runtime_error("abc"));
    EXPECT_EQ(error->text(), QStringLiteral("Der opstod en uventet fejl (abc)"));
    EXPECT_EQ(accessibleName(field),
              QStringLiteral("Der opstod en uventet fejl. Indtast nøgle igen. Du skal bruge kode nummer 0418"));
}

// The server end of the telephone request. Before a handshake the session key is empty, so the answer can be
// sealed here: the request is number 0, the answer number 1. Without a status it fails as a transport without
// a connection does.
class TelephoneSender : public ByteArraySender {
public:
    // The path is recorded so tests can check that exactly one request was made, to "TriggerIvr".
    ByteArray SendAndReceive(std::string const& path, ByteArray_constSlice const&) override
    {
        paths.push_back(path);
        // The default status is -1, so every request throws unless a test sets a status.
        if (status < 0)
            throw LocalizedException(QStringLiteral("Kunne ikke forbinde til IVR udbyder"),
                                     "Could not connect to IVR vendor");
        // The answer carries the status as an integer under tag 0xA0.
        MessageBuilder answer(MESSAGE_TYPE_IVR_STATUS);
        answer.AddInteger(0xA0, unsigned(status));
        return answer.BuildEncrypted(1, ByteArray(16, 0x11), ByteArray());
    }
    // Tests set it before the click; -1 means no connection.
    int status = -1;
    std::vector<std::string> paths;
};

// Members are built in declaration order: the empty arrays, sender and random exist before
// protocol takes their addresses. Protocol exists before ivr takes its address, so reordering
// these fields would hand out pointers to unbuilt objects.
struct TelephoneFixture {
    TelephoneFixture()
        : protocol(&sender, &random, nullptr, none, none, none, none, none, none, none)
        , ivr(QStringLiteral("unused"), &protocol, nullptr)
    {
    }
    ByteArray const none;
    TelephoneSender sender;
    SecureRandomNumberGenerator random;
    LongTermProtocol protocol;
    Torvi_IVR ivr;
};

// The telephone dialog shows and clears errors like the code card, but keeps the error wording in
// the field's name after a reset.
TEST_F(OtpDialogsTest, TelephoneErrorAndResetKeepTheErrorName)
{
    TelephoneFixture f;
    Torvi_IVR& ivr = f.ivr;
    ivr.showDialog();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&ivr));
    // The phone button has focus when the dialog first opens.
    EXPECT_TRUE(child<QPushButton>(&ivr, "btPhoneMe")->hasFocus());
    auto* field = child<QLineEdit>(&ivr, "tbKeyValue");
    auto* error = child<QLabel>(&ivr, "lbError");
    // Unlike the code-card dialog, the error label is styled red before any error.
    EXPECT_EQ(error->styleSheet(), redText);

    ivr.setChallenge(QStringLiteral("X470395162"), QStringLiteral("0417"), 3);
    // setChallenge on the telephone dialog puts no text in the error label.
    EXPECT_TRUE(error->text().isEmpty()) << "a telephone challenge shows nothing";
    field->setText(QStringLiteral("99"));
    ivr.setError(QStringLiteral("Fejl i nøgle."), std::runtime_error("x"));
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(field->styleSheet(), redLine);
    EXPECT_EQ(error->text(), QStringLiteral("Fejl i nøgle."));
    // The telephone dialog's error name stops after "Indtast nøgle igen.", with no code number.
    EXPECT_EQ(accessibleName(field), QStringLiteral("Fejl i nøgle.. Indtast nøgle igen."));
    EXPECT_TRUE(field->hasFocus());
    screenshot(&ivr, "Torvi_IVR-error");

    QTest::keyClick(field, Qt::Key_7);
    EXPECT_TRUE(field->styleSheet().isEmpty());
    EXPECT_TRUE(error->text().isEmpty());
    // Typing clears the style and the text, but the accessible name keeps the error wording.
    EXPECT_EQ(accessibleName(field), QStringLiteral("Fejl i nøgle.. Indtast nøgle igen.")) << "kept until the next error";

    ivr.setUnexpectedError(std::runtime_error("abc"));
    EXPECT_EQ(error->text(), QStringLiteral("Der opstod en uventet fejl (abc)"));
    EXPECT_EQ(accessibleName(field), QStringLiteral("Der opstod en uventet fejl. Indtast nøgle igen."));
}

// A failed call ends the waiting get with the exception behind the failure.
TEST_F(OtpDialogsTest, AFailedCallEndsThePendingGetWithItsOwnException)
{
    struct Case {
        int status;    // -1: no connection
        char const* what;
        bool localized;
    };
    // -1: the sender throws its LocalizedException, which reaches the get. 2: the answered status
    // also yields a LocalizedException with the same texts. 7: a ProtocolException whose text
    // contains the status, "( 7 )".
    Case const cases[] = {
        {-1, "Could not connect to IVR vendor", true},
        {2, "Could not connect to IVR vendor", true},
        {7, "Der er sket en uventet fejl ( 7 ) i forbindelse til IVR-udbyderen.", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.status);
        TelephoneFixture f;
        f.sender.status = c.status;
        Torvi_IVR& ivr = f.ivr;
        ivr.showDialog();
        // The click runs inside getOTP's wait; the call's failure must be thrown out of that
        // pending get.
        later([&] { click(child<QPushButton>(&ivr, "btPhoneMe")); });
        try {
            ivr.getOTP();
            // Reached only if getOTP returned normally instead of throwing.
            ADD_FAILURE() << "the get returned";
        } catch (LocalizedException const& e) {
            EXPECT_TRUE(c.localized);
            EXPECT_EQ(e.localizedMessage, QStringLiteral("Kunne ikke forbinde til IVR udbyder"));
            EXPECT_STREQ(e.what(), c.what);
        } catch (ProtocolException const& e) {
            EXPECT_FALSE(c.localized);
            EXPECT_STREQ(e.what(), c.what);
        }
        // Exactly one request, to the "TriggerIvr" path.
        EXPECT_EQ(f.sender.paths, std::vector<std::string>{"TriggerIvr"});
        // The dialog is left disabled after the failure; ending that state is up to the caller.
        EXPECT_FALSE(ivr.isEnabled()) << "the caller ends the busy state";

        // As the runner does after a failed attempt: the window is usable again and the next get returns the key.
        ivr.hideBusy();
        // The dialog is made usable again and given an error, as the runner does after a failed
        // attempt.
        ivr.setError(QStringLiteral("Kunne ikke forbinde til IVR udbyder"), std::runtime_error("x"));
        screenshot(&ivr, "Torvi_IVR-call-failed");
        later([&] {
            QTest::keyClicks(child<QLineEdit>(&ivr, "tbKeyValue"), QStringLiteral("123456"));
            click(acceptButtonOf(&ivr));
        });
        // The next get waits as usual and returns the typed key.
        EXPECT_EQ(ivr.getOTP(), QStringLiteral("123456"));
    }
}

TEST_F(OtpDialogsTest, ACallFailingWhileNoGetWaitsReachesTheNextGet)
{
    TelephoneFixture f;
    f.ivr.showDialog();
    // Clicked with no get waiting; the default status makes the request fail at once.
    click(child<QPushButton>(&f.ivr, "btPhoneMe"));
    EXPECT_TRUE(f.ivr.isEnabled()) << "no caller is there to end the busy state";
    // No click is queued, so this get throws the stored failure without waiting for input.
    EXPECT_THROW(f.ivr.getOTP(), LocalizedException);
    later([&] { click(acceptButtonOf(&f.ivr)); });
    // The stored failure is gone; this get waits, and accepting with an empty field returns an
    // empty string.
    EXPECT_EQ(f.ivr.getOTP(), QString()) << "the failure is thrown once";
}

TEST_F(OtpDialogsTest, APlacedCallLeavesTheGetWaitingWithTheKeyFieldFocused)
{
    TelephoneFixture f;
    // Status 1 counts as a placed call here: the get does not end.
    f.sender.status = 1;
    Torvi_IVR& ivr = f.ivr;
    showActive(&ivr);
    bool stillWaiting = false;
    later([&] {
        // Clicking inside the wait leaves the get waiting, the dialog enabled and focus in the key
        // field, ready for the code that is read out.
        click(child<QPushButton>(&ivr, "btPhoneMe"));
        stillWaiting = true;
        EXPECT_TRUE(ivr.isEnabled());
        EXPECT_TRUE(child<QLineEdit>(&ivr, "tbKeyValue")->hasFocus());
        QTest::keyClicks(child<QLineEdit>(&ivr, "tbKeyValue"), QStringLiteral("654321"));
        click(acceptButtonOf(&ivr));
    });
    EXPECT_EQ(ivr.getOTP(), QStringLiteral("654321"));
    // Proves the click returned and the action went on while the get still waited.
    EXPECT_TRUE(stillWaiting);
    EXPECT_EQ(f.sender.paths, std::vector<std::string>{"TriggerIvr"});
}

TEST_F(OtpDialogsTest, CodeCardHelpWindowsOpenModallyAndLeaveTheDialogAsItWas)
{
    // Each help button opens its help window modally, and the dialog is unchanged after it closes.
    for (char const* button : {"btHelpKeyCardNumber", "btHelpKey"}) {
        SCOPED_TRACE(button);
        Torvi_OTP otp(nullptr);
        otp.setChallenge(QStringLiteral("X470395162"), QStringLiteral("0417"), 5);
        child<QLineEdit>(&otp, "tbKeyValue")->setText(QStringLiteral("12"));
        QString title;
        later([&] {
            // Queued before the click, 10 ms ahead, so that it runs inside the help window's modal
            // loop and closes it.
            later([&] {
                QWidget* help = openModalWindow();
                ASSERT_NE(help, nullptr);
                title = help->windowTitle();
                screenshot(help, std::string(button) + "-open");
                click(help->findChild<QPushButton*>(QStringLiteral("pushButton")));
            }, 10);
            click(child<QPushButton>(&otp, button));
            // Queued only after the click returns, i.e. after the help window has closed.
            later([&] { click(acceptButtonOf(&otp)); });
        });
        // The "12" typed before the help window is what the get returns.
        EXPECT_EQ(otp.getOTP(), QStringLiteral("12"));
        EXPECT_EQ(title, QString::fromUtf8(button == std::string("btHelpKey") ? "Hjælp til nøgle" : "Hjælp til nøglekortnummer"));
    }
}

TEST_F(OtpDialogsTest, TabOrderAndAccessibleNames)
{
    Torvi_OTP otp(nullptr);
    QWidget* w = child<QWidget>(&otp, "tbKeyValue");
    // Tab moves from the key field to the card-number help, then the key help.
    for (char const* next : {"btHelpKeyCardNumber", "btHelpKey"}) {
        w = nextTabStop(w);
        EXPECT_EQ(w->objectName(), QString::fromLatin1(next));
    }
    EXPECT_EQ(accessibleName(child<QPushButton>(&otp, "btHelpKey")),
              QStringLiteral("Hjælp til nøgle. Tryk for at få hjælp til nøgle."));

    // Built with an empty string and a null protocol; only names and Tab order are read, so no
    // call is made.
    Torvi_IVR ivr(QString(), nullptr, nullptr);
    EXPECT_EQ(accessibleName(&ivr), QStringLiteral("Log ind på din Kelvo konto via I V R."));
    EXPECT_EQ(accessibleName(child<QPushButton>(&ivr, "btPhoneMe")),
              QStringLiteral("Du skal nu indtaste en 6-cifret nøgle. Send nøgle. Tryk for at få din telefon til at ringe "
                             "og din nøgle læst op."));
    // Tab moves from the phone button straight to the key field.
    EXPECT_EQ(nextTabStop(child<QWidget>(&ivr, "btPhoneMe"))->objectName(), QStringLiteral("tbKeyValue"));
}

} // namespace
