#pragma once

#include "link/Connection.h"
#include "link/ControlRecord.h"
#include "platform/CancelToken.h"
#include "platform/Socket.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace zelk::sim {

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

    bool trace = false; // print what arrives (never the passwords)

    // Called on a connection's thread with every Control record accepted.
    std::function<void(const ControlRecord&)> onControl;
};

// The command port of the vehicle's server: greeting, login and the
// commands of the command channel. Every connection is served on a thread of
// its own; Stop() ends them all.
class CommandServer {
public:
    using Options = CommandServerOptions;

    explicit CommandServer(Options options);
    ~CommandServer();

    CommandServer(const CommandServer&) = delete;
    CommandServer& operator=(const CommandServer&) = delete;

    // Binds and listens, then serves in the background. False, with the
    // reason in error, when the port cannot be had.
    bool Start(QString& error);
    void Stop();

    std::uint16_t Port() const { return port_; }
    QString Password() const;
    std::optional<ControlRecord> LatestControl() const;

private:
    struct Session {
        std::shared_ptr<Socket> socket;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void AcceptLoop();
    void ReapEndedSessions();
    void Serve(Socket& socket);
    void Trace(const QString& line) const;

    const Options options_;
    Socket listener_;
    std::uint16_t port_ = 0;
    std::unique_ptr<CancelToken> stop_;
    std::thread acceptThread_;
    std::list<Session> sessions_; // only the accept thread touches it until Stop() joins it

    mutable std::mutex stateLock_; // guards the two fields below
    QString password_;
    std::optional<ControlRecord> latestControl_;
};

} // namespace zelk::sim
