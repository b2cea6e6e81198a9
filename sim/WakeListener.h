#pragma once

#include "DatagramListener.h"
#include "platform/Socket.h"

#include <QString>

namespace zelk::sim {

struct WakeListenerOptions {
    // Bound to loopback it hears only this computer; a broadcast needs
    // 0.0.0.0, inside a network namespace of the test's own.
    Ipv4 bindAddress = kLoopbackIpv4;
    std::uint16_t port = 32767; // 0 picks a free port; see WakeListener::Port()
};

// Hears Wake-on-LAN packets (six 0xFF bytes, then a machine's address
// sixteen times) and prints the address each was for: "wake: woken for
// 0a1b2c3d4e5f". Anything else gets a line saying it was ignored. One
// thread hears them all (see DatagramListener).
class WakeListener {
public:
    using Options = WakeListenerOptions;

    explicit WakeListener(Options options) : options_(options) {}
    ~WakeListener();

    WakeListener(const WakeListener&) = delete;
    WakeListener& operator=(const WakeListener&) = delete;

    // Binds the port and listens in the background; a running listener is
    // stopped first. False, with the reason in error, when the port cannot be had.
    bool Start(QString& error);
    void Stop();

    std::uint16_t Port() const { return listener_.Port(); }

private:
    const Options options_;
    DatagramListener listener_;
};

} // namespace zelk::sim
