#pragma once

#include "Listener.h"
#include "VehicleModel.h"
#include "platform/Socket.h"

#include <QString>

#include <cstddef>
#include <optional>

class QCommandLineParser;

namespace zelk::sim {

class FaultGate;
class FaultSchedule;

struct SensorServerOptions {
    Ipv4 bindAddress = kLoopbackIpv4;
    std::uint16_t port = 55557; // 0 picks a free port; see SensorServer::Port()
    int intervalMs = 100;       // between two records
    // Sent again and again instead of the model's readings.
    std::optional<SensorRecord> fixedRecord;
    // Faults: every record in two segments of 3 and 11 bytes; each
    // connection closed once this many record bytes have gone out.
    bool splitRecords = false;
    std::optional<std::size_t> closeAfterBytes;
    FaultSchedule* faults = nullptr; // one-shot faults, shared with the other ports
};

// The sensors port: after the client's 4-byte connection identifier, a
// stream of 14-byte records from the vehicle model (or a fixed one), one
// thread per connection (see Listener).
class SensorServer {
public:
    using Options = SensorServerOptions;

    SensorServer(VehicleModel& model, Options options);
    ~SensorServer();

    SensorServer(const SensorServer&) = delete;
    SensorServer& operator=(const SensorServer&) = delete;

    // Binds and listens, then serves in the background; a running server is
    // stopped first. False, with the reason in error, when the port cannot be had.
    bool Start(QString& error);
    // Ends every connection and joins every thread.
    void Stop();

    std::uint16_t Port() const { return port_; }

private:
    void Serve(Socket& client, const CancelToken& stop);
    bool SendRecord(FaultGate& gate, Socket& client, const SensorRecord::Bytes& bytes,
                    std::size_t& sent, const CancelToken& stop);

    VehicleModel& model_;
    const Options options_;
    Listener listener_;
    std::uint16_t port_ = 0;
};

// The sensors port's options on zelk-sim's command line.
void AddSensorOptions(QCommandLineParser& parser);
bool ReadSensorOptions(const QCommandLineParser& parser, SensorServerOptions& options,
                       QString* error);

} // namespace zelk::sim
