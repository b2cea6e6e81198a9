/*
 * Takes one login attempt through its steps on a worker thread and reports to the listener. Login
 * runs the steps in order and returns at the first that fails; Run then reports the end either
 * way. The mutex covers both the listener calls and the shared connection pointer, so Abandon can
 * cancel, wait out a callback in progress and shut the socket down.
 */
#include "link/ConnectWorker.h"

#include "link/CommandChannel.h"

namespace zelk {

// The thread member is declared last, so everything Run uses is already built when it starts.
ConnectWorker::ConnectWorker(ConnectRequest request, ConnectListener listener)
    : request_(std::move(request)), listener_(std::move(listener)), thread_([this] { Run(); }) {}

ConnectWorker::~ConnectWorker() {
    Abandon();
    thread_.join();
}

void ConnectWorker::Abandon() {
    // Cancelling before taking the lock closes a gap: Login either sees the token when it is about
    // to publish the connection, or has published it and it is shut down below.
    cancel_.Cancel();
    std::lock_guard lock(mutex_);
    // Wakes a greeting or password exchange blocked on the socket.
    if (connection_)
        connection_->Shutdown();
}

void ConnectWorker::Progress(const QString& line) {
    // Held during the callback so that Abandon cannot return while one runs. A callback must not
    // call Abandon itself, since this mutex is not recursive.
    std::lock_guard lock(mutex_);
    if (!cancel_.IsCancelled() && listener_.progress)
        listener_.progress(line);
}

void ConnectWorker::Warn(const QString& text) {
    std::lock_guard lock(mutex_);
    if (!cancel_.IsCancelled() && listener_.warning)
        listener_.warning(text);
}

void ConnectWorker::CloseConnection() {
    std::lock_guard lock(mutex_);
    connection_.reset();
}

void ConnectWorker::Run() {
    Login();
    // Login has released the mutex by now, so an Abandon that comes between loginDone and here
    // suppresses ended.
    std::lock_guard lock(mutex_);
    if (!cancel_.IsCancelled() && listener_.ended)
        listener_.ended();
}

bool ConnectWorker::Login() {
    const ProgressSink progress = [this](const QString& line) { Progress(line); };
    const ProgressSink warn = [this](const QString& text) { Warn(text); };

    if (request_.deviceKindZelk)
        SendPowerOn(request_.machineId, progress, warn, request_.discovery);
    Ipv4 server = request_.serverAddress;
    if (!request_.remote)
        server = FindDevice(request_.machineId, progress, cancel_, request_.discovery);
    if (cancel_.IsCancelled())
        return false;
    if (server == kInvalidIpv4) {
        Progress(QStringLiteral("Can not find device."));
        return false;
    }

    Progress(QStringLiteral("Connecting..."));
    Socket socket = CreateTcpSocket();
    if (!socket.IsValid()) {
        Warn(QStringLiteral("Can not create a socket"));
        return false;
    }
    if (!ConnectTcp(socket, server, request_.discovery.endpoints.commandPort, cancel_)) {
        Progress(QStringLiteral("Failed to connect."));
        return false;
    }
    CommandConnection connection = std::make_shared<Socket>(std::move(socket));
    {
        std::lock_guard lock(mutex_);
        if (cancel_.IsCancelled())
            return false; // the socket closes with its last owner, here
        connection_ = connection;
    }

    // A server that takes the connection but never answers the greeting must
    // not keep the attempt waiting for ever.
    const std::string_view greeting = request_.deviceKindZelk ? "ZELK" : "HELM";
    if (!ExchangeGreeting(*connection, greeting, cancel_, request_.answerTimeout)) {
        Progress(QStringLiteral("Failed to connect."));
        CloseConnection();
        return false;
    }

    Progress(QStringLiteral("Sending password..."));
    // Any nonzero result, a failed exchange included, is reported as an invalid password.
    if (PerformCommand(*connection, StringCommand(CommandCode::Password, request_.password),
                       request_.answerTimeout) != 0) {
        Progress(QStringLiteral("Invalid password."));
        CloseConnection();
        return false;
    }
    const std::optional<ConnectionId> id = ReceiveConnectionId(*connection, request_.answerTimeout);
    if (!id) {
        Progress(QStringLiteral("Failed to connect."));
        CloseConnection();
        return false;
    }
    LoginResult result{connection, *id, server};

    std::lock_guard lock(mutex_);
    // Only the shared pointer is dropped; result still holds the socket open. A later Abandon
    // finds no connection and leaves the listener's one alone.
    connection_.reset(); // from here on the connection belongs to the listener
    if (cancel_.IsCancelled() || !listener_.loginDone)
        return false;
    listener_.loginDone(std::move(result));
    return true;
}

} // namespace zelk
