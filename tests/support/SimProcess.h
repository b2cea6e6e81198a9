#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>
#include <csignal>
#include <cstdint>

namespace zelk::test {

// Runs the zelk-sim binary ($ZELK_SIM) for one test: starts it, waits (with a
// bound) for its ready line and kills it when it goes out of scope.
class SimProcess {
public:
    SimProcess() = default;
    ~SimProcess();

    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Starts zelk-sim with arguments, through launcher when one is given
    // (for example {"unshare", "--net", "--"}); true once it is ready.
    bool Start(const QStringList& arguments, const QStringList& launcher = {},
               std::chrono::milliseconds readyWithin = std::chrono::seconds(10));

    // The port a server printed in its "<server> <protocol> <address>:<port>"
    // line; 0 when there was none.
    std::uint16_t Port(const QString& server) const;

    // Waits for a line of output that contains text; true when it came.
    bool WaitForOutput(const QString& text,
                       std::chrono::milliseconds within = std::chrono::seconds(10));
    // Everything printed so far.
    QString Output();

    // Sends the signal (SIGTERM unless told) and waits for the end; the exit
    // code, or -1 when it did not end in time or crashed.
    int Stop(int signal = SIGTERM, std::chrono::milliseconds within = std::chrono::seconds(10));

    qint64 Pid() const { return process_.processId(); }

private:
    void ReadAvailable();

    QProcess process_;
    QString output_;
};

} // namespace zelk::test
