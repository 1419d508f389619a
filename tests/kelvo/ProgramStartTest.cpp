// The configuration program's start: the version options, the version box, the main window's run and its end.
#include "KelvoTestSupport.h"
#include "kelvo/DialogMain.h"
#include "kelvo/KonfigStart.h"

#include <QApplication>
#include <QTest>

#include <vector>

using namespace kelvotest;
using signintest::child;
using signintest::later;

namespace {

// Calls pinTimeZoneAndLocale once during static initialization, before any test in this file runs;
// the bool only gives the call a place to happen.
const bool pinned = (pinTimeZoneAndLocale(), true);

// A command line: the program name, then the arguments.
struct CommandLine {
    // Prepends the program name as argv[0], then points argv into each stored string and ends it
    // with a null, so argv[argc] is null. words must not grow after this, or the pointers in argv
    // dangle.
    explicit CommandLine(std::vector<std::string> arguments)
        : words(std::move(arguments))
    {
        words.insert(words.begin(), "KelvoKonfig");
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
    }
    // Counts the program name too, so {"-v"} gives 2.
    int argc() const { return int(words.size()); }

    std::vector<std::string> words;
    std::vector<char*> argv;
};

// The CommandLine outlives the call, which keeps argv valid for the whole run. Returns the
// program's exit code once its run has ended.
int run(std::vector<std::string> arguments)
{
    CommandLine line(std::move(arguments));
    return runKelvoKonfig(line.argc(), line.argv.data());
}

// Returns the first visible DialogMain among the top-level widgets. A hidden or destroyed window
// counts as none, which is what the end-of-run checks rely on.
DialogMain* mainWindow()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* main = qobject_cast<DialogMain*>(window); main && main->isVisible())
            return main;
    }
    return nullptr;
}

class ProgramStart : public signintest::GuiTest {};

TEST_F(ProgramStart, OnlyASingleExactVersionOptionAsksForTheVersion)
{
    struct Case {
        std::vector<std::string> arguments;
        bool version;
    };
    // Only the four spellings, given as the sole argument, count. A different case, another prefix
    // or suffix, an extra argument before or after, no argument or an empty one all give false.
    const Case cases[] = {
        {{"version"}, true},  {{"-v"}, true},        {{"-version"}, true},       {{"--version"}, true},
        {{}, false},          {{"Version"}, false},  {{"-V"}, false},            {{"/v"}, false},
        {{"--versions"}, false}, {{"version", "x"}, false}, {{"x", "--version"}, false}, {{""}, false},
    };
    for (const Case& c : cases) {
        CommandLine line(c.arguments);
        // The streamed label names the failing row by its first argument, or "(none)" for the
        // empty list.
        EXPECT_EQ(isVersionRequest(line.argc(), line.argv.data()), c.version)
            << (c.arguments.empty() ? std::string("(none)") : c.arguments.front());
    }
}

TEST_F(ProgramStart, VersionOptionShowsTheBoxAndEndsWithZeroWithoutAMainWindow)
{
    // The script answers the modal box while it is open. It first checks that no main window is up
    // yet, then presses Ok so that the run can return.
    ModalScript script({shoot("kelvo_VersionBox", [](QWidget* box) {
        EXPECT_EQ(mainWindow(), nullptr);
        press(QMessageBox::Ok)(box);
    })});
    EXPECT_EQ(run({"--version"}), 0);
    // Exactly one modal box appears.
    ASSERT_EQ(script.seen().size(), 1u);
    EXPECT_EQ(script.seen()[0].title, QStringLiteral("Versionsinformation"));
    EXPECT_EQ(script.seen()[0].icon, QMessageBox::Information);
    const QString text = script.seen()[0].text;
    EXPECT_TRUE(text.startsWith(QStringLiteral(
        "Kelvo_Konfigurationsprogram er et hjælpeprogram til Kelvo sikker e-mail.\n\n"
        "Versionsnummer: Kelvo_Konfigurationsprogram-linux32-1.3.1.\n\n")))
        << text.toStdString();
    // The text ends without a trailing newline.
    EXPECT_FALSE(text.endsWith(QLatin1Char('\n')));
}

TEST_F(ProgramStart, OtherArgumentsOpenTheMainWindowWhichEndsTheRunWithZero)
{
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
        std::function<void(DialogMain*)> end;
    };
    const Case cases[] = {
        {"quit button", {"Version"}, [](DialogMain* w) { signintest::click(child<QPushButton>(w, "pbQuit")); }},
        {"title bar", {"version", "x"}, [](DialogMain* w) { w->close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        bool shown = false;
        // later runs the lambda once the program's loop is running. The lambda checks the window
        // and then ends it in the case's own way, after which run must return 0.
        later([&] {
            DialogMain* window = mainWindow();
            ASSERT_NE(window, nullptr);
            shown = true;
            EXPECT_EQ(window->windowTitle(), QStringLiteral("Kelvo Konfigurationsprogram"));
            EXPECT_EQ(window->size(), QSize(501, 266));
            // Equal minimum and maximum sizes fix the window at 501 by 266.
            EXPECT_EQ(window->minimumSize(), window->maximumSize());
            // Masks the type bits to confirm a plain top-level window, not a dialog or tool
            // window.
            EXPECT_EQ(window->windowFlags() & Qt::WindowType_Mask, Qt::Window);
            signintest::screenshot(window, "kelvo_DialogMain");
            c.end(window);
        });
        EXPECT_EQ(run(c.arguments), 0);
        // Guards against run returning before the lambda ran, in which case none of the checks
        // inside would have happened.
        EXPECT_TRUE(shown);
        EXPECT_EQ(mainWindow(), nullptr) << "destroyed before the run returns";
    }
}

} // namespace
