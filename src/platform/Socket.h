#pragma once

// Thin RAII layer over POSIX sockets. Blocking, as the link protocols expect.
// Another thread unblocks a pending receive with Shutdown(); the owner closes
// the descriptor only when no other thread can still use it.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zelk {

class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() { Close(); }

    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    Socket(Socket&& other) noexcept : fd_(other.Release()) {}
    Socket& operator=(Socket&& other) noexcept;

    bool IsValid() const { return fd_.load() >= 0; }
    int Fd() const { return fd_.load(); }
    int Release() { return fd_.exchange(-1); }

    // Wakes any thread blocked in a send or receive on this socket; safe to
    // call from any thread while another one uses the socket.
    void Shutdown();
    void Close();

    // One blocking send of all bytes (retried on partial writes). False on failure.
    bool SendAll(const void* data, std::size_t count);
    // One blocking receive of at most count bytes: >0 bytes, 0 closed, <0 failure.
    long ReceiveSome(void* buffer, std::size_t count);
    // Receives exactly count bytes; false on close or failure.
    bool ReceiveAll(void* buffer, std::size_t count);

private:
    std::atomic<int> fd_{-1};
};

// IPv4 address in network byte order, as the link protocols carry it.
using Ipv4 = std::uint32_t;

Ipv4 MakeIpv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
inline constexpr Ipv4 kInvalidIpv4 = 0xFFFFFFFFu; // INADDR_NONE

// Opens a blocking TCP connection to address:port (port in host order).
// Returns an invalid socket on failure.
Socket ConnectTcp(Ipv4 address, std::uint16_t port);

// The same in two steps, for a caller that must be able to abort a pending
// connect from another thread: Shutdown() on the socket ends the wait.
Socket CreateTcpSocket(); // invalid on failure
bool ConnectTcp(Socket& socket, Ipv4 address, std::uint16_t port);

} // namespace zelk
