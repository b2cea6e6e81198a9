#include "CommandServer.h"

#include "SimConsole.h"
#include "link/DeviceCommand.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <random>

namespace zelk::sim {

namespace {

// Reads the client's bytes, counting them, and ends the connection once the
// configured number of bytes has come in.
class Reader {
public:
    Reader(Socket& socket, std::optional<std::size_t> closeAfter)
        : socket_(socket), closeAfter_(closeAfter) {}

    bool Read(void* buffer, std::size_t count) {
        std::size_t allowed = count;
        if (closeAfter_)
            allowed = std::min(count, *closeAfter_ - received_);
        const bool ok = socket_.ReceiveAll(buffer, allowed);
        received_ += allowed;
        return ok && allowed == count;
    }

    bool ReadByte(std::uint8_t& byte) { return Read(&byte, 1); }

    bool ReadCountedString(QByteArray& text) {
        std::uint8_t length = 0;
        if (!ReadByte(length))
            return false;
        text.resize(length);
        return Read(text.data(), length);
    }

    bool LimitReached() const { return closeAfter_ && received_ >= *closeAfter_; }

private:
    Socket& socket_;
    std::optional<std::size_t> closeAfter_;
    std::size_t received_ = 0;
};

QString Printable(const QByteArray& bytes) {
    QString text;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        text += (u >= 0x20 && u < 0x7F) ? QString(QChar(u))
                                        : QStringLiteral("\\x%1").arg(u, 2, 16, QChar('0'));
    }
    return text;
}

QString Describe(const ControlRecord& r) {
    return QStringLiteral("axes %1 %2 %3 %4, buttons 0x%5, go %6")
        .arg(r.axes[0])
        .arg(r.axes[1])
        .arg(r.axes[2])
        .arg(r.axes[3])
        .arg(r.buttons, 4, 16, QChar('0'))
        .arg(r.go);
}

ConnectionId RandomId() {
    std::random_device random;
    ConnectionId id{};
    for (auto& byte : id)
        byte = static_cast<std::uint8_t>(random());
    return id;
}

} // namespace

CommandServer::CommandServer(Options options)
    : options_(std::move(options)), password_(options_.password) {}

CommandServer::~CommandServer() {
    Stop();
}

