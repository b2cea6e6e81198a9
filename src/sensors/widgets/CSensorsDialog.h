#pragma once

#include "app/ToolWindow.h"
#include "link/Connection.h"

namespace zelk {

class CVideoWindow;

// Tool window 133: light, heading and depth instruments.
class CSensorsDialog : public ToolWindow {
    Q_OBJECT
public:
    explicit CSensorsDialog(QWidget* owner);
    void SetVideoWindow(CVideoWindow* videoWindow) { videoWindow_ = videoWindow; }

    void StartSensorReceiver(Ipv4 /*server*/, const ConnectionId& /*id*/) {}
    void StopSensorReceiver() {}

private:
    CVideoWindow* videoWindow_ = nullptr;
};

} // namespace zelk
