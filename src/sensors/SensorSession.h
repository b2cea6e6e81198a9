#pragma once

// The sensors of one vehicle, without a window: the receiver of the sensors
// port, the latest record (kept after the stream ends), the watch of when
// records came, and the observers of every record (the instruments, the
// recording's telemetry track).
//
// A replay shows the readings of a recording instead: the replay sets the
// reading of each moment it shows, and the same observers hear of it.
//
// While the command connection lives, a sensors port that fails after it
// had streamed is opened again by itself with the same identifier (see
// LinkRedial for the waits), unless the owner turned that off
// (SetReconnect). Meanwhile the arrival watch goes on, so the instruments
// stay greyed under "No data for N s"; ReadingsBack tells when the first
// record of the reopened port came.
//
// Threads: Start, Stop, AddObserver and the replay's functions belong to the
// owner's thread (the GUI thread). The observers are called on the receiver
// thread, and for a replay on the owner's: each returns promptly and hands
// work for widgets over to the GUI thread. Stop and the destructor join the
// receiver, so no observer is called afterwards.

#include "common/ArrivalWatch.h"
#include "common/Mailbox.h"
#include "link/Connection.h"
#include "link/Endpoints.h"
#include "link/LinkRedial.h"
#include "sensors/SensorReceiver.h"
#include "sensors/SensorRecord.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace zelk {

class SensorSession : public QObject {
    Q_OBJECT
public:
    explicit SensorSession(QObject* parent = nullptr);
    ~SensorSession() override;

    // The program keeps the default ports; tests run their peer elsewhere.
    void SetEndpoints(const Endpoints& endpoints) { endpoints_ = endpoints; }
    // Hears every later receiver's events; only while none runs.
    void AddObserver(SensorReceiver::Events observer);

    // Starts the receiver of a new connection; one still running from an
    // earlier connection is stopped first and never publishes again. A
    // replay ends.
    void Start(Ipv4 server, const ConnectionId& id);
    // Ends the receiver at once, even while it waits for bytes, and joins it,
    // and ends a reconnection. The latest record stays.
    void Stop();
    bool IsRunning() const;

    // Whether a failed sensors port is opened again by itself; on until
    // told. Turned off during a gap, the reconnection ends there.
    void SetReconnect(bool on);
    // The waits of the reconnection; tests shorten them.
    void SetRedialTimes(RedialTimes times) { redial_.SetTimes(std::move(times)); }
    // From the port's loss until a record came again or it ended.
    bool IsReconnecting() const { return redial_.IsActive(); }
    // The attempts since the loss.
    int ReconnectAttempts() const { return redial_.Attempts(); }

    // A copy of the latest record of the sensors, taken under the record
    // lock. Never a replayed one: a recording's caption reads it.
    SensorRecord LatestRecord() const { return latest_.Load(); }
    // What the instruments show: during a replay the last recorded reading it
    // showed (none before the first), the latest record otherwise. The
    // owner's thread.
    SensorRecord ShownRecord() const;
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
    // During a replay: the recorded reading shown, if any.
    std::optional<SensorRecord> FreshRecord(ArrivalWatch::Clock::time_point now) const;

    // A replay: the receiver stops, and until StopReplay (or Start) the
    // readings are those the replay shows, none at first.
    void StartReplay();
    void StopReplay();
    bool IsReplaying() const { return replaying_; }
    // The reading recorded for the moment the replay shows, none when the
    // recording has none for it; the observers' latestStored hears of it.
    // The latest record of the sensors stays as it was.
    void ShowRecorded(const std::optional<SensorRecord>& record);
    std::optional<SensorRecord> RecordedReading() const { return recorded_; }

signals:
    // The sensors port ended by itself after it had streamed; reconnecting:
    // it is being opened again.
    void ReadingsLost(bool reconnecting);
    // The first record of the reopened port came; gap: since the loss.
    void ReadingsBack(std::chrono::milliseconds gap);

private:
    // A receiver of the connection kept; an attempt of a reconnection tells
    // nobody of a failed connect, and tells the session of its first record.
    void StartReceiver(bool attempt);
    void OnReceiverEnded(int serial, bool connected);
    void OnAttemptAnswered(int serial);
    void Redial();
    void AbandonRedial();

    Ipv4 server_{};
    ConnectionId id_{};
    bool reconnect_ = true;
    int serial_ = 0; // of the receiver now; the owner's thread
    // Until the first record of an attempt's receiver: its thread tells then.
    std::atomic<bool> awaitingAnswer_{false};
    Mailbox mailbox_; // the receivers' news; before them, so that it outlives them
    LinkRedial redial_;
    Endpoints endpoints_;
    std::vector<SensorReceiver::Events> observers_;
    LatestSensorRecord latest_;
    ArrivalWatch records_;
    bool replaying_ = false;                   // owner's thread
    std::optional<SensorRecord> recorded_;     // owner's thread
    SensorRecord shownRecorded_;               // owner's thread: the last recorded reading shown
    std::unique_ptr<SensorReceiver> receiver_; // last: gone before what it touches
};

} // namespace zelk
