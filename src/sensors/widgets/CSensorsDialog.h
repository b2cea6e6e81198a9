#pragma once

#include "app/ToolWindow.h"
#include "link/Connection.h"
#include "link/Endpoints.h"
#include "sensors/SensorRecord.h"

#include <memory>

class QTimer;

namespace zelk {

class CCompassGauge;
class CDepthGauge;
class CLightGauge;
class DialogUnits;
class CVideoWindow;
class SensorReceiver;

// Tool window 133: the latest sensor readings on a light bar, a compass and
// a depth display. It owns the receiver of the sensors port and the latest
// record, which it keeps after the stream ends.
class CSensorsDialog : public ToolWindow {
    Q_OBJECT
public:
    explicit CSensorsDialog(QWidget* owner);
    ~CSensorsDialog() override;

    void SetVideoWindow(CVideoWindow* videoWindow) { videoWindow_ = videoWindow; }
    CVideoWindow* VideoWindow() const { return videoWindow_; }

    // The program keeps the default ports; tests run their peer elsewhere.
    void SetEndpoints(const Endpoints& endpoints) { endpoints_ = endpoints; }

    // Starts the receiver of a new connection; one still running from an
    // earlier connection is stopped first and never publishes again.
    void StartSensorReceiver(Ipv4 server, const ConnectionId& id);
    // Ends the receiver at once, even while it waits for bytes, and joins it.
    // The instruments keep the last readings.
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

private:
    void CreateControls(const DialogUnits& units);
    // A new record arrived: the three instruments show the latest one.
    void OnSensorRecord();
    void ShowReceiverFailure(const QString& text);

    CVideoWindow* videoWindow_ = nullptr;
    Endpoints endpoints_;
    CLightGauge* light_ = nullptr;
    CCompassGauge* compass_ = nullptr;
    CDepthGauge* depth_ = nullptr;
    QTimer* captionTimer_ = nullptr;

    // The receiver writes the record and posts to this window; it is declared
    // last so that it is gone before anything it touches.
    LatestSensorRecord latest_;
    std::unique_ptr<SensorReceiver> receiver_;
};

} // namespace zelk
