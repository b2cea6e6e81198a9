#include "Listener.h"

#include <poll.h>

namespace zelk::sim {

void Listener::Start(Socket listening, Handler handler) {
    Stop();
    listening_ = std::move(listening);
    handler_ = std::move(handler);
    stop_ = std::make_unique<CancelToken>();
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

void Listener::Stop() {
    if (!acceptThread_.joinable())
        return;
    stop_->Cancel();
    // Also wakes an accept whose connection went away between the wait and the call.
    listening_.Shutdown();
    acceptThread_.join();
    listening_.Close();
    for (Connection& connection : connections_)
        connection.socket.Shutdown();
    for (Connection& connection : connections_)
        connection.thread.join();
    connections_.clear();
}

void Listener::AcceptLoop() {
    while (WaitForEvents(listening_.Fd(), POLLIN, kWaitForever, stop_.get()) == WaitResult::Ready) {
        // On a local socket the TCP no-delay option of the accept simply does not apply.
        Socket socket = AcceptTcp(listening_);
        if (!socket.IsValid())
            continue;
        JoinEndedConnections();
        Connection& connection = connections_.emplace_back();
        connection.socket = std::move(socket);
        connection.thread = std::thread([this, &connection] {
            handler_(connection.socket, *stop_);
            // The peer sees the end at once; the descriptor is closed when
            // the connection is joined.
            connection.socket.Shutdown();
            connection.done = true;
        });
    }
}

void Listener::JoinEndedConnections() {
    connections_.remove_if([](Connection& connection) {
        if (!connection.done)
            return false;
        connection.thread.join();
        return true;
    });
}

} // namespace zelk::sim
