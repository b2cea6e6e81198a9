#pragma once

#include "link/CommandChannel.h"
#include "link/Connection.h"
#include "link/Discovery.h"
#include "platform/CancelToken.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zelk {

// What one connection attempt needs, taken from the connect dialog.
struct ConnectRequest {
    bool deviceKindZelk = false; // "Digital ZELK" wakes the machine and greets "ZELK"
    bool remote = false;         // Remote: serverAddress; Local: find by machineId
    QString machineId;           // cleaned
    Ipv4 serverAddress = kInvalidIpv4;
    QString password;
    DiscoveryOptions discovery; // also gives the command port
    // How long each of the server's answers may take to come.
    std::chrono::milliseconds answerTimeout = kCommandResultTimeout;
};

// A successful login: the greeted, logged-in command connection and the
// identifier for the video link and the sensors port.
struct LoginResult {
    CommandConnection connection;
    ConnectionId connectionId{};
    Ipv4 serverAddress = kInvalidIpv4;
};

// The callbacks of an attempt. They are called on the worker's thread, in
// the order of the attempt's steps, and never after Abandon() has returned.
struct ConnectListener {
    std::function<void(const QString& line)> progress;
    std::function<void(const QString& text)> warning;
    std::function<void(LoginResult result)> loginDone;
    std::function<void()> ended; // after every end, success or not
};

// One connection attempt on a thread of its own: wake-up, discovery, TCP
// connect, greeting, password, identifier. Abandon() stops it at once in any
// step, closes its socket, and silences it; destruction abandons and joins,
// which takes a moment only, since every wait of the attempt is cancellable.
class ConnectWorker {
public:
    ConnectWorker(ConnectRequest request, ConnectListener listener);
    ~ConnectWorker();

    ConnectWorker(const ConnectWorker&) = delete;
    ConnectWorker& operator=(const ConnectWorker&) = delete;

    void Abandon();

private:
    void Run();
    bool Login(); // true on success; the result has been handed over
    void Progress(const QString& line);
    void Warn(const QString& text);
    void CloseConnection();

    const ConnectRequest request_;
    const ConnectListener listener_;
    CancelToken cancel_;
    // Guards connection_ and the calls to the listener against Abandon().
    std::mutex mutex_;
    CommandConnection connection_;
    std::thread thread_;
};

} // namespace zelk
