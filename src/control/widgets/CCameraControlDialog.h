#pragma once

#include "app/ToolWindow.h"

namespace zelk {

class CVideoWindow;

// Tool window 132: video on/off, pause, zoom, camera mode, shot and record.
class CCameraControlDialog : public ToolWindow {
    Q_OBJECT
public:
    explicit CCameraControlDialog(QWidget* owner);
    void SetVideoWindow(CVideoWindow* videoWindow) { videoWindow_ = videoWindow; }
    // Enables the controls that need a connection (and a running picture).
    void UpdateControls(bool /*connected*/) {}

private:
    CVideoWindow* videoWindow_ = nullptr;
};

} // namespace zelk
