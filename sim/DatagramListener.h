#pragma once

#include "platform/CancelToken.h"
#include "platform/Socket.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <thread>
#include <vector>

namespace zelk::sim {

// The shape of every zelk-sim UDP server: a socket bound to one port and a
// thread that hands each datagram that comes to the server's handler, until
// Stop().
class DatagramListener {
public:
    // One datagram: its first bytes (at most the size given to Start), its
    // real length, which may be larger, and the address it came from.
    struct Datagram {
        std::span<const std::uint8_t> bytes;
        std::size_t length = 0;
        Ipv4 from = 0;
    };
    // Runs on the listener's thread, one datagram at a time.
    using Handler = std::function<void(const Datagram& datagram)>;

    DatagramListener() = default;
    ~DatagramListener() { Stop(); }

    DatagramListener(const DatagramListener&) = delete;
    DatagramListener& operator=(const DatagramListener&) = delete;

    // Binds address:port (0 picks a free port, see Port()) and hands every
    // datagram, cut to its first size bytes, to the handler. A running
    // listener is stopped first. False, with the system's reason in error,
    // when the port cannot be had.
    bool Start(Ipv4 address, std::uint16_t port, std::size_t size, Handler handler, QString& error);
    void Stop();

    std::uint16_t Port() const { return port_; }
    // Sends a datagram from the bound port; false when it did not go whole.
    bool Send(std::span<const std::uint8_t> bytes, Ipv4 to, std::uint16_t port) const;

private:
    void ListenLoop();

    Socket socket_;
    std::uint16_t port_ = 0;
    std::vector<std::uint8_t> buffer_; // the listener's thread only
    Handler handler_;
    std::unique_ptr<CancelToken> stop_;
    std::thread thread_;
};

} // namespace zelk::sim
