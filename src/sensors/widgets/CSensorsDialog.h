#pragma once

#include "common/Mailbox.h"
#include "common/widgets/ToolWindow.h"

#include <atomic>
#include <chrono>

class QLabel;
class QTimer;

namespace zelk {

class CCompassGauge;
class CDepthGauge;
class CLightGauge;
class DialogUnits;
class SensorSession;

// Tool window 133: the latest sensor readings of its session on a light bar,
// a compass and a depth display. While the session's receiver is started and
// no record has come for a while, the readings are stale: the instruments
// keep them, greyed, under "No data for N s". Without a receiver (before the
// first connection, after Disconnect) and before a connection's first record
// they are greyed under "No data". During a replay they show the recorded
// reading of the moment shown, greyed under "No data" when the recording has
// none for it.
class CSensorsDialog : public ToolWindow {
    Q_OBJECT
public:
    CSensorsDialog(QWidget* owner, SensorSession& session);

    // The instruments take new readings at most once per interval, however
    // fast the records come; a record after a quiet spell shows at once.
    static constexpr std::chrono::milliseconds kRepaintInterval{40};
    void SetRepaintInterval(std::chrono::milliseconds interval);

    // Whether the readings are stale (SensorSession::kStaleAfter): the
    // window looks again several times a second.
    static constexpr std::chrono::milliseconds kStaleCheckInterval{250};
    QLabel* NoDataLabel() const { return noData_; }
    // Greys the instruments, and says since when, while the readings are
    // not live.
    void ShowDataAge();

    CLightGauge* LightGauge() const { return light_; }
    CCompassGauge* CompassGauge() const { return compass_; }
    CDepthGauge* DepthGauge() const { return depth_; }

private:
    void CreateControls(const DialogUnits& units);
    // A new record arrived: the instruments show it now or at the next
    // repaint tick.
    void OnSensorRecord();
    void OnRepaintTimer();
    // The three instruments show the latest record.
    void ShowLatestReadings();
    void ShowReceiverFailure(const QString& text);

    SensorSession& session_;
    CLightGauge* light_ = nullptr;
    CCompassGauge* compass_ = nullptr;
    CDepthGauge* depth_ = nullptr;
    QTimer* repaintTimer_ = nullptr; // runs for one interval after each repaint
    bool readingsWaiting_ = false;   // a record came while repaintTimer_ ran
    QLabel* noData_ = nullptr;
    QTimer* staleTimer_ = nullptr;
    // The receiver thread posts to this window one post at a time: only when
    // no earlier post is waiting, which shows the newer record too.
    std::atomic<bool> updatePosted_{false};
    Mailbox mailbox_{this};
};

} // namespace zelk
