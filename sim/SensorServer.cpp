#include "SensorServer.h"

#include "link/Connection.h"

#include <QCommandLineParser>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>

namespace zelk::sim {
namespace {

Socket Listen(Ipv4 address, std::uint16_t port, std::uint16_t& bound) {
    Socket listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener.IsValid())
        return {};
    const int one = 1;
    ::setsockopt(listener.Fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = address;
    socklen_t length = sizeof at;
    if (::bind(listener.Fd(), reinterpret_cast<const sockaddr*>(&at), sizeof at) < 0 ||
        ::listen(listener.Fd(), 8) < 0 ||
        ::getsockname(listener.Fd(), reinterpret_cast<sockaddr*>(&at), &length) < 0)
        return {};
    bound = ntohs(at.sin_port);
    return listener;
}

// The pause between the two parts of a split record, long enough for them
// to leave as separate segments.
constexpr std::chrono::milliseconds kSplitPause{20};

} // namespace

SensorServer::SensorServer(VehicleModel& model) : model_(model) {}

SensorServer::~SensorServer() {
    Stop();
}

bool SensorServer::Start(const Endpoints& endpoints, const SensorServerOptions& options) {
    Stop();
    listener_ = Listen(options.listenAddress, endpoints.sensorsPort, port_);
    if (!listener_.IsValid())
        return false;
    options_ = options;
    stopping_ = false;
    acceptor_ = std::thread([this] { AcceptConnections(); });
    return true;
}

void SensorServer::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (const auto& client : clients_)
            client->socket.Shutdown();
    }
    stopped_.notify_all();
    listener_.Shutdown(); // wakes the accept
    if (acceptor_.joinable())
        acceptor_.join();
    listener_.Close();
    // The acceptor is gone, so the list changes no more.
    for (const auto& client : clients_)
        client->thread.join();
    clients_.clear();
}

void SensorServer::AcceptConnections() {
    for (;;) {
        Socket socket(::accept4(listener_.Fd(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!socket.IsValid()) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // shut down by Stop, or the listener failed
        }
        ReapFinishedClients();
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        auto client = std::make_unique<Client>();
        client->socket = std::move(socket);
        Client& served = *client;
        clients_.push_back(std::move(client));
        served.thread = std::thread([this, &served] {
            Serve(served);
            served.socket.Shutdown();
            served.done = true;
        });
    }
}

void SensorServer::ReapFinishedClients() {
    std::list<std::unique_ptr<Client>> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = clients_.begin(); it != clients_.end();) {
            const auto next = std::next(it);
            if ((*it)->done)
                finished.splice(finished.end(), clients_, it);
            it = next;
        }
    }
    for (const auto& client : finished)
        client->thread.join();
}

void SensorServer::Serve(Client& client) {
    // Any identifier is taken: the client presents what the login gave it.
    ConnectionId id{};
    if (!client.socket.ReceiveAll(id.data(), id.size()))
        return;
    std::size_t sent = 0;
    for (;;) {
        const SensorRecord record = options_.fixedRecord
                                        ? *options_.fixedRecord
                                        : model_.Sample(VehicleModel::Clock::now());
        if (!SendRecord(client.socket, record.Encode(), sent))
            return;
        if (!Pause(std::chrono::milliseconds(options_.intervalMs)))
            return;
    }
}

bool SensorServer::SendRecord(Socket& socket, const SensorRecord::Bytes& bytes, std::size_t& sent) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t piece = options_.splitRecords && at == 0 ? 3 : bytes.size() - at;
        if (options_.closeAfterBytes) {
            piece = std::min(piece, *options_.closeAfterBytes - sent);
            if (piece == 0)
                return false;
        }
        if (!socket.SendAll(bytes.data() + at, piece))
            return false;
        at += piece;
        sent += piece;
        if (at < bytes.size() && !Pause(kSplitPause))
            return false;
    }
    return true;
}

bool SensorServer::Pause(std::chrono::milliseconds time) {
    std::unique_lock lock(mutex_);
    return !stopped_.wait_for(lock, time, [this] { return stopping_; });
}

void AddSensorOptions(QCommandLineParser& parser) {
    parser.addOption({QStringLiteral("sensor-record"),
                      QStringLiteral("Send this sensor record again and again instead of the "
                                     "vehicle model's readings."),
                      QStringLiteral("light,jetA,jetB,jetLeft,jetRight,depth,heading")});
    parser.addOption({QStringLiteral("sensor-interval"),
                      QStringLiteral("Milliseconds between two sensor records (default 100)."),
                      QStringLiteral("ms")});
    parser.addOption({QStringLiteral("sensor-split"),
                      QStringLiteral("Send every sensor record in two segments, 3 + 11 bytes.")});
    parser.addOption({QStringLiteral("sensor-close-after"),
                      QStringLiteral("Close each sensors connection after this many record "
                                     "bytes, also inside a record."),
                      QStringLiteral("bytes")});
}

namespace {

bool ReadInt(const QString& text, long min, long max, long& value) {
    bool ok = false;
    value = text.trimmed().toLong(&ok);
    return ok && value >= min && value <= max;
}

bool ReadRecord(const QString& text, SensorRecord& record) {
    const QStringList fields = text.split(u',');
    if (fields.size() != 7)
        return false;
    std::array<long, 7> v{};
    if (!ReadInt(fields[0], 0, 255, v[0]))
        return false;
    for (int i = 1; i < 7; ++i) {
        if (!ReadInt(fields[i], std::numeric_limits<std::int16_t>::min(),
                     std::numeric_limits<std::int16_t>::max(), v[i]))
            return false;
    }
    record = SensorRecord{static_cast<std::uint8_t>(v[0]), static_cast<std::int16_t>(v[1]),
                          static_cast<std::int16_t>(v[2]), static_cast<std::int16_t>(v[3]),
                          static_cast<std::int16_t>(v[4]), static_cast<std::int16_t>(v[5]),
                          static_cast<std::int16_t>(v[6])};
    return true;
}

} // namespace

bool ReadSensorOptions(const QCommandLineParser& parser, SensorServerOptions& options,
                       QString* error) {
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (parser.isSet(QStringLiteral("sensor-record"))) {
        SensorRecord record;
        if (!ReadRecord(parser.value(QStringLiteral("sensor-record")), record))
            return fail(QStringLiteral("--sensor-record needs seven integers: light (0..255), "
                                       "jetA, jetB, jetLeft, jetRight, depth, heading"));
        options.fixedRecord = record;
    }
    long value = 0;
    if (parser.isSet(QStringLiteral("sensor-interval"))) {
        if (!ReadInt(parser.value(QStringLiteral("sensor-interval")), 1, 60000, value))
            return fail(QStringLiteral("--sensor-interval needs milliseconds from 1 to 60000"));
        options.intervalMs = static_cast<int>(value);
    }
    options.splitRecords = parser.isSet(QStringLiteral("sensor-split"));
    if (parser.isSet(QStringLiteral("sensor-close-after"))) {
        if (!ReadInt(parser.value(QStringLiteral("sensor-close-after")), 0,
                     std::numeric_limits<int>::max(), value))
            return fail(QStringLiteral("--sensor-close-after needs a number of bytes"));
        options.closeAfterBytes = static_cast<std::size_t>(value);
    }
    return true;
}

} // namespace zelk::sim
