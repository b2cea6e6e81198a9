#pragma once

// Thin RAII layer over POSIX sockets. Blocking, as the link protocols expect.
// Another thread unblocks a pending receive with Shutdown(); the owner closes
// the descriptor only when no other thread can still use it.

#include <atomic>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zelk {

class CancelToken;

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

// Switches the socket between blocking and non-blocking operation; false on
// failure.
bool SetBlocking(const Socket& socket, bool blocking);

// IPv4 address in network byte order, as the link protocols carry it.
using Ipv4 = std::uint32_t;

constexpr Ipv4 MakeIpv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    if constexpr (std::endian::native == std::endian::little)
        return Ipv4(a) | (Ipv4(b) << 8) | (Ipv4(c) << 16) | (Ipv4(d) << 24);
    else
        return (Ipv4(a) << 24) | (Ipv4(b) << 16) | (Ipv4(c) << 8) | Ipv4(d);
}
inline constexpr Ipv4 kInvalidIpv4 = 0xFFFFFFFFu; // INADDR_NONE
inline constexpr Ipv4 kAnyIpv4 = 0;               // INADDR_ANY
inline constexpr Ipv4 kLoopbackIpv4 = MakeIpv4(127, 0, 0, 1);
inline constexpr Ipv4 kLimitedBroadcastIpv4 = MakeIpv4(255, 255, 255, 255);

// Dotted decimal form, "a.b.c.d".
std::string FormatIpv4(Ipv4 address);

// Waits, for a timeout that may be kWaitForever, until fd has one of the
// poll events, the token (when given) is cancelled, or the time is up.
enum class WaitResult { Ready, TimedOut, Cancelled, Failed };
inline constexpr std::chrono::milliseconds kWaitForever{-1};
WaitResult WaitForEvents(int fd, short events, std::chrono::milliseconds timeout,
                         const CancelToken* cancel = nullptr);
// Waits for the given time (none when it is negative); false, at once, when
// the token is or becomes cancelled.
bool PauseUnlessCancelled(std::chrono::milliseconds time, const CancelToken& cancel);

// Opens a blocking TCP connection to address:port (port in host order).
// Returns an invalid socket on failure.
Socket ConnectTcp(Ipv4 address, std::uint16_t port);
// As above, but gives up at once, with an invalid socket, when the token is
// cancelled; otherwise it waits as long as the system's own connect would.
Socket ConnectTcp(Ipv4 address, std::uint16_t port, const CancelToken& cancel);

// The same in two steps, for a caller that tells a socket that cannot be
// made from a connection that failed.
Socket CreateTcpSocket(); // invalid on failure
bool ConnectTcp(Socket& socket, Ipv4 address, std::uint16_t port, const CancelToken& cancel);

// A listening TCP socket on address:port; port 0 picks a free one.
Socket ListenTcp(Ipv4 address, std::uint16_t port);
// Accepts one pending connection (blocking); invalid on failure.
Socket AcceptTcp(const Socket& listener);

// An IPv4 UDP socket, bound to address:port unless the bind is not wanted.
Socket OpenUdp();
bool BindIpv4(const Socket& socket, Ipv4 address, std::uint16_t port);

// The port a bound socket got, in host order; 0 when it has none.
std::uint16_t LocalPort(const Socket& socket);

} // namespace zelk
