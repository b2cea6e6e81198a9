/*
 * Receives UDP datagrams on a background thread. Start binds the socket, sets up what the thread
 * reads and launches it last; ListenLoop then alternates between waiting and running the handler.
 * Stop cancels, joins and closes in that order, so the socket stays open while the thread may use
 * it. The handler must not call Stop, since a thread cannot join itself.
 */
#include "DatagramListener.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace zelk::sim {

bool DatagramListener::Start(Ipv4 address, std::uint16_t port, std::size_t size, Handler handler,
                             QString& error) {
    Stop();
    socket_ = OpenUdp();
    if (!socket_.IsValid() || !BindIpv4(socket_, address, port)) {
        // errno is read before Close can overwrite it. The socket is closed here because Stop
        // returns early when no thread runs.
        error = QString::fromLocal8Bit(std::strerror(errno));
        socket_.Close();
        return false;
    }
    port_ = LocalPort(socket_);
    buffer_.assign(size, 0);
    handler_ = std::move(handler);
    stop_ = std::make_unique<CancelToken>();
    thread_ = std::thread([this] { ListenLoop(); });
    return true;
}

void DatagramListener::Stop() {
    if (!thread_.joinable())
        return;
    stop_->Cancel();
    thread_.join();
    socket_.Close();
}

bool DatagramListener::Send(std::span<const std::uint8_t> bytes, Ipv4 to,
                            std::uint16_t port) const {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = to;
    return ::sendto(socket_.Fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL,
                    reinterpret_cast<const sockaddr*>(&address),
                    sizeof address) == static_cast<ssize_t>(bytes.size());
}

void DatagramListener::ListenLoop() {
    while (WaitForEvents(socket_.Fd(), POLLIN, kWaitForever, stop_.get()) == WaitResult::Ready) {
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        // MSG_TRUNC gives the datagram's real length, so a longer one that
        // starts like a valid one is still told apart.
        const ssize_t length =
            ::recvfrom(socket_.Fd(), buffer_.data(), buffer_.size(), MSG_TRUNC | MSG_DONTWAIT,
                       reinterpret_cast<sockaddr*>(&from), &fromSize);
        // A datagram can vanish between the wait and the read, for instance on a bad checksum;
        // MSG_DONTWAIT then gives an error here instead of a block that Stop could not end.
        if (length < 0)
            continue;
        const auto whole = static_cast<std::size_t>(length);
        // With a 12-byte buffer, a 40-byte datagram gives 12 bytes and a length of 40. The next
        // datagram overwrites them, so a handler must copy what it keeps.
        const std::span<const std::uint8_t> bytes(buffer_.data(), std::min(whole, buffer_.size()));
        handler_({bytes, whole, from.sin_addr.s_addr});
    }
}

} // namespace zelk::sim
