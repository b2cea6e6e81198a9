#pragma once

#include "platform/Socket.h"

#include <cstdint>
#include <optional>
#include <sys/socket.h>
#include <vector>

namespace zelk::test {

using Bytes = std::vector<std::uint8_t>;

// The server end of one loopback TCP connection, played by the test step by
// step: it listens on a free port, takes one client's connection, reads what
// the client sent and sends what the script says. Every wait is bounded, so
// a client that never comes or sends too little fails the test instead of
// hanging it.
class ScriptedPeer {
public:
    // With a backlog of 0 the listener queues one connection that it has not
    // taken; the handshake of the next one is left unanswered.
    explicit ScriptedPeer(int backlog = SOMAXCONN);

    std::uint16_t Port() const;

    // Connects a client to the peer, which takes the connection; the
    // client's end.
    Socket Connect();
    // Takes the connection of a client that connects on its own; false when
    // none came in time.
    bool Accept();

    // Reads up to count bytes; fewer when the client stops sending or ends.
    Bytes Read(std::size_t count);
    // Everything the client sends until it ends the connection; nothing when
    // it did not end in time.
    std::optional<Bytes> ReadToEnd();

    bool Send(const void* data, std::size_t count);
    template <typename Container = Bytes> bool Send(const Container& bytes) {
        return Send(bytes.data(), bytes.size());
    }
    void Close();

    // True while a client's handshake with the peer waits for an answer.
    bool HandshakePending() const;

private:
    Socket listener_;
    Socket connection_;
};

} // namespace zelk::test
