#pragma once

#include <QString>
#include <QStringList>

class QProcessEnvironment;

namespace zelk {

// The window system the program asks Qt for. The live picture reaches the
// screen as X images in memory shared with the X server (MIT-SHM), and the
// tool windows are put back where they were by their X positions; a Wayland
// compositor takes neither, so on a Wayland desktop the program runs on the
// desktop's X server (XWayland) by choice. A platform the user chose
// (QT_QPA_PLATFORM, or -platform among the arguments) is taken as given.
//
// The platform to set for this start: "xcb" where an X display is named (in
// DISPLAY or by -display) and the user chose none; empty otherwise, which
// leaves the choice to Qt (a Wayland-only desktop, or none at all).
QString ChosenPlatform(const QStringList& arguments, const QProcessEnvironment& environment);

// Sets QT_QPA_PLATFORM to the chosen platform for the application about to
// be made; true when it set it.
bool ChooseWindowSystem(int argc, char** argv);
// Takes the choice back once the application is made, so that the programs
// it starts (a browser for the help pages) see the desktop's own.
void ForgetWindowSystemChoice();

} // namespace zelk
