/*
 * Plays a TCP server for one client at a time. The constructor opens the listener, Port tells the
 * code under test where to connect, and Accept has to succeed before anything is read or sent,
 * since those calls work on client_. Accepting and reading first poll for up to kTimeout and
 * report failure through their return value.
 */
#pragma once

#include "link/Connection.h"
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>

namespace zelk::test {

// The server's end of the sensors port, driven step by step by a test: it
// listens on an ephemeral loopback port and every wait is bounded.
class ScriptedPeer {
public:
    static constexpr std::chrono::milliseconds kTimeout{5000};

    explicit ScriptedPeer(int backlog = 4) : listener_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof at;
        ::bind(listener_.Fd(), reinterpret_cast<sockaddr*>(&at), sizeof at);
        ::listen(listener_.Fd(), backlog);
        ::getsockname(listener_.Fd(), reinterpret_cast<sockaddr*>(&at), &length);
        // Port 0 in the bind lets the system choose a free one; getsockname reads it back in
        // network byte order.
        port_ = ntohs(at.sin_port);
    }

    std::uint16_t Port() const { return port_; }

    bool Accept() {
        if (!Readable(listener_.Fd()))
            return false;
        client_ = Socket(::accept(listener_.Fd(), nullptr, nullptr));
        return client_.IsValid();
    }

    std::optional<ConnectionId> ReadId() {
        ConnectionId id{};
        // TCP may deliver the identifier in pieces. Each piece gets the full timeout again.
        for (std::size_t got = 0; got < id.size();) {
            if (!Readable(client_.Fd()))
                return std::nullopt;
            const long n = client_.ReceiveSome(id.data() + got, id.size() - got);
            if (n <= 0)
                return std::nullopt;
            got += static_cast<std::size_t>(n);
        }
        return id;
    }

    bool Send(const void* data, std::size_t count) { return client_.SendAll(data, count); }
    // size() is passed on as a byte count, so the elements must be one byte wide.
    template <typename Bytes> bool Send(const Bytes& bytes) {
        return Send(bytes.data(), bytes.size());
    }

    void Close() { client_.Close(); }

    // True once the client has closed or shut down its end.
    bool SeesClientGone() {
        char byte;
        // A timeout gives false, and so does a byte still unread, which is consumed.
        return Readable(client_.Fd()) && client_.ReceiveSome(&byte, 1) == 0;
    }

private:
    static bool Readable(int fd) {
        pollfd p{fd, POLLIN, 0};
        // A closed connection also polls as ready, which lets the following receive return 0.
        return ::poll(&p, 1, static_cast<int>(kTimeout.count())) == 1;
    }

    Socket listener_;
    Socket client_;
    std::uint16_t port_ = 0;
};

inline Ipv4 Loopback() {
    return MakeIpv4(127, 0, 0, 1);
}

} // namespace zelk::test
