#pragma once

#include <QStringList>

class QCommandLineParser;
class QCoreApplication;
class QProcessEnvironment;

namespace zelk {

// The start before any window: answers --help and --version on the console
// and ends the process, with a console application of its own for the time
// being, so that an answer needs no window system and prints nothing else.
// Otherwise returns whether the windows may follow: when no window system is
// named (see WindowSystemNamed), it says so in one line on the standard
// error and returns false. Options it does not know may be the window
// system's (-platform, -style ...): ProcessCommandLine judges them.
bool RunConsoleStage(int& argc, char** argv);

// Refuses unknown options and arguments once the GUI application has taken
// its own: it tells the fault and the usage on the standard error and ends
// the process with status 2. Answers --help-all, which lists those options.
// The help names the help pages' index, found beside the program's real
// file, so that it also tells where a link to the program leads. Returns the
// recording to replay (an absolute path), or an empty string.
QString ProcessCommandLine(const QCoreApplication& app);

// What the arguments after the GUI application's ask for: at most one
// recording to replay, as a file manager or the desktop's menu gives it.
struct ClientArguments {
    QString recording; // an absolute path, or empty
    QString error;     // why the arguments were refused; empty when understood
};
// parser has been described by this program (the help and version options,
// the recording); it is left parsed.
ClientArguments ParseClientArguments(QCommandLineParser& parser, const QStringList& arguments);

// Whether the program has a window system to show its windows on: one chosen
// explicitly (QT_QPA_PLATFORM, or -platform among the arguments, as tests
// choose the offscreen one) is taken at its word; otherwise an X or a Wayland
// display must be named, in the environment or by -display.
bool WindowSystemNamed(const QStringList& arguments, const QProcessEnvironment& environment);

} // namespace zelk
