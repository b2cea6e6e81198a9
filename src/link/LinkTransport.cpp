/*
 * Lends one socket descriptor to blocking calls while another thread may close it. BeginUse and
 * EndUse bracket each send or receive with a count kept under the mutex, which is not held during
 * the call itself, so that Close can get in. After a Close the descriptor goes when the count is
 * zero: Close does it when the link is idle, otherwise the last EndUse. Connects and pauses, which
 * run before there is a descriptor, are woken by the token instead.
 */
#include "link/LinkTransport.h"

#include "link/PipeTransport.h"
#include "platform/CancelToken.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace zelk {

StreamTransport::StreamTransport() : closed_(std::make_shared<CancelToken>()) {}

void StreamTransport::Reopen() {
    std::lock_guard lock(mutex_);
    if (closed_->IsCancelled())
        closed_ = std::make_shared<CancelToken>();
}

std::shared_ptr<const CancelToken> StreamTransport::CloseToken() {
    std::lock_guard lock(mutex_);
    return closed_;
}

// Returns -1 without counting the caller, so EndUse must follow only a result of 0 or more.
int StreamTransport::BeginUse() {
    std::lock_guard lock(mutex_);
    if (fd_ < 0 || closed_->IsCancelled())
        return -1;
    ++users_;
    return fd_;
}

// With one Receive blocked, users_ is 1: Close shuts the socket down, recv returns, and the count
// falls to 0 here, which closes the descriptor.
void StreamTransport::EndUse() {
    std::lock_guard lock(mutex_);
    if (--users_ == 0 && closed_->IsCancelled() && fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// The check and the takeover share one lock with Close: either Close came first and the socket is
// refused, or it finds fd_ set and closes it.
bool StreamTransport::Adopt(Socket socket) {
    std::lock_guard lock(mutex_);
    if (closed_->IsCancelled() || fd_ >= 0 || !socket.IsValid())
        return false;
    fd_ = socket.Release();
    return true;
}

bool StreamTransport::ConnectTcp(Ipv4 address, std::uint16_t port) {
    // A Close() during the attempt wakes it at once, where it would otherwise
    // wait for the system's time-out (minutes for a host that does not
    // answer); one that comes as it succeeds makes the adoption fail.
    const std::shared_ptr<const CancelToken> closed = CloseToken();
    return Adopt(zelk::ConnectTcp(address, port, *closed));
}

bool StreamTransport::PauseUnlessClosed(std::chrono::milliseconds time) {
    const std::shared_ptr<const CancelToken> closed = CloseToken();
    return PauseUnlessCancelled(time, *closed);
}

bool StreamTransport::Send(const void* bytes, std::int32_t count) {
    if (count < 0)
        return false;
    const int fd = BeginUse();
    if (fd < 0)
        return false;
    const auto* data = static_cast<const unsigned char*>(bytes);
    auto left = static_cast<std::size_t>(count);
    bool ok = true;
    while (left > 0) {
        // The system may take only part: if 600 of 1000 bytes go, the next round sends the
        // remaining 400. MSG_NOSIGNAL turns a broken connection into an error instead of a SIGPIPE
        // that would end the process.
        const ssize_t sent = ::send(fd, data, left, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0) {
            ok = false;
            break;
        }
        data += sent;
        left -= static_cast<std::size_t>(sent);
    }
    EndUse();
    return ok;
}

std::int32_t StreamTransport::Receive(void* buffer, std::int32_t count) {
    if (count <= 0)
        return 0;
    const int fd = BeginUse();
    if (fd < 0)
        return 0;
    ssize_t got;
    do {
        got = ::recv(fd, buffer, static_cast<std::size_t>(count), 0);
    } while (got < 0 && errno == EINTR);
    EndUse();
    return got > 0 ? static_cast<std::int32_t>(got) : 0;
}

void StreamTransport::Close() {
    std::lock_guard lock(mutex_);
    closed_->Cancel();
    if (fd_ >= 0) {
        if (users_ > 0)
            ::shutdown(fd_, SHUT_RDWR); // wakes the blocked call; it closes fd_
        else {
            ::close(fd_);
            fd_ = -1;
        }
    }
}

std::unique_ptr<LinkTransport> MakeVideoTransport(Ipv4 address, const Endpoints& endpoints) {
    if (address == MakeIpv4(127, 0, 0, 1))
        return std::make_unique<PipeTransport>(endpoints.localSocketName,
                                               endpoints.localSocketSystemFolder);
    return std::make_unique<SocketTransport>(address, endpoints.videoPort);
}

} // namespace zelk
