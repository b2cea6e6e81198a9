#pragma once

#include "platform/Socket.h"

#include <chrono>
#include <cstdint>
#include <poll.h>
#include <vector>

namespace zelk::test {

using Bytes = std::vector<std::uint8_t>;

// The server end of one loopback TCP connection, driven byte by byte by the
// test. Every read is bounded, so a client that sends too little fails the
// test instead of hanging it.
class ScriptedPeer {
public:
    static constexpr std::chrono::milliseconds kBound{5000};

    ScriptedPeer() : listener_(ListenTcp(kLoopbackIpv4, 0)) {}

    // Connects a client to the peer and returns it; the peer keeps the
    // server end.
    Socket Connect() {
        Socket client = ConnectTcp(kLoopbackIpv4, LocalPort(listener_));
        if (WaitForEvents(listener_.Fd(), POLLIN, kBound) == WaitResult::Ready)
            server_ = AcceptTcp(listener_);
        return client;
    }

    // The listening port, for a client that connects on its own.
    std::uint16_t Port() const { return LocalPort(listener_); }
    // Takes the connection of such a client; false when none came in time.
    bool Accept() {
        if (WaitForEvents(listener_.Fd(), POLLIN, kBound) != WaitResult::Ready)
            return false;
        server_ = AcceptTcp(listener_);
        return server_.IsValid();
    }

    // Reads up to count bytes; fewer when the client stops sending or ends.
    Bytes Read(std::size_t count) {
        Bytes bytes(count);
        std::size_t have = 0;
        while (have < count && WaitForEvents(server_.Fd(), POLLIN, kBound) == WaitResult::Ready) {
            const long got = server_.ReceiveSome(bytes.data() + have, count - have);
            if (got <= 0)
                break;
            have += static_cast<std::size_t>(got);
        }
        bytes.resize(have);
        return bytes;
    }

    // Everything the client sends until it ends the connection; false in
    // ended when it did not end within the bound.
    Bytes ReadToEnd(bool* ended = nullptr) {
        Bytes all;
        for (;;) {
            if (WaitForEvents(server_.Fd(), POLLIN, kBound) != WaitResult::Ready)
                break;
            std::uint8_t chunk[512];
            const long got = server_.ReceiveSome(chunk, sizeof chunk);
            if (got <= 0) {
                if (ended)
                    *ended = true;
                return all;
            }
            all.insert(all.end(), chunk, chunk + got);
        }
        if (ended)
            *ended = false;
        return all;
    }

    bool Send(const Bytes& bytes) { return server_.SendAll(bytes.data(), bytes.size()); }
    void Close() { server_.Close(); }

private:
    Socket listener_;
    Socket server_;
};

} // namespace zelk::test
