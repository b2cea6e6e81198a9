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

// True once the peer has ended the connection (within the bound); whatever
// it sent before is skipped.
inline bool PeerEnded(Socket& connection) {
    const auto deadline = std::chrono::steady_clock::now() + kReplyBound;
    std::uint8_t skipped[4096];
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left < std::chrono::milliseconds::zero() ||
            WaitForEvents(connection.Fd(), POLLIN, left) != WaitResult::Ready)
            return false;
        if (connection.ReceiveSome(skipped, sizeof skipped) <= 0)
            return true;
    }
}

} // namespace zelk::test
