/*
 * Checks what the client makes of its command line, at two levels. Some tests start the built
 * program through RunClient and compare its output and exit status, with the environment altered
 * by env where the window system matters. The others call ParseClientArguments and
 * WindowSystemNamed directly with tables of cases, so they need no second process. ConsoleAnswer
 * takes its cases from the table instantiated below it.
 */
#include "app/CommandLine.h"
#include "support/QtPrint.h"
#include "support/SimProcess.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zelk {
namespace {

using test::SimProcess;

// Runs the command to its end and returns what it printed; the output is read only after the exit,
// so that it is complete. When the launch fails the result is empty and exitCode is left as it
// was, which is why callers set it to -1 first: their check of the status then fails too.
QString RunClient(const QStringList& command, int* exitCode) {
    SimProcess program;
    if (!program.LaunchCommand(command))
        return {};
    *exitCode = program.WaitForExit();
    return program.Output();
}

TEST(CommandLine, VersionIsTheProjects) {
    int exitCode = -1;
    EXPECT_EQ(RunClient({ZELK_CLIENT_FILE, "--version"}, &exitCode), "ZELK Client 1.1\n");
    EXPECT_EQ(exitCode, 0);
}

// Installed, the program is started through a link in bin/ while its help
// pages lie beside the real file: the help names that file's folder, not the
// link's.
TEST(CommandLine, HelpFindsThePagesThroughALink) {
    // The link lies alone in a fresh folder, so a help path worked out from the link's own place
    // would differ from the expected one.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString link = elsewhere.filePath("zelk-client");
    ASSERT_TRUE(QFile::link(ZELK_CLIENT_FILE, link));

    int exitCode = -1;
    const QString help = RunClient({link, "--help"}, &exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(help.contains("--version")) << qPrintable(help);
    // canonicalPath resolves links in the build's own path as well, so the expected folder is the
    // real one even if the build tree is reached through a link.
    const QString index =
        QFileInfo(ZELK_CLIENT_FILE).canonicalPath() + QStringLiteral("/Client Help/index.html");
    EXPECT_TRUE(help.contains("Help pages: " + index + "\n")) << qPrintable(help);
    EXPECT_TRUE(QFileInfo(index).isFile());
}

// Where the window system stands when the program starts.
const QStringList kNoDisplay{"-u", "DISPLAY",         "-u", "WAYLAND_DISPLAY",
                             "-u", "QT_QPA_PLATFORM", "-u", "XDG_RUNTIME_DIR"};
// As the tests run, and as a root shell or a container has it: no runtime folder.
const QStringList kOffscreenWithoutRuntimeFolder{
    "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "XDG_RUNTIME_DIR", "QT_QPA_PLATFORM=offscreen"};

// One run of the program: how its environment is changed, what it is given, and what it must print
// and return.
struct ConsoleCase {
    const char* name;
    QStringList environment; // for env(1)
    QStringList arguments;
    QString output; // both streams, whole, or their start when partly
    bool partly;
    int exitCode;
};

class ConsoleAnswer : public testing::TestWithParam<ConsoleCase> {};

// A command-line answer needs no window system and prints nothing else; with
// no window system to show its windows, the program says so in one line and
// ends with a status of its own, never an abort.
TEST_P(ConsoleAnswer, NeedsNoWindowSystem) {
    const ConsoleCase& c = GetParam();
    int exitCode = -1;
    // env drops the variables after -u and sets the NAME=value ones, then starts the shell. The
    // shell gets the program as $0 and the arguments as $@, quoted so that one with spaces stays
    // whole, and joins stderr to stdout. Through exec the program takes the shell's place, so the
    // exit status is its own.
    const QString output = RunClient(
        QStringList{"env"} + c.environment +
            QStringList{"sh", "-c", "exec \"$0\" \"$@\" 2>&1", ZELK_CLIENT_FILE} + c.arguments,
        &exitCode);
    EXPECT_EQ(exitCode, c.exitCode) << qPrintable(output);
    if (c.partly)
        EXPECT_TRUE(output.startsWith(c.output)) << qPrintable(output);
    else
        EXPECT_EQ(output, c.output);
}

const QString kNeedsADesktop =
    "zelk-client: needs a graphical desktop, and none was found (neither DISPLAY nor "
    "WAYLAND_DISPLAY is set)\n";

// Status 0 is an answer given, 1 a start without a desktop and 2 a command line that was refused.
// The closing lambda names each test after its case, so the names must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, ConsoleAnswer,
    testing::Values(
        ConsoleCase{
            "VersionWithoutADisplay", kNoDisplay, {"--version"}, "ZELK Client 1.1\n", false, 0},
        ConsoleCase{"HelpWithoutADisplay", kNoDisplay, {"--help"}, "Usage: ", true, 0},
        ConsoleCase{"VersionWithoutARuntimeFolder",
                    kOffscreenWithoutRuntimeFolder,
                    {"--version"},
                    "ZELK Client 1.1\n",
                    false,
                    0},
        ConsoleCase{"HelpWithoutARuntimeFolder",
                    kOffscreenWithoutRuntimeFolder,
                    {"--help"},
                    "Usage: ",
                    true,
                    0},
        ConsoleCase{"StartWithoutADisplay", kNoDisplay, {}, kNeedsADesktop, false, 1},
        // Told, with the usage, rather than ignored.
        ConsoleCase{"UnknownOption",
                    {"QT_QPA_PLATFORM=offscreen"},
                    {"--record"},
                    "zelk-client: Unknown option 'record'.\n\nUsage: ",
                    true,
                    2},
        ConsoleCase{"TwoRecordings",
                    {"QT_QPA_PLATFORM=offscreen"},
                    {"a.avi", "b.avi"},
                    "zelk-client: Unexpected argument 'b.avi': one recording at a time.\n\nUsage: ",
                    true,
                    2}),
    [](const auto& info) { return info.param.name; });

// A relative name is joined to the current folder, an absolute one stays as it is, and no name
// gives an empty recording without an error. After "--" a leading dash belongs to the name:
// "-odd.avi" is a file, while "-x" alone is an unknown option. An error leaves the recording
// empty, even when the first of two names was good.
TEST(CommandLine, ARecordingIsTakenAsAnAbsolutePath) {
    struct Case {
        QStringList arguments;
        QString recording;
        QString error;
    };
    const QString here = QDir::currentPath();
    const Case cases[] = {
        {{"zelk-client"}, {}, {}},
        {{"zelk-client", "dive.avi"}, here + "/dive.avi", {}},
        {{"zelk-client", "/media/dives/a b.avi"}, "/media/dives/a b.avi", {}},
        {{"zelk-client", "--", "-odd.avi"}, here + "/-odd.avi", {}},
        {{"zelk-client", "-x"}, {}, "Unknown option 'x'."},
        {{"zelk-client", "a.avi", "b.avi"},
         {},
         "Unexpected argument 'b.avi': one recording at a time."},
    };
    for (const Case& c : cases) {
        // A new parser for each case, so that nothing parsed or declared for one carries over to
        // the next.
        QCommandLineParser parser;
        parser.addPositionalArgument("recording", "");
        const ClientArguments given = ParseClientArguments(parser, c.arguments);
        EXPECT_EQ(given.recording, c.recording) << qPrintable(c.arguments.join(' '));
        EXPECT_EQ(given.error, c.error) << qPrintable(c.arguments.join(' '));
    }
}

// A variable must have a value to count, so "DISPLAY=" names nothing, and a runtime folder alone
// is not enough.
TEST(CommandLine, AWindowSystemIsNamedByTheEnvironmentOrTheArguments) {
    struct Case {
        const char* what;
        QStringList arguments;
        QStringList environment; // NAME=value
        bool named;
    };
    const Case cases[] = {
        {"nothing", {"zelk-client"}, {}, false},
        {"an empty DISPLAY", {"zelk-client"}, {"DISPLAY="}, false},
        {"only a runtime folder", {"zelk-client"}, {"XDG_RUNTIME_DIR=/run/user/0"}, false},
        {"an X display", {"zelk-client"}, {"DISPLAY=:0"}, true},
        {"a Wayland display", {"zelk-client"}, {"WAYLAND_DISPLAY=wayland-0"}, true},
        {"a platform chosen outright", {"zelk-client"}, {"QT_QPA_PLATFORM=offscreen"}, true},
        {"a platform among the arguments", {"zelk-client", "-platform", "offscreen"}, {}, true},
        {"a display among the arguments", {"zelk-client", "-display", ":1"}, {}, true},
    };
    for (const Case& c : cases) {
        // Built from nothing rather than from the system's environment, so the results do not
        // depend on the desktop the tests run on.
        QProcessEnvironment environment;
        // Split at the first equals sign only: the name is before it and the rest is the value.
        // "DISPLAY=" thus becomes a variable that is present but empty, unlike the case with no
        // settings.
        for (const QString& setting : c.environment)
            environment.insert(setting.section('=', 0, 0), setting.section('=', 1));
        EXPECT_EQ(WindowSystemNamed(c.arguments, environment), c.named) << c.what;
    }
}

} // namespace
} // namespace zelk
