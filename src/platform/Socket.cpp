/*
 * Wraps IPv4 sockets in an owner that closes its descriptor, and builds connecting, listening and
 * cancellable waiting on top of it. The factory functions return a Socket by value, and an invalid
 * one means failure. Whole-buffer sends and receives loop over the system call until every byte
 * has passed. The cancellable connect makes the socket non-blocking, waits in WaitForEvents for
 * the handshake or the token, and makes it blocking again before any data moves. The descriptor is
 * atomic, so one thread can shut a socket down while another is blocked on it.
 */
#include "platform/Socket.h"

#include "platform/CancelToken.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zelk {

namespace {

// The port is converted to network order here, but the address is stored as it is, since an Ipv4
// already holds its bytes in that order.
sockaddr_in MakeAddress(Ipv4 address, std::uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = address;
    return to;
}

// Turns off Nagle's algorithm, so that a small message goes out at once instead of waiting for
// earlier data to be acknowledged. The result is ignored: without the option the connection still
// works, only with more delay.
void SetNoDelay(const Socket& socket) {
    const int one = 1;
    ::setsockopt(socket.Fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

} // namespace

bool SetBlocking(const Socket& socket, bool blocking) {
    const int flags = ::fcntl(socket.Fd(), F_GETFL);
    if (flags < 0)
        return false;
    // Only O_NONBLOCK changes; writing a bare value would clear the other status flags read above.
    const int wanted = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
    return ::fcntl(socket.Fd(), F_SETFL, wanted) == 0;
}

Socket& Socket::operator=(Socket&& other) noexcept {
    // Without this test a self-move would close the descriptor and be left with -1.
    if (this != &other) {
        Close();
        fd_ = other.Release();
    }
    return *this;
}

// Leaves the descriptor open and in fd_, so its number cannot be given to another file while a
// thread woken by this is still returning from its call.
void Socket::Shutdown() {
    const int fd = fd_.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

void Socket::Close() {
    // The exchange hands the number to one caller only, so a second Close, or the destructor after
    // it, finds -1 and closes nothing.
    const int fd = fd_.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}

bool Socket::SendAll(const void* data, std::size_t count) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (count > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would by default end the process.
        const ssize_t sent = ::send(fd_.load(), bytes, count, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        // A partial send moves on to the rest: of 1000 bytes with 600 taken, the next call offers
        // the last 400.
        bytes += sent;
        count -= static_cast<std::size_t>(sent);
    }
    return true;
}

long Socket::ReceiveSome(void* buffer, std::size_t count) {
    for (;;) {
        const ssize_t got = ::recv(fd_.load(), buffer, count, 0);
        if (got < 0 && errno == EINTR)
            continue;
        return static_cast<long>(got);
    }
}

// On false the buffer may already hold the first part of the data, and how much is not reported.
bool Socket::ReceiveAll(void* buffer, std::size_t count) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (count > 0) {
        const long got = ReceiveSome(bytes, count);
        if (got <= 0)
            return false;
        bytes += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

std::string FormatIpv4(Ipv4 address) {
    in_addr in{};
    in.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &in, text, sizeof text);
    return text;
}

WaitResult WaitForEvents(int fd, short events, std::chrono::milliseconds timeout,
                         const CancelToken* cancel) {
    using Clock = std::chrono::steady_clock;
    // A token without a descriptor is checked at this interval instead.
    constexpr std::chrono::milliseconds kCancelCheck{50};
    const bool forever = timeout < std::chrono::milliseconds::zero();
    // Fixed once, so that interrupted polls and short cancel checks do not lengthen the wait as a
    // whole. With a 120 ms timeout and a token without a descriptor, the polls last about 50, 50
    // and 20 ms.
    const auto deadline = Clock::now() + (forever ? std::chrono::milliseconds::zero() : timeout);
    for (bool first = true;; first = false) {
        if (cancel && cancel->IsCancelled())
            return WaitResult::Cancelled;
        // Rounded up: 0.4 ms left becomes 1 ms, where rounding down would give 0 and end the wait
        // early.
        auto left = forever ? kWaitForever
                            : std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        // A zero timeout still looks once.
        if (!forever && left <= std::chrono::milliseconds::zero()) {
            if (!first)
                return WaitResult::TimedOut;
            left = std::chrono::milliseconds::zero();
        }
        const bool watchToken = cancel && cancel->Fd() >= 0;
        if (cancel && !watchToken && (forever || left > kCancelCheck))
            left = kCancelCheck;
        // poll skips an entry whose descriptor is negative, so an unwatched token, or an fd of -1,
        // simply never reports anything.
        pollfd fds[2] = {{fd, events, 0}, {watchToken ? cancel->Fd() : -1, POLLIN, 0}};
        const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR)
            return WaitResult::Failed;
        if (ready <= 0)
            continue;
        // Looked at before the socket, so that cancellation wins when both are ready in the same
        // poll.
        if (fds[1].revents != 0)
            return WaitResult::Cancelled;
        if (fds[0].revents & POLLNVAL)
            return WaitResult::Failed;
        // Errors and hang-ups count as ready: the next call reports them.
        return WaitResult::Ready;
    }
}

// A negative time is raised to zero because WaitForEvents would take it as waiting forever.
// Running out of time is the success here; cancellation and a failed poll both give false.
bool PauseUnlessCancelled(std::chrono::milliseconds time, const CancelToken& cancel) {
    // No descriptor to watch: only the token and the time can end the wait.
    return WaitForEvents(-1, 0, std::max(time, std::chrono::milliseconds::zero()), &cancel) ==
           WaitResult::TimedOut;
}

Socket ConnectTcp(Ipv4 address, std::uint16_t port) {
    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.IsValid())
        return {};
    const sockaddr_in to = MakeAddress(address, port);
    int rc;
    do {
        rc = ::connect(socket.Fd(), reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0)
        return {};
    SetNoDelay(socket);
    return socket;
}

Socket CreateTcpSocket() {
    return Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

// The socket stays the caller's even on failure, and may then still be non-blocking with a
// handshake under way.
bool ConnectTcp(Socket& socket, Ipv4 address, std::uint16_t port, const CancelToken& cancel) {
    if (!socket.IsValid() || cancel.IsCancelled() || !SetBlocking(socket, false))
        return false;
    const sockaddr_in to = MakeAddress(address, port);
    if (::connect(socket.Fd(), reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
        if (errno != EINPROGRESS && errno != EINTR)
            return false;
        // The kernel goes on with the handshake and its own retries; the
        // socket turns writable when it has succeeded or given up.
        if (WaitForEvents(socket.Fd(), POLLOUT, kWaitForever, &cancel) != WaitResult::Ready)
            return false;
        // Writable means only that the attempt is over; SO_ERROR tells a connection made (0) from
        // one refused or timed out.
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(socket.Fd(), SOL_SOCKET, SO_ERROR, &error, &size) < 0 || error != 0)
            return false;
    }
    if (!SetBlocking(socket, true))
        return false;
    SetNoDelay(socket);
    return true;
}

Socket ConnectTcp(Ipv4 address, std::uint16_t port, const CancelToken& cancel) {
    Socket socket = CreateTcpSocket();
    // A socket that could not be created needs no test of its own, as the call refuses an invalid
    // one. On failure the local socket closes itself.
    if (!ConnectTcp(socket, address, port, cancel))
        return {};
    return socket;
}

Socket ListenTcp(Ipv4 address, std::uint16_t port) {
    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.IsValid())
        return {};
    // A test peer restarted on the same port must not wait for TIME_WAIT.
    const int one = 1;
    ::setsockopt(socket.Fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (!BindIpv4(socket, address, port) || ::listen(socket.Fd(), SOMAXCONN) < 0)
        return {};
    return socket;
}

Socket AcceptTcp(const Socket& listener) {
    for (;;) {
        const int fd = ::accept4(listener.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
        // A client that gave up before it was accepted says nothing about the listener, so the
        // next one is awaited.
        if (fd < 0 && (errno == EINTR || errno == ECONNABORTED))
            continue;
        Socket socket(fd);
        if (socket.IsValid())
            SetNoDelay(socket);
        return socket;
    }
}

Socket OpenUdp() {
    return Socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
}

bool BindIpv4(const Socket& socket, Ipv4 address, std::uint16_t port) {
    const sockaddr_in at = MakeAddress(address, port);
    return ::bind(socket.Fd(), reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
}

// Tells which port the system picked after a bind to port 0.
std::uint16_t LocalPort(const Socket& socket) {
    sockaddr_in at{};
    socklen_t size = sizeof at;
    if (::getsockname(socket.Fd(), reinterpret_cast<sockaddr*>(&at), &size) < 0)
        return 0;
    return ntohs(at.sin_port);
}

} // namespace zelk
