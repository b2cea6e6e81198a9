#pragma once

// A video session shown by its window and driven by the camera panel, wired
// as the main frame wires them: the panel comes alive with the renderer, and
// its zoom and the wheel's over the picture stay one.

#include "video/VideoSession.h"
#include "video/widgets/CCameraControlDialog.h"
#include "video/widgets/CVideoWindow.h"

namespace zelk::test {

struct WiredVideo {
    WiredVideo() {
        QObject::connect(&session, &VideoSession::RendererStarted, &panel,
                         [this] { panel.UpdateControls(true); });
        QObject::connect(&panel, &CCameraControlDialog::ZoomMoved, &window,
                         &CVideoWindow::ApplyZoomPosition);
        QObject::connect(&window, &CVideoWindow::ZoomPositionChanged, &panel,
                         &CCameraControlDialog::SetZoomPosition);
    }
    ~WiredVideo() { session.StopVideo(true); }

    VideoSession session;
    CVideoWindow window{session};
    CCameraControlDialog panel{nullptr, session};
};

} // namespace zelk::test
