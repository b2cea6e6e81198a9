#pragma once

#include "Listener.h"
#include "VehicleModel.h"
#include "link/Endpoints.h"
#include "platform/Socket.h"

#include <QString>

#include <cstddef>
#include <optional>

class QCommandLineParser;

namespace zelk::sim {

class FaultGate;
class FaultSchedule;

struct SensorServerOptions {
    Ipv4 listenAddress = MakeIpv4(127, 0, 0, 1);
    int intervalMs = 100; // between two records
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
    explicit SensorServer(VehicleModel& model);
    ~SensorServer();

    SensorServer(const SensorServer&) = delete;
    SensorServer& operator=(const SensorServer&) = delete;

    // Listens on the sensors port of the endpoints (0 picks a free one).
    // False, with nothing started, when the port cannot be opened.
    bool Start(const Endpoints& endpoints, const SensorServerOptions& options);
    // Ends every connection and joins every thread.
    void Stop();

    // The port listened on; useful when the endpoints asked for any.
    std::uint16_t Port() const { return port_; }

private:
    void Serve(Socket& client, const CancelToken& stop);
    bool SendRecord(FaultGate& gate, Socket& client, const SensorRecord::Bytes& bytes,
                    std::size_t& sent, const CancelToken& stop);

    VehicleModel& model_;
    SensorServerOptions options_;
    Listener listener_;
    std::uint16_t port_ = 0;
};

// The sensors port's options on zelk-sim's command line.
void AddSensorOptions(QCommandLineParser& parser);
bool ReadSensorOptions(const QCommandLineParser& parser, SensorServerOptions& options,
                       QString* error);

} // namespace zelk::sim
