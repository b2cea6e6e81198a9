#include "video/widgets/CVideoWindow.h"

#include "common/AppIdentity.h"
#include "common/widgets/Warning.h"
#include "platform/ScreenImages.h"
#include "video/VideoHealth.h"

#include <QPainter>
#include <QWheelEvent>
#include <QWindow>

namespace zelk {
namespace {

// Puts the server may still be reading: one it works on and one sent
// behind it, so that a server a little slow does not make us skip pictures.
constexpr std::size_t kPutsInFlight = 2;

// How soon a picture waiting for the server is looked at again: a few times
// within a picture's time. While pictures come, each put lets go of the
// images the server is done with, so no timer runs for them.
constexpr std::chrono::milliseconds kPutRetry{5};

// Often enough that the seconds counted over the picture never lag by one.
constexpr std::chrono::milliseconds kReconnectTick{250};

QRect ToQRect(const VideoRect& rect) {
    return {rect.left, rect.top, rect.Width(), rect.Height()};
}

// Painting in device pixels: the backing store's pixels, one for one.
QTransform DevicePixels(qreal scale) {
    return QTransform::fromScale(1 / scale, 1 / scale);
}

} // namespace

CVideoWindow::CVideoWindow(VideoSession& session, QWidget* parent)
    : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("CVideoWindow"));
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Picture")); // what a screen reader says on its focus
    // Every pixel is painted here: the picture, and black around it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    screenImages_ = ScreenImages::Open();
    if (screenImages_ != nullptr) {
        // The renderer converts into memory this window shows, on an X
        // window of its own, which the server clips to what is visible of it.
        setAttribute(Qt::WA_NativeWindow);
        setAttribute(Qt::WA_DontCreateNativeAncestors);
        session_.SetImageAllocator(
            [images = screenImages_](std::int32_t width, std::int32_t height) {
                return images->Allocate(width, height);
            });
        screenPuts_ = std::make_unique<ScreenPuts>(
            kPutsInFlight,
            ScreenPuts::Server{[this](const ScreenPut& put) {
                                   return screenImages_->Put(put.image,
                                                             static_cast<std::uint32_t>(winId()),
                                                             put.source, put.target);
                               },
                               [this](ScreenPuts::Ticket t) { return screenImages_->Answered(t); },
                               [this](ScreenPuts::Ticket t) { screenImages_->Forget(t); }});
        putRetry_.setSingleShot(true);
        putRetry_.setInterval(kPutRetry);
        connect(&putRetry_, &QTimer::timeout, this, &CVideoWindow::RetryPut);
    }

    connect(&session_, &VideoSession::ReceiverFailed, this,
            [this](const QString& message) { ShowWarning(this, kAppName, message); });
    connect(&session_, &VideoSession::StartupFailed, this, [this](const QString& message) {
        ShowWarning(this, QString::fromLatin1(kPlayerCaption), message);
    });
    connect(&session_, &VideoSession::RendererStarted, this, &CVideoWindow::OnRendererStarted);
    connect(&session_, &VideoSession::RendererReleased, this, &CVideoWindow::OnRendererReleased);
    connect(&session_, &VideoSession::PictureReady, this, &CVideoWindow::ShowLatestPicture);
    reconnectTicker_.setInterval(kReconnectTick);
    connect(&reconnectTicker_, &QTimer::timeout, this, &CVideoWindow::TickReconnecting);
    connect(&session_, &VideoSession::LinkLost, this, &CVideoWindow::OnLinkLost);
    connect(&session_, &VideoSession::LinkBack, this, &CVideoWindow::TickReconnecting);
}

void CVideoWindow::OnLinkLost(bool reconnecting) {
    if (!reconnecting)
        return;
    reconnectTicker_.start();
    TickReconnecting();
}

void CVideoWindow::TickReconnecting() {
    const QString text =
        session_.IsReconnecting()
            ? ReconnectingText(session_.ReconnectingFor(std::chrono::steady_clock::now()))
            : QString();
    if (text.isEmpty())
        reconnectTicker_.stop();
    if (text == reconnectingText_)
        return;
    reconnectingText_ = text;
    DropWaitingPut();
    update();
}

void CVideoWindow::PaintReconnecting(QPainter& painter) {
    // A dark band across the middle, so that the words read over any picture.
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(std::max(12, height() / 18));
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const QRect band(0, (height() - metrics.height() * 2) / 2, width(), metrics.height() * 2);
    painter.fillRect(band, QColor(0, 0, 0, 170));
    painter.setPen(Qt::white);
    painter.drawText(band, Qt::AlignCenter, reconnectingText_);
}

void CVideoWindow::ApplyZoomPosition(int position) {
    zoomPosition_ = position;
    zoom_ = ZoomForPosition(position);
    UpdateLayout();
    update();
}

