#pragma once

#include "platform/CancelToken.h"
#include "platform/Socket.h"

#include <QString>
#include <memory>
#include <thread>

namespace zelk::sim {

// Hears Wake-on-LAN packets (six 0xFF bytes, then a machine's address
// sixteen times) and prints the address each was for: "wake: woken for
// 0a1b2c3d4e5f". Anything else gets a line saying it was ignored. Bound to
// loopback it hears only this computer; a broadcast needs 0.0.0.0, inside
// a network namespace of the test's own.
class WakeListener {
public:
    WakeListener() = default;
    ~WakeListener();

    WakeListener(const WakeListener&) = delete;
    WakeListener& operator=(const WakeListener&) = delete;

    // Binds address:port (0 picks a free port, see Port()) and listens in the
    // background. False, with the reason in error, when the port cannot be had.
    bool Start(Ipv4 address, std::uint16_t port, QString& error);
    void Stop();

    std::uint16_t Port() const { return port_; }

private:
    void ListenLoop();

    Socket socket_;
    std::uint16_t port_ = 0;
    std::unique_ptr<CancelToken> stop_;
    std::thread thread_;
};

} // namespace zelk::sim
