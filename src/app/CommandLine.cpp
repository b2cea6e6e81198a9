/*
 * Reads the command line twice, first under a short-lived console application and then under the
 * GUI one, with both parsers set up by Describe so that they know the same options. The first pass
 * ignores parse errors and answers help or version; the second ends the program on an error and
 * otherwise yields the recording's path.
 */
#include "app/CommandLine.h"

#include "account/InfoLinks.h"
#include "app/ClientApp.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <cstdio>
#include <cstdlib>

namespace zelk {
namespace {

void Describe(QCommandLineParser& parser) {
    QString description = QStringLiteral(
        "The operator's desktop program for a remotely operated underwater vehicle: the live\n"
        "camera, the vehicle's instruments, driving it from a panel or a joystick, snapshots\n"
        "and recordings. Connect from File > Connect..., or name a recording to replay it.");
    // The path comes from the application object, so one must exist before Describe is called.
    const QString help = HelpFilePath(QCoreApplication::applicationFilePath());
    if (!help.isEmpty())
        description += QStringLiteral("\n\nHelp pages: ") + help;
    parser.setApplicationDescription(description);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("recording"),
                                 QStringLiteral("A recording (AVI file) to replay."),
                                 QStringLiteral("[recording]"));
}

// Usage faults end the program with the status command-line tools give them.
constexpr int kUsageFault = 2;

} // namespace

bool RunConsoleStage(int& argc, char** argv) {
    bool windowSystem = false;
    {
        // Qt allows one application object at a time: the block destroys this one before the
        // caller can create the GUI application.
        QCoreApplication console(argc, argv);
        CClientApp::SetIdentity();
        QCommandLineParser parser;
        Describe(parser);
        // An unknown option here may be the window system's; it is judged
        // once the GUI application has taken those.
        parser.parse(console.arguments());
        // showVersion and showHelp end the process, so with both options given the version alone
        // is printed.
        if (parser.isSet(QStringLiteral("version")))
            parser.showVersion();
        if (parser.isSet(QStringLiteral("help")))
            parser.showHelp();
        windowSystem =
            WindowSystemNamed(console.arguments(), QProcessEnvironment::systemEnvironment());
    }
    if (!windowSystem)
        std::fputs("zelk-client: needs a graphical desktop, and none was found (neither DISPLAY "
                   "nor WAYLAND_DISPLAY is set)\n",
                   stderr);
    return windowSystem;
}

QString ProcessCommandLine(const QCoreApplication& app) {
    QCommandLineParser parser;
    Describe(parser);
    // Judged before process(), which would end the program with its own status on an unknown
    // option. So "--help-all a.avi b.avi" is refused with status 2, not answered.
    const ClientArguments given = ParseClientArguments(parser, app.arguments());
    if (!given.error.isEmpty()) {
        std::fprintf(stderr, "zelk-client: %s\n\n%s", qPrintable(given.error),
                     qPrintable(parser.helpText()));
        std::exit(kUsageFault);
    }
    parser.process(app); // --help, --help-all and --version, already understood
    return given.recording;
}

ClientArguments ParseClientArguments(QCommandLineParser& parser, const QStringList& arguments) {
    if (!parser.parse(arguments))
        return {{}, parser.errorText()};
    const QStringList recordings = parser.positionalArguments();
    if (recordings.size() > 1)
        return {{},
                QStringLiteral("Unexpected argument '%1': one recording at a time.")
                    .arg(recordings.at(1))};
    if (recordings.isEmpty())
        return {};
    // A relative name is resolved against the current directory: dive.avi given in /data becomes
    // /data/dive.avi, whether or not it exists.
    return {QFileInfo(recordings.constFirst()).absoluteFilePath(), {}};
}

bool WindowSystemNamed(const QStringList& arguments, const QProcessEnvironment& environment) {
    for (const char* variable : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        // A variable set to nothing counts as unset.
        if (!environment.value(QLatin1String(variable)).isEmpty())
            return true;
    }
    // The option's presence is enough; the value after it is not examined.
    for (const char* option : {"-platform", "--platform", "-display", "--display"}) {
        if (arguments.contains(QLatin1String(option)))
            return true;
    }
    return false;
}

} // namespace zelk
