#pragma once

class QCoreApplication;

namespace zelk {

// Answers --help and --version (and refuses unknown options) on the console,
// ending the process; returns when the program is to start as usual. The
// help names the help pages' index, found beside the program's real file,
// so that it also tells where a link to the program leads.
void ProcessCommandLine(const QCoreApplication& app);

} // namespace zelk
