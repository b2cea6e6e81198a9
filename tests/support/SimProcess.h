#pragma once

#include "link/Endpoints.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <sys/types.h>

namespace zelk::test {

// Runs the zelk-sim binary ($ZELK_SIM) for one test: starts it, waits (with a
// bound) for its ready line and kills it when it goes out of scope.
//
// It starts the child with plain fork and exec rather than QProcess: Qt
// creates processes with a clone call that ThreadSanitizer does not see,
// which leaves it reporting races that are not there.
class SimProcess {
public:
    SimProcess() = default;
    ~SimProcess();

    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Starts zelk-sim with arguments (the video, sensors and wake servers get
    // free ports and a private local socket unless the arguments place them), through launcher when
    // one is given (for example {"unshare", "--net", "--"}); true once it is ready.
    bool Start(const QStringList& arguments, const QStringList& launcher = {},
               std::chrono::milliseconds readyWithin = std::chrono::seconds(10));
    // Starts it without waiting for anything.
    bool Launch(const QStringList& arguments, const QStringList& launcher = {});
    // Runs the zelk-sim at path from now on instead of $ZELK_SIM (a copy that
    // another user may run).
    void SetProgram(const QString& path) { program_ = path; }
    // Starts any program: command is its name or path, then its arguments.
    bool LaunchCommand(const QStringList& command);

    // The port a server printed in its "<server> <protocol> <address>:<port>"
    // line; 0 when there was none.
    std::uint16_t Port(const QString& server) const;
    // The command, video and sensors ports and the local socket it serves.
    Endpoints Ports() const;

    // Waits for output that contains text; true when it came.
    bool WaitForOutput(const QString& text,
                       std::chrono::milliseconds within = std::chrono::seconds(10));
    // Everything printed so far.
    QString Output();
    // Writes one line to the program's standard input; false when it has
    // gone.
    bool SendLine(const QString& line);

    // Waits for the end; the exit code, or -1 when it did not end in time
    // or was killed by a signal.
    int WaitForExit(std::chrono::milliseconds within = std::chrono::seconds(10));
    // Sends the signal, then waits as WaitForExit does.
    int Stop(int signal = SIGTERM, std::chrono::milliseconds within = std::chrono::seconds(10));

    // Stops it with SIGSTOP and waits until every one of its threads has
    // stopped: the signal reaches them one after another, and until the last
    // has stopped the others still answer. False when that took longer than
    // within, or it ended instead.
    bool Freeze(std::chrono::milliseconds within = std::chrono::seconds(10));
    // Lets it run again after Freeze.
    bool Thaw();

    pid_t Pid() const { return pid_; }

private:
    // Reads what the child printed, waiting up to within for the first bytes.
    void ReadOutput(std::chrono::milliseconds within);

    pid_t pid_ = -1;
    int output_fd_ = -1;
    int input_fd_ = -1;   // a socket, so that a write to a child gone raises no SIGPIPE
    int exitStatus_ = -1; // waitpid status once reaped
    QByteArray output_;
    QString localSocketName_;
    QString program_;
};

// Runs a program (name or path, then arguments) to its end, as SimProcess
// runs zelk-sim; its exit code, or -1 when it could not run or did not end
// within the bound.
int RunProgram(const QStringList& command,
               std::chrono::milliseconds within = std::chrono::seconds(10));

} // namespace zelk::test
