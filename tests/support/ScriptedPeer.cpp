/*
 * Plays the server end of a loopback connection for a test. The constructor opens the listener,
 * Accept fills the single connection that reading, sending and closing then work on, and each
 * accept or read first waits for data within a fixed bound.
 */
#include "support/ScriptedPeer.h"

#include "support/WaitUntil.h"

#include <cstdio>
#include <fstream>
#include <poll.h>
#include <string>

namespace zelk::test {
namespace {

bool Readable(const Socket& socket) {
    return WaitForEvents(socket.Fd(), POLLIN, kBound) == WaitResult::Ready;
}

} // namespace

ScriptedPeer::ScriptedPeer(int backlog)
    : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // After a failure the listener is left closed.
    if (!BindIpv4(listener_, kLoopbackIpv4, 0) || ::listen(listener_.Fd(), backlog) != 0)
        listener_.Close();
}

std::uint16_t ScriptedPeer::Port() const {
    return LocalPort(listener_);
}

Socket ScriptedPeer::Connect() {
    Socket client = ConnectTcp(kLoopbackIpv4, Port());
    // Works on one thread because the kernel completes the handshake from the listener's queue
    // before Accept runs.
    Accept();
    return client;
}

bool ScriptedPeer::Accept() {
    if (!Readable(listener_))
        return false;
    connection_ = AcceptTcp(listener_);
    return connection_.IsValid();
}

Bytes ScriptedPeer::Read(std::size_t count) {
    Bytes bytes(count);
    std::size_t have = 0;
    while (have < count && Readable(connection_)) {
        const long got = connection_.ReceiveSome(bytes.data() + have, count - have);
        if (got <= 0)
            break;
        have += static_cast<std::size_t>(got);
    }
    bytes.resize(have);
    return bytes;
}

std::optional<Bytes> ScriptedPeer::ReadToEnd() {
    Bytes all;
    while (Readable(connection_)) {
        std::uint8_t chunk[512];
        const long got = connection_.ReceiveSome(chunk, sizeof chunk);
        // An error counts as the end, like a regular close; only a wait that runs out gives
        // nothing.
        if (got <= 0)
            return all;
        all.insert(all.end(), chunk, chunk + got);
    }
    return std::nullopt;
}

bool ScriptedPeer::Send(const void* data, std::size_t count) {
    return connection_.SendAll(data, count);
}

void ScriptedPeer::Close() {
    connection_.Close();
}

bool ScriptedPeer::HandshakePending() const {
    char remote[8];
    std::snprintf(remote, sizeof remote, ":%04X", Port());
    std::ifstream table("/proc/net/tcp");
    std::string line;
    while (std::getline(table, line)) {
        // sl local_address rem_address st ...; state 02 is SYN_SENT.
        char local[64], rem[64], state[8];
        // The skipped first field is not counted, so 3 means all were read. Port 8080 is looked
        // for as ":1F90".
        if (std::sscanf(line.c_str(), "%*s %63s %63s %7s", local, rem, state) == 3 &&
            std::string(rem).ends_with(remote) && std::string(state) == "02")
            return true;
    }
    return false;
}

} // namespace zelk::test
