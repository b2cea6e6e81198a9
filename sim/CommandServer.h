#pragma once

#include "Listener.h"
#include "link/Connection.h"
#include "link/ControlRecord.h"
#include "platform/Socket.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>

namespace zelk::sim {

class FaultSchedule;

struct CommandServerOptions {
    Ipv4 bindAddress = kLoopbackIpv4;
    std::uint16_t port = 55555;   // 0 picks a free port; see CommandServer::Port()
    QByteArray greeting = "ZELK"; // the device kind it accepts: "ZELK" or "HELM"
    QString password;
    std::optional<ConnectionId> fixedId; // otherwise random for every login

    // Faults for tests.
    bool refuseGreeting = false;
    bool refusePassword = false;
    std::optional<int> answer;             // the result of every command instead of the real one
    std::optional<std::size_t> closeAfter; // close once this many bytes came in
    bool neverAnswer = false;              // take commands but never answer them
    FaultSchedule* faults = nullptr;       // one-shot faults on the answers

    bool trace = false; // print what arrives (never the passwords)

    // Called on a connection's thread with every Control record accepted.
    std::function<void(const ControlRecord&)> onControl;
};

// The command port of the vehicle's server: greeting, login and the
// commands of the command channel, one thread per connection (see Listener).
class CommandServer {
public:
    using Options = CommandServerOptions;

    explicit CommandServer(Options options);
    ~CommandServer();

    CommandServer(const CommandServer&) = delete;
    CommandServer& operator=(const CommandServer&) = delete;

    // Binds and listens, then serves in the background; a running server is
    // stopped first. False, with the reason in error, when the port cannot be had.
    bool Start(QString& error);
    void Stop();

    std::uint16_t Port() const { return port_; }
    QString Password() const;
    std::optional<ControlRecord> LatestControl() const;

private:
    class Session; // the exchange on one connection

    void Trace(const QString& line) const;

    const Options options_;
    Listener listener_;
    std::uint16_t port_ = 0;

    mutable std::mutex stateLock_; // guards the two fields below
    QString password_;
    std::optional<ControlRecord> latestControl_;
};

} // namespace zelk::sim
