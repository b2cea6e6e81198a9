#include "link/LinkTransport.h"

#include "link/PipeTransport.h"

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zelk {
namespace {

// How often a connect in progress looks whether it was cancelled.
constexpr int kConnectPollMs = 50;

bool SetBlocking(int fd, bool blocking) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return false;
    return ::fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

} // namespace

void TransportStream::Reopen() {
    std::lock_guard lock(mutex_);
    closing_ = false;
}

int TransportStream::BeginUse() {
    std::lock_guard lock(mutex_);
    if (fd_ < 0 || closing_)
        return -1;
    ++users_;
    return fd_;
}

void TransportStream::EndUse() {
    std::lock_guard lock(mutex_);
    if (--users_ == 0 && closing_ && fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool TransportStream::Adopt(Socket socket) {
    std::lock_guard lock(mutex_);
    if (closing_ || fd_ >= 0 || !socket.IsValid())
        return false;
    fd_ = socket.Release();
    return true;
}

bool TransportStream::ConnectTcp(Ipv4 address, std::uint16_t port) {
    // Non-blocking, so that Close() from another thread can abandon an attempt
    // that would otherwise wait for the system's time-out (minutes for a host
    // that does not answer).
    if (!Adopt(Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0))))
        return false;
    const int fd = BeginUse();
    if (fd < 0)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = address;
    bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    if (!connected && (errno == EINPROGRESS || errno == EINTR)) {
        pollfd wait{fd, POLLOUT, 0};
        for (;;) {
            const int ready = ::poll(&wait, 1, kConnectPollMs);
            if (ready > 0) {
                int error = 0;
                socklen_t size = sizeof error;
                connected =
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
                break;
            }
            if (ready < 0 && errno != EINTR)
                break;
            std::lock_guard lock(mutex_);
            if (closing_)
                break;
        }
    }
    connected = connected && SetBlocking(fd, true);
    EndUse();
    if (!connected) {
        Close();
        return false;
    }
    std::lock_guard lock(mutex_);
    return !closing_; // a Close() during the attempt has closed the socket already
}

bool TransportStream::PauseUnlessClosed(std::chrono::milliseconds time) {
    std::unique_lock lock(mutex_);
    return !closed_.wait_for(lock, time, [this] { return closing_; });
}

bool TransportStream::Send(const void* bytes, std::size_t count) {
    const int fd = BeginUse();
    if (fd < 0)
        return false;
    const auto* data = static_cast<const unsigned char*>(bytes);
    bool ok = true;
    while (count > 0) {
        const ssize_t sent = ::send(fd, data, count, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0) {
            ok = false;
            break;
        }
        data += sent;
        count -= static_cast<std::size_t>(sent);
    }
    EndUse();
    return ok;
}

long TransportStream::Receive(void* buffer, std::size_t count) {
    const int fd = BeginUse();
    if (fd < 0)
        return -1;
    ssize_t got;
    do {
        got = ::recv(fd, buffer, count, 0);
    } while (got < 0 && errno == EINTR);
    EndUse();
    return static_cast<long>(got);
}

void TransportStream::Close() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        if (fd_ >= 0) {
            if (users_ > 0)
                ::shutdown(fd_, SHUT_RDWR); // wakes the blocked call; it closes fd_
            else {
                ::close(fd_);
                fd_ = -1;
            }
        }
    }
    closed_.notify_all();
}

bool SocketTransport::Connect() {
    return stream_.ConnectTcp(address_, port_);
}

bool SocketTransport::Send(const void* bytes, std::int32_t count) {
    return count >= 0 && stream_.Send(bytes, static_cast<std::size_t>(count));
}

std::int32_t SocketTransport::Receive(void* buffer, std::int32_t count) {
    if (count <= 0)
        return -1;
    return static_cast<std::int32_t>(stream_.Receive(buffer, static_cast<std::size_t>(count)));
}

std::unique_ptr<LinkTransport> MakeVideoTransport(Ipv4 address, const Endpoints& endpoints) {
    if (address == MakeIpv4(127, 0, 0, 1))
        return std::make_unique<PipeTransport>(endpoints.localSocketName,
                                               endpoints.localSocketSystemFolder);
    return std::make_unique<SocketTransport>(address, endpoints.videoPort);
}

} // namespace zelk
