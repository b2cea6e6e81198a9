/*
 * Carries the client's side of the command connection: greeting, commands and the connection
 * identifier. Each function sends or waits with a time limit and reports failure through its
 * return value. PerformCommand holds CommandLock from its send to its answer, while the other two
 * functions do not take it.
 */
#include "link/CommandChannel.h"

#include <algorithm>
#include <poll.h>
#include <vector>

namespace zelk {

std::mutex& CommandLock() {
    static std::mutex lock;
    return lock;
}

int PerformCommand(Socket& connection, const DeviceCommand& command,
                   std::chrono::milliseconds resultTimeout) {
    // The whole request goes out in one send; it is built, and its limits
    // checked, before anything touches the link.
    std::vector<std::uint8_t> request{static_cast<std::uint8_t>(command.Code())};
    if (!command.WriteBody(request))
        return kLinkFailure;

    // The mutex is not recursive, so a caller already holding CommandLock must not call this. Time
    // spent waiting here does not count towards resultTimeout.
    const std::lock_guard hold(CommandLock());
    if (!connection.SendAll(request.data(), request.size()))
        return kLinkFailure;
    switch (WaitForEvents(connection.Fd(), POLLIN, resultTimeout)) {
    case WaitResult::Ready:
        break;
    case WaitResult::TimedOut:
        connection.Shutdown();
        return kLinkFailure;
    default:
        return kLinkFailure;
    }
    std::int8_t result = 0;
    if (connection.ReceiveSome(&result, 1) != 1)
        return kLinkFailure;
    return result;
}

bool ExchangeGreeting(Socket& connection, std::string_view greeting, const CancelToken& cancel,
                      std::chrono::milliseconds resultTimeout) {
    std::uint8_t answer = 0xFF;
    // Each step runs only if the one before it succeeded. A time-out here does not shut the
    // connection down.
    return connection.SendAll(greeting.data(), greeting.size()) &&
           WaitForEvents(connection.Fd(), POLLIN, resultTimeout, &cancel) == WaitResult::Ready &&
           connection.ReceiveSome(&answer, 1) == 1 && answer == 0;
}

std::optional<ConnectionId> ReceiveConnectionId(Socket& connection,
                                                std::chrono::milliseconds resultTimeout) {
    // One time limit for all four bytes, so that a server sending them one
    // at a time cannot stretch it.
    const auto deadline = std::chrono::steady_clock::now() + resultTimeout;
    ConnectionId id{};
    std::size_t have = 0;
    while (have < id.size()) {
        // Rounded up, so 0.3 ms left still waits 1 ms; once the deadline has passed, the wait is
        // held at 0 instead of going negative.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (WaitForEvents(connection.Fd(), POLLIN, std::max(left, std::chrono::milliseconds(0))) !=
            WaitResult::Ready) {
            connection.Shutdown();
            return std::nullopt;
        }
        const long got = connection.ReceiveSome(id.data() + have, id.size() - have);
        // A stream that ends after two bytes still returns an identifier, with its last two bytes
        // 0.
        if (got <= 0)
            break;
        have += static_cast<std::size_t>(got);
    }
    return id;
}

} // namespace zelk
