#pragma once

#include "platform/ScreenPuts.h"
#include "platform/ScreenSaver.h"
#include "video/VideoLayout.h"
#include "video/VideoSession.h"

#include <QTimer>

class QPainter;
#include <QWidget>

#include <memory>

namespace zelk {

class ScreenImages;

// The live picture in the main frame's client area. It paints the pictures of
// its video session, lays them out, shows the session's messages and keeps the
// screen saver away while a renderer runs; starting, stopping and pausing are
// the session's, which outlives this window. Without a picture it is black.
// Each picture is laid out for its own size, which may differ from the
// stream's and change mid-stream, and converted at the screen's own pixels:
// on a scaled screen (150 %, 200 %) the picture is scaled once, in the
// conversion, and put on the screen the same way as at 100 %.
// While the session reopens a lost link, the last picture stays under
// "No video — reconnecting (7 s)", counted on.
// A new picture in the same place repaints only its rectangle; on an X server
// that shares memory with the program, the renderer converts into that memory
// and the picture is put on the window from there, without a repaint; an
// image stays held until the server has put it (ScreenPuts), and when the
// server lags, the newest picture waits for it on a short timer.
// GUI thread only.
class CVideoWindow : public QWidget {
    Q_OBJECT
public:
    CVideoWindow(VideoSession& session, QWidget* parent = nullptr);

    // Zoom of a panel or wheel position (0..100; 50 is the native size).
    void ApplyZoomPosition(int position);
    void UpdateLayout();
    // Paints the current picture again (after the frame moved, for example).
    void RepaintPicture() { update(); }

    // In device pixels, as the shown picture's rectangles are.
    VideoLayout Layout() const { return layout_; }
    double Zoom() const { return zoom_; }
    int ZoomPosition() const { return zoomPosition_; }
    bool ScreenSaverInhibited() const { return screenSaver_.IsInhibited(); }
    // The words painted over the picture now; empty when none.
    const QString& OverlayText() const { return reconnectingText_; }
    // The picture the window paints now (null image when black).
    const RenderedPicture& ShownPicture() const { return shown_; }

signals:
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
    // Puts the shown picture straight on the screen, now or once the server
    // caught up; false when it cannot.
    bool PutOnScreen();
    void RetryPut();
    void DropWaitingPut();
    // The words over the last picture while the link is being reopened;
    // repainted as the seconds go on, and once more when it ends.
    void OnLinkLost(bool reconnecting);
    void TickReconnecting();
    void PaintReconnecting(QPainter& painter);
    // The window's size in device pixels, the pixels of its X window.
    QSize DeviceSize() const;
    // The window's own units around a rectangle of device pixels.
    QRect LogicalRect(const VideoRect& rect) const;

    double zoom_ = 1.0;
    int zoomPosition_ = kZoomPositionNeutral;
    VideoLayout layout_;
    std::int32_t nativeWidth_ = 0;
    std::int32_t nativeHeight_ = 0;
    ScreenSaver screenSaver_;
    std::shared_ptr<ScreenImages> screenImages_; // null where pictures are painted
    std::unique_ptr<ScreenPuts> screenPuts_;     // with screenImages_
    QTimer putRetry_;          // runs while a put waits, and after the stream while images are held
    QTimer reconnectTicker_;   // runs while the session reconnects
    QString reconnectingText_; // painted now; empty when none
    RenderedPicture shown_;
    VideoSession& session_;
};

} // namespace zelk
