#include "SensorServer.h"

#include "FaultSchedule.h"
#include "link/Connection.h"

#include <QCommandLineParser>

#include <algorithm>
#include <array>
#include <limits>

namespace zelk::sim {
namespace {

// The pause between the two parts of a split record, long enough for them
// to leave as separate segments.
constexpr std::chrono::milliseconds kSplitPause{20};

} // namespace

SensorServer::SensorServer(VehicleModel& model, Options options)
    : model_(model), options_(options) {}

SensorServer::~SensorServer() {
    Stop();
}

bool SensorServer::Start(QString& error) {
    Stop();
    Socket listening = ListenTcp(options_.bindAddress, options_.port);
    if (!listening.IsValid()) {
        error = QStringLiteral("cannot listen on the sensors port %1").arg(options_.port);
        return false;
    }
    // Read before the socket is moved into the listener. With a configured port of 0 this is the
    // port the system picked.
    port_ = LocalPort(listening);
    listener_.Start(std::move(listening),
                    [this](Socket& client, const CancelToken& stop) { Serve(client, stop); });
    return true;
}

void SensorServer::Stop() {
    listener_.Stop();
}

void SensorServer::Serve(Socket& client, const CancelToken& stop) {
    // A dropped port takes no new connection until the drop is over.
    if (options_.faults != nullptr && options_.faults->IsDropped(FaultPort::Sensors))
        return;
    // Any identifier is taken: the client presents what the login gave it.
    ConnectionId id{};
    if (!client.ReceiveAll(id.data(), id.size()))
        return;
    std::size_t sent = 0;
    FaultGate gate(options_.faults, FaultPort::Sensors, stop);
    for (std::uint32_t k = 0;; ++k) {
        const PacketFault fault = gate.BeforePacket();
        if (fault == PacketFault::Close)
            return;
        const SensorRecord record = options_.fixedRecord
                                        ? *options_.fixedRecord
                                        : model_.Sample(VehicleModel::Clock::now());
        SensorRecord::Bytes bytes = record.Encode();
        if (fault == PacketFault::Garbage) {
            const std::vector<std::uint8_t> noise = Noise(bytes.size(), k);
            std::copy(noise.begin(), noise.end(), bytes.begin());
        }
        if (!SendRecord(gate, client, bytes, sent, stop) ||
            !PauseUnlessCancelled(std::chrono::milliseconds(options_.intervalMs), stop))
            return;
    }
}

bool SensorServer::SendRecord(FaultGate& gate, Socket& client, const SensorRecord::Bytes& bytes,
                              std::size_t& sent, const CancelToken& stop) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        // With splitRecords a 14-byte record goes out as 3 bytes, a pause, then 14 - 3 = 11 bytes.
        std::size_t piece = options_.splitRecords && at == 0 ? 3 : bytes.size() - at;
        if (options_.closeAfterBytes) {
            // The cap keeps sent from passing the limit, so the unsigned subtraction cannot wrap.
            // With a limit of 20, the first record takes 14 bytes and the second is cut to 6; the
            // next turn finds 0 left and ends the connection inside the record. A limit of 0
            // closes before the first record byte.
            piece = std::min(piece, *options_.closeAfterBytes - sent);
            if (piece == 0)
                return false;
        }
        if (!gate.Send(client, bytes.data() + at, piece))
            return false;
        at += piece;
        sent += piece;
        if (at < bytes.size() && !PauseUnlessCancelled(kSplitPause, stop))
            return false;
    }
    return true;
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

// Both bounds are inclusive. The value is overwritten even when the check fails, so callers use it
// only after true.
bool ReadInt(const QString& text, long min, long max, long& value) {
    bool ok = false;
    value = text.trimmed().toLong(&ok);
    return ok && value >= min && value <= max;
}

// The record is assigned only after all seven fields have passed, so a bad field leaves it
// untouched. Empty fields survive the split and then fail as numbers.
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

// Options are stored as they are read: after a failure, those handled earlier are already changed.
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
        // The minimum of 1 keeps Serve from sending records without any pause.
        if (!ReadInt(parser.value(QStringLiteral("sensor-interval")), 1, 60000, value))
            return fail(QStringLiteral("--sensor-interval needs milliseconds from 1 to 60000"));
        options.intervalMs = static_cast<int>(value);
    }
    // Set either way, unlike the other options, which keep the caller's value when they are
    // absent.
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
