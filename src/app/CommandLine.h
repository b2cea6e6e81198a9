#pragma once

#include <QStringList>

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

// Refuses unknown options on the console, ending the process, once the GUI
// application has taken its own; answers --help-all, which lists those. The
// help names the help pages' index, found beside the program's real file, so
// that it also tells where a link to the program leads.
void ProcessCommandLine(const QCoreApplication& app);

// Whether the program has a window system to show its windows on: one chosen
// explicitly (QT_QPA_PLATFORM, or -platform among the arguments, as tests
// choose the offscreen one) is taken at its word; otherwise an X or a Wayland
// display must be named, in the environment or by -display.
bool WindowSystemNamed(const QStringList& arguments, const QProcessEnvironment& environment);

} // namespace zelk
