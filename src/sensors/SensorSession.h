#pragma once

// The sensors of one vehicle, without a window: the receiver of the sensors
// port, the latest record (kept after the stream ends), the watch of when
// records came, and the observers of every record (the instruments, the
// recording's telemetry track).
//
// Threads: Start, Stop and AddObserver belong to the owner's thread (the GUI
// thread). The observers are called on the receiver thread: each returns
// promptly and hands work for widgets over to the GUI thread. Stop and the
// destructor join the receiver, so no observer is called afterwards.

#include "common/ArrivalWatch.h"
#include "link/Connection.h"
#include "link/Endpoints.h"
#include "sensors/SensorReceiver.h"
#include "sensors/SensorRecord.h"

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace zelk {

class SensorSession {
public:
    SensorSession() = default;
    ~SensorSession();
    SensorSession(const SensorSession&) = delete;
    SensorSession& operator=(const SensorSession&) = delete;

    // The program keeps the default ports; tests run their peer elsewhere.
    void SetEndpoints(const Endpoints& endpoints) { endpoints_ = endpoints; }
    // Hears every later receiver's events; only while none runs.
    void AddObserver(SensorReceiver::Events observer);

    // Starts the receiver of a new connection; one still running from an
    // earlier connection is stopped first and never publishes again.
    void Start(Ipv4 server, const ConnectionId& id);
    // Ends the receiver at once, even while it waits for bytes, and joins it.
    // The latest record stays.
    void Stop();
    bool IsRunning() const;

    // A copy of the latest record, taken under the record lock.
    SensorRecord LatestRecord() const { return latest_.Load(); }
    // When records came: watched while a receiver is started.
    ArrivalWatch::Reading Arrivals(ArrivalWatch::Clock::time_point now) const {
        return records_.Read(now);
    }

    // Readings are stale once no record came for longer than this: the
    // sensors window greys them, and snapshots leave them out.
    static constexpr std::chrono::seconds kStaleAfter{2};
    // The latest record while the receiver runs and one of its records came
    // at most kStaleAfter before now; none otherwise (the sensors are off,
    // silent, or have not spoken since they were started). Never waits.
    std::optional<SensorRecord> FreshRecord(ArrivalWatch::Clock::time_point now) const;

private:
    Endpoints endpoints_;
    std::vector<SensorReceiver::Events> observers_;
    LatestSensorRecord latest_;
    ArrivalWatch records_;
    std::unique_ptr<SensorReceiver> receiver_; // last: gone before what it touches
};

} // namespace zelk
