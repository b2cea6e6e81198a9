#pragma once

#include "DatagramListener.h"
#include "platform/Socket.h"

#include <QByteArray>
#include <QString>

namespace zelk::sim {

struct DiscoveryServerOptions {
    // Bound to loopback it hears only this computer; bind 0.0.0.0 to hear
    // broadcasts too.
    Ipv4 bindAddress = kLoopbackIpv4;
    std::uint16_t port = 55554;      // 0 picks a free port; see DiscoveryServer::Port()
    std::uint16_t replyPort = 55553; // the client's port the answer goes to
    QByteArray machineId = "001122334455";
    bool trace = false;
};

// Answers find requests: a 12-byte datagram carrying this machine's ID gets
// "ZELK" back, from this host to the reply port of the sender's address.
// Anything else is ignored. One thread hears them all (see DatagramListener).
class DiscoveryServer {
public:
    using Options = DiscoveryServerOptions;

    explicit DiscoveryServer(Options options) : options_(std::move(options)) {}
    ~DiscoveryServer();

    DiscoveryServer(const DiscoveryServer&) = delete;
    DiscoveryServer& operator=(const DiscoveryServer&) = delete;

    // Binds the port and answers in the background; a running server is
    // stopped first. False, with the reason in error, when the port cannot be had.
    bool Start(QString& error);
    void Stop();

    std::uint16_t Port() const { return listener_.Port(); }

private:
    void Answer(const DatagramListener::Datagram& request) const;
    void Trace(const QString& line) const;

    const Options options_;
    DatagramListener listener_;
};

} // namespace zelk::sim