bool CommandServer::Start(QString& error) {
    listener_ = ListenTcp(options_.bindAddress, options_.port);
    if (!listener_.IsValid()) {
        error = QStringLiteral("command port %1: %2")
                    .arg(options_.port)
                    .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    port_ = LocalPort(listener_);
    stop_ = std::make_unique<CancelToken>();
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void CommandServer::Stop() {
    if (!acceptThread_.joinable())
        return;
    stop_->Cancel();
    acceptThread_.join();
    for (Session& session : sessions_)
        session.socket->Shutdown();
    for (Session& session : sessions_)
        session.thread.join();
    sessions_.clear();
    listener_.Close();
}

QString CommandServer::Password() const {
    const std::lock_guard hold(stateLock_);
    return password_;
}

std::optional<ControlRecord> CommandServer::LatestControl() const {
    const std::lock_guard hold(stateLock_);
    return latestControl_;
}

void CommandServer::AcceptLoop() {
    while (WaitForEvents(listener_.Fd(), POLLIN, kWaitForever, stop_.get()) == WaitResult::Ready) {
        auto socket = std::make_shared<Socket>(AcceptTcp(listener_));
        if (!socket->IsValid())
            continue;
        ReapEndedSessions();
        Session& session = sessions_.emplace_back();
        session.socket = socket;
        session.thread = std::thread([this, &session] {
            Serve(*session.socket);
            // The peer sees the end at once; the descriptor is closed when
            // the session is reaped.
            session.socket->Shutdown();
            session.done = true;
        });
    }
}

void CommandServer::ReapEndedSessions() {
    sessions_.remove_if([](Session& session) {
        if (!session.done)
            return false;
        session.thread.join();
        return true;
    });
}

void CommandServer::Trace(const QString& line) const {
    if (options_.trace)
        PrintLine(QStringLiteral("command: ") + line);
}

void CommandServer::Serve(Socket& socket) {
    Reader in(socket, options_.closeAfter);
    const auto respond = [&](int result) {
        if (options_.neverAnswer)
            return true;
        const auto byte = static_cast<std::uint8_t>(result);
        return socket.SendAll(&byte, 1);
    };
    const auto reportEnd = [&] {
        Trace(in.LimitReached() ? QStringLiteral("closing after %1 bytes").arg(*options_.closeAfter)
                                : QStringLiteral("connection ended"));
    };

    QByteArray greeting(4, '\0');
    if (!in.Read(greeting.data(), 4))
        return reportEnd();
    const bool welcome = !options_.refuseGreeting && greeting == options_.greeting;
    Trace(QStringLiteral("greeting \"%1\" %2")
              .arg(Printable(greeting), welcome ? "accepted" : "refused"));
    // The greeting is answered even when commands are not, so that a test
    // can reach the command it wants to leave unanswered.
    const std::uint8_t greetingAnswer = welcome ? 0 : 1;
    if (!socket.SendAll(&greetingAnswer, 1) || !welcome)
        return;

    bool loggedIn = false;
    for (;;) {
        std::uint8_t code = 0;
        if (!in.ReadByte(code))
            return reportEnd();
        switch (static_cast<CommandCode>(code)) {
        case CommandCode::Password: {
            QByteArray typed;
            if (!in.ReadCountedString(typed))
                return reportEnd();
            const bool right = !options_.refusePassword && typed == Password().toUtf8();
            const int result = options_.answer.value_or(right ? 0 : 1);
            Trace(QStringLiteral("Password %1, answer %2")
                      .arg(right ? "right" : "wrong")
                      .arg(result));
            if (!respond(result))
                return;
            if (result == 0 && !options_.neverAnswer) {
                const ConnectionId id = options_.fixedId.value_or(RandomId());
                if (!socket.SendAll(id.data(), id.size()))
                    return;
                loggedIn = true;
            }
            break;
        }
        case CommandCode::PowerOff: {
            const int result = options_.answer.value_or(loggedIn ? 0 : 1);
            Trace(QStringLiteral("PowerOff, answer %1").arg(result));
            respond(result);
            // A machine that shuts down drops the connection.
            if (result == 0) {
                Trace(QStringLiteral("powered off: closing the connection"));
                return;
            }
            break;
        }
        case CommandCode::ChangePassword: {
            QByteArray oldPassword, newPassword;
            if (!in.ReadCountedString(oldPassword) || !in.ReadCountedString(newPassword))
                return reportEnd();
            bool changed = false;
            {
                const std::lock_guard hold(stateLock_);
                if (loggedIn && oldPassword == password_.toUtf8()) {
                    password_ = QString::fromUtf8(newPassword);
                    changed = true;
                }
            }
            const int result = options_.answer.value_or(changed ? 0 : 1);
            Trace(QStringLiteral("ChangePassword %1, answer %2")
                      .arg(changed ? "done" : "refused")
                      .arg(result));
            if (!respond(result))
                return;
            break;
        }
        case CommandCode::Control: {
            ControlRecord::Bytes bytes{};
            if (!in.Read(bytes.data(), bytes.size()))
                return reportEnd();
            const ControlRecord record = ControlRecord::Decode(bytes);
            if (loggedIn) {
                {
                    const std::lock_guard hold(stateLock_);
                    latestControl_ = record;
                }
                if (options_.onControl)
                    options_.onControl(record);
            }
            const int result = options_.answer.value_or(loggedIn ? 0 : 1);
            Trace(QStringLiteral("Control %1, answer %2").arg(Describe(record)).arg(result));
            if (!respond(result))
                return;
            break;
        }
        default:
            // The body's length is unknown, so the stream cannot be followed.
            Trace(QStringLiteral("unknown command code %1: closing").arg(code));
            respond(1);
            return;
        }
    }
}

} // namespace zelk::sim
