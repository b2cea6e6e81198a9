/*
 * Plays the server's end of the command port. The listener hands each connection to a Session,
 * which checks the greeting and then loops: one code byte, that command's body, one answer.
 * Requests come in through Reader, which can cut the connection at a configured byte count, and
 * command answers go out through Respond, where faults apply. A handler's false return ends the
 * loop. Login belongs to one connection, while the password and the latest control record belong
 * to the server and are guarded by stateLock_.
 */
#include "CommandServer.h"

#include "FaultSchedule.h"
#include "SimConsole.h"
#include "link/DeviceCommand.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

namespace zelk::sim {

namespace {

constexpr std::size_t kGarbageAnswerSize = 7;

// Reads the client's bytes, counting them, and ends the connection once the
// configured number of bytes has come in.
class Reader {
public:
    Reader(Socket& socket, std::optional<std::size_t> closeAfter)
        : socket_(socket), closeAfter_(closeAfter) {}

    bool Read(void* buffer, std::size_t count) {
        std::size_t allowed = count;
        // The subtraction cannot wrap, because received_ never passes the limit. With a limit of
        // 10 and 8 bytes received, a read of 4 takes 2 and then fails. A read that ends exactly on
        // the limit succeeds, so that command is still answered and the next non-empty read fails.
        if (closeAfter_)
            allowed = std::min(count, *closeAfter_ - received_);
        const bool ok = socket_.ReceiveAll(buffer, allowed);
        received_ += allowed;
        return ok && allowed == count;
    }

    bool ReadByte(std::uint8_t& byte) { return Read(&byte, 1); }

    // One length byte comes first, so a string holds 0 to 255 bytes. The resize must precede the
    // read, which writes straight into the buffer.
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
        // Plain char may be signed, and a byte such as 0xC3 would then be negative; unsigned, it
        // prints as \xc3.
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

// The exchange on one connection: the greeting, then commands until one of
// them, the client or a fault ends it.
class CommandServer::Session {
public:
    Session(CommandServer& server, Socket& socket, const CancelToken& stop)
        : server_(server), options_(server.options_), socket_(socket),
          in_(socket, options_.closeAfter), gate_(options_.faults, FaultPort::Commands, stop) {}

    void Run() {
        if (!Greet())
            return;
        while (PerformNextCommand()) {
        }
    }

private:
    // True when commands may follow.
    bool Greet();
    // Each of these reads one command and answers it; false once the
    // connection is to end.
    bool PerformNextCommand();
    bool Password();
    bool PowerOff();
    bool ChangePassword();
    bool Control();

    // Sends the result, unless commands go unanswered or a fault has its
    // way with the answer.
    bool Respond(int result);
    // Says why the client's bytes ran out; always false.
    bool ReadEnded();

