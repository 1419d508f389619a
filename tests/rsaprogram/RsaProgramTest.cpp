// KelvoPerformRsa in-process: the three arguments' refusals and their answers, the boxes of every other
// command line, and the answer format.
#include "KelvoTestSupport.h"
#include "ProgramRun.h"

#include "config/fileconfiguration.h"
#include "cpp_modules/ByteArray.h"
#include "protocol/ValidateUserName.h"

#include <QAbstractButton>
#include <QMessageBox>

#include <string>
#include <vector>

using namespace kelvotest;
using namespace rsaprogramtest;

namespace {

// This is a valid certificate identifier of 64 upper-case digits, used wherever a case tests
// another argument.
const std::string certId(64, 'A');

// A box as the user met it: its buttons besides what ModalScript records.
struct BoxButtons {
    // These are the standard buttons of each button on the box, in the order
    // QMessageBox::buttons() gives them.
    QList<QMessageBox::StandardButton> buttons;
};

// This builds a script answer that records the box's buttons, checks that the box is modal and has
// no parent, and then presses the given button.
ModalScript::Answer recordAndPress(BoxButtons* record, QMessageBox::StandardButton button, const char* shot = nullptr)
{
    ModalScript::Answer answer = [record, button](QWidget* window) {
        // A window that is not a QMessageBox fails the assertion and returns before anything is
        // pressed.
        auto* box = qobject_cast<QMessageBox*>(window);
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* b : box->buttons())
            record->buttons << box->standardButton(b);
        EXPECT_EQ(box->parentWidget(), nullptr);
        EXPECT_TRUE(box->isModal());
        press(button)(window);
    };
    // With a shot name, the answer is wrapped by shoot under that name, and without one it is used
    // as it is.
    return shot ? shoot(shot, answer) : answer;
}

class RsaProgram : public signintest::GuiTest {};

// Each bad command line must end with -1 and an answer of FF, "Error: " and the refusal text. When
// several arguments are wrong, only the first in argument order is reported.
TEST_F(RsaProgram, RefusedArgumentsAnswerWithTheirTextInArgumentOrder)
{
    const std::string tegn = "Tegnet med unicode ";
    struct Case {
        std::string user, cert, data;
        // This field holds only the text, because the loop adds the "FFError: " prefix.
        std::string answer; // after "FFError: "
    };
    const std::string notMultipleOf4 = "Brugernavn skal være på hexadecimal to-byte unicode format. Specielt skal det være "
                                       "et multiplum af 4 karakterer langt.";
    const std::string userNotHex = "Der forekommer ikke-hex karakterer i en hexadecimal repræsentation af brugernavnet.";
    const std::string not64 = "Identiteten af certifikatet består ikke af 64 hexadecimale karakterer.";
    const std::string certNotHex = "Certifikat identiteten indeholder tegn, der ikke er hexadecimale.";
    const std::string oddData = "Data til at blive RSA dekrypteret skal være et lige antal hexadecimale karakterer.";
    const std::string dataNotHex = "Data til RSA dekryptering eller signering indeholder tegn, der ikke er hexa-decimale.";
    // In the units 8000 and FFFF the refused unit's decimal value appears in the text as 32768 and
    // 65535. The unit 00E6 instead reports ASCII code 230 with its character.
    const Case cases[] = {
        {"0041004", certId, "00", notMultipleOf4},
        {"00G1", certId, "00", userNotHex},
        {"004 ", certId, "00", userNotHex},             // a blank is not a digit
        {"-041", certId, "00", userNotHex},
        {"0041003C", certId, "00", "Tegnet '<' er ikke tilladt i brugernavnet."},
        {"0041800000410042", certId, "00", tegn + "32768 er ikke tilladt i brugernavnet."},
        {"FFFF", certId, "00", tegn + "65535 er ikke tilladt i brugernavnet."},
        {"00E6", certId, "00", "Tegnet med ASCII-kode 230 (æ) er ikke tilladt i brugernavnet."},
        {"0041", std::string(63, 'a'), "00", not64},
        {"0041", std::string(65, 'a'), "00", not64},
        {"0041", std::string(63, 'a') + "g", "00", certNotHex},
        {"0041", std::string(31, 'a') + "  " + std::string(31, 'a'), "00", certNotHex},
        {"0041", certId, "abc", oddData},
        {"0041", certId, "zzz", oddData},               // the count is checked before the digits
        {"0041", certId, "0g", dataNotHex},
        {"0041", certId, "00 1", dataNotHex},
        {"0041", certId, "0x01", dataNotHex},
        // The first refusal ends the run: user before certificate before data.
        {"004", "x", "y", notMultipleOf4},
        {"0041", "x", "y", not64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user + " " + c.cert + " " + c.data);
        // With no answers scripted, no window is expected during the run.
        ModalScript noWindows({});
        const ProgramRun r = run({c.user, c.cert, c.data});
        EXPECT_EQ(r.exitCode, -1);
        // The answer is compared whole, so anything written after the refusal text, including a
        // line end, fails the case.
        EXPECT_EQ(r.output, QStringLiteral("FFError: ") + QString::fromStdString(c.answer));
    }
}

