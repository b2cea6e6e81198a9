#pragma once

#include "link/Connection.h"
#include "link/Endpoints.h"
#include "platform/ScreenSaver.h"
#include "video/VideoLayout.h"
#include "video/VideoSession.h"

#include <QWidget>

#include <memory>

namespace zelk {

class VideoSourcePin;

// The live picture in the main frame's client area. It paints the pictures of
// its video session, lays them out, shows the session's messages and keeps the
// screen saver away while a renderer runs; starting, stopping and pausing are
// the session's. Without a picture it is black. GUI thread only.
class CVideoWindow : public QWidget {
    Q_OBJECT
public:
    explicit CVideoWindow(QWidget* parent = nullptr);

    // The program keeps the default ports; tests run their peer elsewhere.
    void SetEndpoints(const Endpoints& endpoints) { session_.SetEndpoints(endpoints); }
    // Ticks of the 100 ms start-up watch that wait for the first packet.
    void SetStartupTickLimit(int ticks) { session_.SetStartupTickLimit(ticks); }

    // After each login: a new video link to the server, and the video starts
    // from the event loop. A zero identifier restarts the link already held.
    void OpenVideoLink(const ConnectionId& id, Ipv4 server);
    // Starts the video in the stored camera mode, unless it runs already.
    void StartVideo();
    void StopVideo(bool releaseLink) { session_.StopVideo(releaseLink); }
    void TogglePause() { session_.TogglePause(); }
    // Zoom of a panel or wheel position (0..100; 50 is the native size).
    void ApplyZoomPosition(int position);
    void UpdateLayout();

    bool IsReceiving() const { return session_.IsReceiving(); }
    bool IsPaused() const { return session_.IsPaused(); }
    bool MeasureRates(double& framesPerSecond, double& megabytesPerSecond) {
        return session_.MeasureRates(framesPerSecond, megabytesPerSecond);
    }
    bool HasRenderer() const { return session_.HasRenderer(); }
    VideoHealth Health(ArrivalWatch::Clock::time_point now) const { return session_.Health(now); }
    // Paints the current picture again (after the frame moved, for example).
    void RepaintPicture() { update(); }

    std::shared_ptr<VideoSourcePin> SourcePin() const { return session_.SourcePin(); }
    AutoResetEvent& StopEvent() { return session_.StopEvent(); }
    bool IsRecording() const { return session_.IsRecording(); }
    void SetRecording(bool recording) { session_.SetRecording(recording); }
    bool CaptionFlag() const { return session_.CaptionFlag(); }
    void SetCaptionFlag(bool on) { session_.SetCaptionFlag(on); }
    void ApplyFilterSettings(const FilterSettings& settings) {
        session_.ApplyFilterSettings(settings);
    }

    VideoLayout Layout() const { return layout_; }
    double Zoom() const { return zoom_; }
    int ZoomPosition() const { return zoomPosition_; }
    bool ScreenSaverInhibited() const { return screenSaver_.IsInhibited(); }
    // The picture the window paints now (null image when black).
    const RenderedPicture& ShownPicture() const { return shown_; }

signals:
    // A renderer started running: the camera panel comes alive.
    void RendererStateChanged();
    // The mouse wheel moved the zoom position; the camera panel shows it.
    void ZoomPositionChanged(int position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void OnRendererStarted(int nativeWidth, int nativeHeight);
    void OnRendererReleased();
    void ShowLatestPicture();

    double zoom_ = 1.0;
    int zoomPosition_ = kZoomPositionNeutral;
    VideoLayout layout_;
    std::int32_t nativeWidth_ = 0;
    std::int32_t nativeHeight_ = 0;
    ScreenSaver screenSaver_;
    RenderedPicture shown_;
    VideoSession session_;
};

} // namespace zelk