    CommandServer& server_;
    // Stays declared before in_ and gate_: members are initialised in declaration order, and both
    // are built from it.
    const Options& options_;
    Socket& socket_;
    Reader in_;
    FaultGate gate_;
    // Set once the connection identifier has been sent, and kept until the connection ends, even
    // if a later password is wrong.
    bool loggedIn_ = false;
};

bool CommandServer::Session::Greet() {
    QByteArray greeting(4, '\0');
    if (!in_.Read(greeting.data(), 4))
        return ReadEnded();
    const bool welcome = !options_.refuseGreeting && greeting == options_.greeting;
    server_.Trace(QStringLiteral("greeting \"%1\" %2")
                      .arg(Printable(greeting), welcome ? "accepted" : "refused"));
    // The greeting is answered even when commands are not, so that a test
    // can reach the command it wants to leave unanswered.
    const std::uint8_t answer = welcome ? 0 : 1;
    // Goes straight to the socket, past gate_, so scheduled faults do not touch it. A refusal is
    // sent first and then ends the session.
    return socket_.SendAll(&answer, 1) && welcome;
}

bool CommandServer::Session::PerformNextCommand() {
    std::uint8_t code = 0;
    if (!in_.ReadByte(code))
        return ReadEnded();
    switch (static_cast<CommandCode>(code)) {
    case CommandCode::Password:
        return Password();
    case CommandCode::PowerOff:
        return PowerOff();
    case CommandCode::ChangePassword:
        return ChangePassword();
    case CommandCode::Control:
        return Control();
    default:
        // The body's length is unknown, so the stream cannot be followed.
        server_.Trace(QStringLiteral("unknown command code %1: closing").arg(code));
        // The result is ignored because the connection closes either way.
        Respond(1);
        return false;
    }
}

bool CommandServer::Session::Password() {
    QByteArray typed;
    if (!in_.ReadCountedString(typed))
        return ReadEnded();
    const bool right = !options_.refusePassword && typed == server_.Password().toUtf8();
    // A configured answer overrides the check: with 0, even a wrong password logs the client in,
    // while the trace still says "wrong".
    const int result = options_.answer.value_or(right ? 0 : 1);
    server_.Trace(
        QStringLiteral("Password %1, answer %2").arg(right ? "right" : "wrong").arg(result));
    if (!Respond(result))
        return false;
    // The identifier follows only a zero result. When answers are withheld it is not sent either,
    // and the connection stays logged out.
    if (result == 0 && !options_.neverAnswer) {
        const ConnectionId id = options_.fixedId.value_or(RandomId());
        if (!socket_.SendAll(id.data(), id.size()))
            return false;
        loggedIn_ = true;
    }
    return true;
}

bool CommandServer::Session::PowerOff() {
    // Without a configured answer, only a logged-in client can power off.
    const int result = options_.answer.value_or(loggedIn_ ? 0 : 1);
    server_.Trace(QStringLiteral("PowerOff, answer %1").arg(result));
    Respond(result);
    // A machine that shuts down drops the connection.
    if (result != 0)
        return true;
    server_.Trace(QStringLiteral("powered off: closing the connection"));
    return false;
}

bool CommandServer::Session::ChangePassword() {
    QByteArray oldPassword, newPassword;
    // Both strings are read before anything is checked, so a refused change still leaves the
    // stream at the next command's code.
    if (!in_.ReadCountedString(oldPassword) || !in_.ReadCountedString(newPassword))
        return ReadEnded();
    bool changed = false;
    {
        // Comparing and replacing under one lock keeps two connections from both matching the same
        // old password. password_ is read directly because Password() takes this lock itself. A
        // configured answer alters only the reply, not whether the password changes.
        const std::lock_guard hold(server_.stateLock_);
        if (loggedIn_ && oldPassword == server_.password_.toUtf8()) {
            server_.password_ = QString::fromUtf8(newPassword);
            changed = true;
        }
    }
    const int result = options_.answer.value_or(changed ? 0 : 1);
    server_.Trace(QStringLiteral("ChangePassword %1, answer %2")
                      .arg(changed ? "done" : "refused")
                      .arg(result));
    return Respond(result);
}

bool CommandServer::Session::Control() {
    ControlRecord::Bytes bytes{};
    if (!in_.Read(bytes.data(), bytes.size()))
        return ReadEnded();
    const ControlRecord record = ControlRecord::Decode(bytes);
    // Before login the record is still read and traced, but neither kept nor passed on.
    if (loggedIn_) {
        {
            const std::lock_guard hold(server_.stateLock_);
            server_.latestControl_ = record;
        }
        // Called after the lock is released, so the callback can itself call LatestControl().
        if (options_.onControl)
            options_.onControl(record);
    }
    const int result = options_.answer.value_or(loggedIn_ ? 0 : 1);
    server_.Trace(QStringLiteral("Control %1, answer %2").arg(Describe(record)).arg(result));
    return Respond(result);
}

bool CommandServer::Session::Respond(int result) {
    // True keeps the session reading, so the client's later commands are still carried out in
    // silence.
    if (options_.neverAnswer)
        return true;
    switch (gate_.BeforePacket()) {
    case PacketFault::Close:
        return false;
    case PacketFault::Garbage: {
        // More bytes than one answer: the answers of later commands are
        // out of step too.
        const std::vector<std::uint8_t> noise = Noise(kGarbageAnswerSize, result & 0xFF);
        return gate_.Send(socket_, noise.data(), noise.size());
    }
    default:
        break;
    }
    // Only the low byte travels: -1 goes out as 0xFF, which a client reading a signed byte sees as
    // -1 again.
    const auto byte = static_cast<std::uint8_t>(result);
    return gate_.Send(socket_, &byte, 1);
}

bool CommandServer::Session::ReadEnded() {
    // The limit is dereferenced only when LimitReached() has confirmed that one is set.
    server_.Trace(in_.LimitReached()
                      ? QStringLiteral("closing after %1 bytes").arg(*options_.closeAfter)
                      : QStringLiteral("connection ended"));
    return false;
}

// Takes the password from the member, as the parameter has been moved from. Start does not reset
// it, so a changed password outlasts a restart.
CommandServer::CommandServer(Options options)
    : options_(std::move(options)), password_(options_.password) {}

// The listener's callback uses this object, so listening stops before the members are destroyed.
CommandServer::~CommandServer() {
    Stop();
}

bool CommandServer::Start(QString& error) {
    Stop();
    Socket listening = ListenTcp(options_.bindAddress, options_.port);
    if (!listening.IsValid()) {
        error = QStringLiteral("command port %1: %2")
                    .arg(options_.port)
                    .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Asks the socket for its port before it is moved away; with a configured port of 0 this is
    // the one the system chose.
    port_ = LocalPort(listening);
    listener_.Start(std::move(listening), [this](Socket& connection, const CancelToken& stop) {
        Session(*this, connection, stop).Run();
    });
    return true;
}

void CommandServer::Stop() {
    listener_.Stop();
}

QString CommandServer::Password() const {
    const std::lock_guard hold(stateLock_);
    return password_;
}

// Empty until a logged-in client has sent a control record; Stop does not clear it.
std::optional<ControlRecord> CommandServer::LatestControl() const {
    const std::lock_guard hold(stateLock_);
    return latestControl_;
}

void CommandServer::Trace(const QString& line) const {
    if (options_.trace)
        PrintLine(QStringLiteral("command: ") + line);
}

} // namespace zelk::sim
