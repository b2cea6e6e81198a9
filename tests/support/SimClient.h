#pragma once

#include "link/CommandChannel.h"
#include "platform/Socket.h"

#include <QByteArray>
#include <chrono>
#include <optional>
#include <poll.h>

namespace zelk::test {

// The client's side of a login, as far as the tests of the peer need it.
// Every wait is bounded.
inline constexpr std::chrono::milliseconds kReplyBound{5000};

// Sends the 4-byte greeting; the answer byte, or nothing when none came.
inline std::optional<std::uint8_t> Greet(Socket& connection, const QByteArray& greeting) {
    std::uint8_t answer = 0;
    if (!connection.SendAll(greeting.constData(), static_cast<std::size_t>(greeting.size())) ||
        WaitForEvents(connection.Fd(), POLLIN, kReplyBound) != WaitResult::Ready ||
        connection.ReceiveSome(&answer, 1) != 1)
        return std::nullopt;
    return answer;
}

inline int SendPassword(Socket& connection, const QString& password) {
    return PerformCommand(connection, StringCommand(CommandCode::Password, password), kReplyBound);
}

// True once the peer has ended the connection (within the bound).
inline bool PeerEnded(Socket& connection) {
    std::uint8_t byte = 0;
    return WaitForEvents(connection.Fd(), POLLIN, kReplyBound) == WaitResult::Ready &&
           connection.ReceiveSome(&byte, 1) <= 0;
}

} // namespace zelk::test
