#pragma once

#include "platform/CancelToken.h"
#include "platform/Socket.h"

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <thread>

namespace zelk::sim {

// The shape of every zelk-sim stream server: a listening socket, a thread
// that accepts on it and a thread for each connection, which runs the
// server's handler. Stop() ends all of them: it closes the listener, cancels
// the token the handlers pause on, shuts every connection down (which ends a
// blocked send or receive) and joins every thread.
class Listener {
public:
    // Serves one connection; the peer sees the end once it returns.
    using Handler = std::function<void(Socket& connection, const CancelToken& stop)>;

    Listener() = default;
    ~Listener() { Stop(); }

    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Accepts on the listening socket (TCP or local) until Stop(); a running
    // listener is stopped first.
    void Start(Socket listening, Handler handler);
    void Stop();

private:
    struct Connection {
        Socket socket;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void AcceptLoop();
    void JoinEndedConnections();

    Socket listening_;
    Handler handler_;
    std::unique_ptr<CancelToken> stop_;
    std::thread acceptThread_;
    std::list<Connection> connections_; // only the accept thread touches it until Stop() joins it
};

} // namespace zelk::sim
