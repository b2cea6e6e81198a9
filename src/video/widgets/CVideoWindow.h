#pragma once

#include "link/Connection.h"
#include "link/Endpoints.h"
#include "link/LinkTransport.h"
#include "platform/ScreenSaver.h"
#include "video/AutoResetEvent.h"
#include "video/VideoLayout.h"
#include "video/VideoReceiver.h"
#include "video/VideoRenderer.h"

#include <QWidget>

#include <atomic>
#include <memory>

class QTimer;

namespace zelk {

class VideoSourceFilter;
class VideoSourcePin;

// The live picture in the main frame's client area. It owns the video link,
// the receiver with its frame queue and, from the first packet on, the
// renderer around the program's video source. Without a picture it is black.
// Everything here runs on the GUI thread; the receiver and the renderer hand
// their news over by queued calls.
class CVideoWindow : public QWidget {
    Q_OBJECT
public:
    explicit CVideoWindow(QWidget* parent = nullptr);
    ~CVideoWindow() override;

    // The program keeps the default ports; tests run their peer elsewhere.
    void SetEndpoints(const Endpoints& endpoints) { endpoints_ = endpoints; }
    // Ticks of the 100 ms start-up watch that wait for the first packet.
    void SetStartupTickLimit(int ticks) { startupTickLimit_ = ticks; }

    // After each login: a new video link to the server, and the video starts
    // from the event loop. A zero identifier restarts the link already held.
    void OpenVideoLink(const ConnectionId& id, Ipv4 server);
    // Starts the receiver and the start-up watch, unless one runs already.
    void StartVideo();
    // Ends a recording, wakes picture waiters, stops the receiver and
    // releases the renderer; with releaseLink the video link goes as well.
    void StopVideo(bool releaseLink);
    // Pauses or runs the picture while video is received.
    void TogglePause();
    // Zoom of a panel or wheel position (0..100; 50 is the native size).
    void ApplyZoomPosition(int position);
    void UpdateLayout();

    bool IsReceiving() const { return receiver_.IsReceiving(); }
    bool IsPaused() const { return receiver_.IsHolding(); }
    // Frames and megabytes per second since the last call; false without video.
    bool MeasureRates(double& framesPerSecond, double& megabytesPerSecond);

    // True while a renderer exists for the current video.
    bool HasRenderer() const { return renderer_ != nullptr; }
    // Paints the current picture again (after the frame moved, for example).
    void RepaintPicture() { update(); }

    // The running video source, or null. Holding it keeps the pin alive
    // after the renderer is released, but never beyond this window.
    std::shared_ptr<VideoSourcePin> SourcePin() const;
    // Set by every StopVideo, cleared by StartVideo: snapshot and recording
    // wait on it together with the pin's picture event.
    AutoResetEvent& StopEvent() { return stopEvent_; }
    bool IsRecording() const { return recording_.load(); }
    void SetRecording(bool recording) { recording_ = recording; }
    // Whether recorded frames get the sensor caption ("add text").
    bool CaptionFlag() const { return captionFlag_; }
    void SetCaptionFlag(bool on) { captionFlag_ = on; }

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
    void OnStartVideoMessage();
    // The start-up watch: builds the renderer once the first packet arrived.
    void BuildRenderer();
    void ReleaseRenderer();
    // Failed builds leave the receiver stopped.
    void AbandonRenderer(const QString& message);
    void ShowLatestPicture();

    Endpoints endpoints_;
    ConnectionId connectionId_{};
    double zoom_ = 1.0;
    int zoomPosition_ = kZoomPositionNeutral;
    VideoLayout layout_;
    std::int32_t nativeWidth_ = 0;
    std::int32_t nativeHeight_ = 0;
    std::atomic<bool> recording_{false};
    bool captionFlag_ = false;
    AutoResetEvent stopEvent_;
    bool startPending_ = false; // a posted start that StopVideo cancels
    QTimer* startupTimer_ = nullptr;
    int startupTicks_ = 0;
    int startupTickLimit_ = 100;
    ScreenSaver screenSaver_;
    RenderedPicture shown_;

    // Destroyed in reverse: the renderer before the source it reads, the
    // source before the receiver's queue, the receiver before its link.
    std::unique_ptr<LinkTransport> link_;
    VideoReceiver receiver_;
    std::shared_ptr<VideoSourceFilter> source_;
    std::unique_ptr<VideoRenderer> renderer_;
};

} // namespace zelk