void CVideoWindow::UpdateLayout() {
    // The picture is laid out and converted in device pixels, so that a
    // scaled screen shows it scaled once, and the zoom keeps its size on the
    // screen in the window's own units.
    const double zoom = zoom_ * devicePixelRatioF();
    const QSize pixels = DeviceSize();
    layout_ =
        ComputeVideoLayout(nativeWidth_, nativeHeight_, zoom, pixels.width(), pixels.height());
    if (session_.HasRenderer()) {
        session_.SetVideoPosition(zoom, pixels.width(), pixels.height());
        ShowLatestPicture();
    }
}

QSize CVideoWindow::DeviceSize() const {
    return size() * devicePixelRatioF();
}

QRect CVideoWindow::LogicalRect(const VideoRect& rect) const {
    const qreal scale = devicePixelRatioF();
    return QRectF(rect.left / scale, rect.top / scale, rect.Width() / scale, rect.Height() / scale)
        .toAlignedRect();
}

void CVideoWindow::OnRendererStarted(int nativeWidth, int nativeHeight) {
    nativeWidth_ = nativeWidth;
    nativeHeight_ = nativeHeight;
    UpdateLayout();
    update();
    screenSaver_.Inhibit();
}

void CVideoWindow::OnRendererReleased() {
    TickReconnecting(); // a stop ends the reconnection first
    screenSaver_.Allow();
    shown_ = {};
    DropWaitingPut();
    update();
    // No put comes to let go of the images the server still reads.
    if (screenPuts_ != nullptr && screenPuts_->Busy())
        putRetry_.start();
}

void CVideoWindow::ShowLatestPicture() {
    if (!session_.HasRenderer())
        return;
    RenderedPicture picture = session_.TakePicture();
    if (picture.serial == shown_.serial)
        return;
    const bool samePlace =
        picture.imageRect == shown_.imageRect && picture.visible == shown_.visible;
    // The renderer laid the picture out for its own size, which the camera
    // may have changed.
    nativeWidth_ = picture.width;
    nativeHeight_ = picture.height;
    layout_ = picture.layout;
    shown_ = std::move(picture);
    if (!samePlace) {
        DropWaitingPut();
        update();
    } else if (!reconnectingText_.isEmpty() || !PutOnScreen()) {
        // Painted, where the words over the picture must stay on top.
        update(LogicalRect(shown_.visible));
    }
}

bool CVideoWindow::PutOnScreen() {
    // The picture is in device pixels, which are the X window's at every
    // scale; a window with an alpha channel is deeper than the images.
    if (screenImages_ == nullptr || shown_.image.isNull() || !isVisible() ||
        windowHandle() == nullptr || windowHandle()->format().alphaBufferSize() > 0) {
        DropWaitingPut();
        return false;
    }
    const QRect visible = ToQRect(shown_.visible);
    const QPoint imageTopLeft = ToQRect(shown_.imageRect).topLeft();
    const ScreenPuts::Outcome outcome =
        screenPuts_->Put({shown_.image, visible.translated(-imageTopLeft), visible.topLeft()});
    if (outcome == ScreenPuts::Outcome::Waiting && !putRetry_.isActive())
        putRetry_.start();
    return outcome != ScreenPuts::Outcome::Failed;
}

void CVideoWindow::RetryPut() {
    // What waits is always the shown picture: a picture in another place, or
    // none, drops it.
    if (screenPuts_->Retry() == ScreenPuts::Outcome::Failed)
        update(LogicalRect(shown_.visible));
    if (screenPuts_->HasWaiting() || (!session_.HasRenderer() && screenPuts_->Busy()))
        putRetry_.start();
}

void CVideoWindow::DropWaitingPut() {
    if (screenPuts_ != nullptr)
        screenPuts_->DropWaiting();
}

void CVideoWindow::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setWorldTransform(DevicePixels(devicePixelRatioF()));
    const QRect all(QPoint(0, 0), DeviceSize());
    const QRect visible = ToQRect(shown_.visible);
    if (shown_.image.isNull() || visible.isEmpty()) {
        painter.fillRect(all, Qt::black);
    } else {
        painter.setClipRegion(QRegion(all).subtracted(visible));
        painter.fillRect(all, Qt::black);
        painter.setClipRect(visible);
        painter.drawImage(ToQRect(shown_.imageRect).topLeft(), shown_.image);
        painter.setClipping(false);
    }
    if (!reconnectingText_.isEmpty()) {
        painter.resetTransform(); // the words are laid out in the window's own units
        PaintReconnecting(painter);
    }
}

void CVideoWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    UpdateLayout();
}

void CVideoWindow::wheelEvent(QWheelEvent* event) {
    const int position = WheelZoomPosition(zoomPosition_, event->angleDelta().y());
    emit ZoomPositionChanged(position);
    ApplyZoomPosition(position);
    event->accept();
}

} // namespace zelk
