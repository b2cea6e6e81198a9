#pragma once

#include "common/ArrivalWatch.h"
#include "common/widgets/ToolWindow.h"
#include "link/Connection.h"
#include "link/Endpoints.h"
#include "sensors/SensorRecord.h"

#include <atomic>
#include <chrono>
#include <memory>

class QLabel;
class QTimer;

namespace zelk {

class CCompassGauge;
class CDepthGauge;
class CLightGauge;
class DialogUnits;
class SensorReceiver;

// Tool window 133: the latest sensor readings on a light bar, a compass and
// a depth display. It owns the receiver of the sensors port and the latest
// record, which it keeps after the stream ends. While a receiver is started
// and no record has come for a while, the readings are stale: the
// instruments keep them, greyed, under "No data for N s".
class CSensorsDialog : public ToolWindow {
    Q_OBJECT
public:
    explicit CSensorsDialog(QWidget* owner);
    ~CSensorsDialog() override;

    // The program keeps the default ports; tests run their peer elsewhere.
    void SetEndpoints(const Endpoints& endpoints) { endpoints_ = endpoints; }

    // The instruments take new readings at most once per interval, however
    // fast the records come; a record after a quiet spell shows at once.
    static constexpr std::chrono::milliseconds kRepaintInterval{40};
    void SetRepaintInterval(std::chrono::milliseconds interval);

    // Readings are stale once no record came for longer than this; the
    // window looks again several times a second.
    static constexpr std::chrono::seconds kStaleAfter{2};
    static constexpr std::chrono::milliseconds kStaleCheckInterval{250};
    QLabel* NoDataLabel() const { return noData_; }

    // Starts the receiver of a new connection; one still running from an
    // earlier connection is stopped first and never publishes again.
    void StartSensorReceiver(Ipv4 server, const ConnectionId& id);
    // Ends the receiver at once, even while it waits for bytes, and joins it.
    // The instruments keep the last readings, no longer marked stale.
    void StopSensorReceiver();
    bool IsSensorReceiverRunning() const;

    // A copy of the latest record, taken under the record lock.
    SensorRecord LatestRecord() const { return latest_.Load(); }

    CLightGauge* LightGauge() const { return light_; }
    CCompassGauge* CompassGauge() const { return compass_; }
    CDepthGauge* DepthGauge() const { return depth_; }

signals:
    // Once a second for the life of the window, shown or hidden: the beat of
    // the recording caption.
    void CaptionTimerTick();
    // Every record of the stream, in order, emitted on the receiver thread:
    // connect with Qt::DirectConnection and return promptly. A recording's
    // telemetry track takes them all; the instruments show only the latest.
    void RecordReceived(const zelk::SensorRecord& record);

private:
    void CreateControls(const DialogUnits& units);
    // A new record arrived: the instruments show it now or at the next
    // repaint tick.
    void OnSensorRecord();
    void OnRepaintTimer();
    // The three instruments show the latest record.
    void ShowLatestReadings();
    void ShowReceiverFailure(const QString& text);
    // Greys the instruments and says since when, while the readings are stale.
    void ShowDataAge();

    Endpoints endpoints_;
    CLightGauge* light_ = nullptr;
    CCompassGauge* compass_ = nullptr;
    CDepthGauge* depth_ = nullptr;
    QTimer* captionTimer_ = nullptr;
    QTimer* repaintTimer_ = nullptr; // runs for one interval after each repaint
    bool readingsWaiting_ = false;   // a record came while repaintTimer_ ran
    QLabel* noData_ = nullptr;
    QTimer* staleTimer_ = nullptr;

    // The receiver writes the record and posts to this window, one post at a
    // time: it posts only when no earlier post is waiting. It is declared last
    // so that it is gone before anything it touches.
    LatestSensorRecord latest_;
    ArrivalWatch records_; // watched while a receiver is started
    std::atomic<bool> updatePosted_{false};
    std::unique_ptr<SensorReceiver> receiver_;
};

} // namespace zelk