// The fake-GUI "auto" setting makes the runner refuse before any window or request. Its text
// therefore proves that the arguments got past decoding.
TEST_F(RsaProgram, AcceptedArgumentsReachTheRunner)
{
    // In fake-GUI mode the runner refuses at once, without a window or a request: its text in the answer
    // shows that every argument passed.
    FileConfiguration().setFakeGuiConfiguration(QStringLiteral("auto"));
    // The cases are empty user and data, lower-case digits, and typographic quote units, with
    // identifier digits mixing both cases.
    const std::vector<std::vector<std::string>> accepted = {
        {"", certId, ""},                                             // the empty user name and empty data
        {"0061006E006E0061", std::string(64, 'f'), "00010203ff"},    // lower-case digits
        {"20192019201D", "0123456789abcdefABCDEF0123456789abcdefABCDEF0123456789abcdef0123", "AB"},
    };
    for (const auto& arguments : accepted) {
        SCOPED_TRACE(arguments[0]);
        ModalScript noWindows({});
        const ProgramRun r = run(arguments);
        // The runner's refusal also ends with -1, so only the text tells it apart from an argument
        // refusal.
        EXPECT_EQ(r.exitCode, -1);
        EXPECT_TRUE(r.output.startsWith(QStringLiteral("FFError: ProtocolRunner::performRsa: no user interface")))
            << r.output.toStdString();
    }
    // The setting is cleared again so that later tests do not run in fake-GUI mode.
    FileConfiguration().setFakeGuiConfiguration(QString());
}

TEST_F(RsaProgram, AnswersCarryTheirMarkerFirst)
{
    const unsigned char bytes[] = {0x01, 0xAB};
    // Empty data gives only the success marker 00, with no digits after it.
    EXPECT_EQ(successAnswer(ByteArray_constSlice(bytes, 2)), QStringLiteral("0001AB"));
    EXPECT_EQ(successAnswer(ByteArray_constSlice()), QStringLiteral("00"));
    // A number in a failure text does not make it a success: only the first two characters count.
    EXPECT_EQ(failureAnswer(QStringLiteral("SRV002 00")), QStringLiteral("FFError: SRV002 00"));
}

// Each of the five spellings shows one information box with only Ok. The run ends with 0 and
// writes nothing to standard output.
TEST_F(RsaProgram, HelpOptionsShowTheUsageBoxAndEndWithZero)
{
    for (const char* option : {"?", "help", "-h", "-help", "--help"}) {
        SCOPED_TRACE(option);
        BoxButtons buttons;
        ModalScript script({recordAndPress(&buttons, QMessageBox::Ok, "rsaprogram_UsageBox")});
        const ProgramRun r = run({option});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.output, QString());
        ASSERT_EQ(script.seen().size(), 1u);
        EXPECT_EQ(script.seen()[0].title, QStringLiteral("Anvendelse af Program"));
        EXPECT_EQ(script.seen()[0].icon, QMessageBox::Information);
        const QString text = script.seen()[0].text;
        EXPECT_TRUE(text.startsWith(QStringLiteral("KelvoPerformRsa,"))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral("\nDette program bør ikke kaldes direkte.\n"))) << text.toStdString();
        // The usage text has exactly two line feeds, one of them the trailing one checked above.
        EXPECT_EQ(text.count(QLatin1Char('\n')), 2);
        EXPECT_EQ(buttons.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
    }
}

// The version box text starts with a fixed sentence and a version prefix and has no trailing line
// feed.
TEST_F(RsaProgram, VersionOptionsShowTheVersionBoxAndEndWithZero)
{
    for (const char* option : {"version", "-v", "-version", "--version"}) {
        SCOPED_TRACE(option);
        BoxButtons buttons;
        ModalScript script({recordAndPress(&buttons, QMessageBox::Ok, "rsaprogram_VersionBox")});
        const ProgramRun r = run({option});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.output, QString());
        ASSERT_EQ(script.seen().size(), 1u);
        EXPECT_EQ(script.seen()[0].title, QStringLiteral("Versionsinformation"));
        EXPECT_EQ(script.seen()[0].icon, QMessageBox::Information);
        const QString text = script.seen()[0].text;
        EXPECT_TRUE(text.startsWith(QStringLiteral("KelvoPerformRsa er et hjælpeprogram til Kelvo sikker e-mail.\n\n"
                                                   "Versionsnummer: pkcs11-linux32-")))
            << text.toStdString();
        EXPECT_FALSE(text.endsWith(QLatin1Char('\n')));
        EXPECT_EQ(buttons.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
    }
}

TEST_F(RsaProgram, AnyOtherCommandLineShowsTheWrongUseBoxWithOnlyCancel)
{
    // These cover no argument, two arguments, options in other letter cases, an empty argument, an
    // option with an extra word, and four arguments.
    const std::vector<std::vector<std::string>> commandLines = {
        {}, {"a", "b"}, {"-V"}, {"--Help"}, {"Version"}, {""}, {"--version", "x"}, {"0041", certId, "00", "x"},
    };
    for (const auto& arguments : commandLines) {
        // The argument count labels each case, since some lines share no other printable form.
        SCOPED_TRACE(arguments.size());
        BoxButtons buttons;
        ModalScript script({recordAndPress(&buttons, QMessageBox::Cancel, "rsaprogram_WrongUseBox")});
        const ProgramRun r = run(arguments);
        // A wrong command line shows a critical box with only Cancel, ends with -1, and writes no
        // answer at all.
        EXPECT_EQ(r.exitCode, -1);
        EXPECT_EQ(r.output, QString()) << "nothing on standard output";
        ASSERT_EQ(script.seen().size(), 1u);
        EXPECT_EQ(script.seen()[0].title, QStringLiteral("Forkert brug af Program"));
        EXPECT_EQ(script.seen()[0].icon, QMessageBox::Critical);
        EXPECT_TRUE(script.seen()[0].text.startsWith(QStringLiteral("KelvoPerformRsa,")));
        EXPECT_EQ(buttons.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Cancel});
    }
}

} // namespace
