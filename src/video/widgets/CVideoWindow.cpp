#include "video/widgets/CVideoWindow.h"

#include "common/AppIdentity.h"
#include "common/widgets/Warning.h"
#include "video/VideoSettings.h"
#include "video/VideoSource.h"

#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

namespace zelk {
namespace {

const QString kPlayerCaption = QStringLiteral("Player");

QRect ToQRect(const VideoRect& rect) {
    return {rect.left, rect.top, rect.Width(), rect.Height()};
}

} // namespace

CVideoWindow::CVideoWindow(QWidget* parent)
    : QWidget(parent), receiver_([this](const std::string& message) {
          // On the receiver thread: the box belongs to the GUI thread.
          QMetaObject::invokeMethod(
              this,
              [this, text = QString::fromStdString(message)] { ShowWarning(this, kAppName, text); },
              Qt::QueuedConnection);
      }) {
    setObjectName(QStringLiteral("CVideoWindow"));
    setFocusPolicy(Qt::StrongFocus);
    // Every pixel is painted here: the picture, and black around it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    captionFlag_ = settings::kAddText.ReadBool();

    startupTimer_ = new QTimer(this);
    startupTimer_->setObjectName(QStringLiteral("timer1"));
    startupTimer_->setInterval(100);
    connect(startupTimer_, &QTimer::timeout, this, &CVideoWindow::BuildRenderer);
}

CVideoWindow::~CVideoWindow() {
    // Nothing may post to this window once it is going.
    ReleaseRenderer();
    receiver_.Stop();
}

void CVideoWindow::OpenVideoLink(const ConnectionId& id, Ipv4 server) {
    if (IsReceiving())
        return;
    if (id == ConnectionId{}) {
        StartVideo();
        return;
    }
    connectionId_ = id;
    receiver_.Stop(); // the old link must outlive any thread that used it
    link_ = MakeVideoTransport(server, endpoints_);
    startPending_ = true;
    QMetaObject::invokeMethod(this, &CVideoWindow::OnStartVideoMessage, Qt::QueuedConnection);
}

void CVideoWindow::OnStartVideoMessage() {
    // A stop since the post (a disconnect, say) cancels the start.
    if (!startPending_)
        return;
    startPending_ = false;
    if (!IsReceiving())
        StartVideo();
}

void CVideoWindow::StartVideo() {
    if (IsReceiving() || receiver_.IsThreadRunning() || link_ == nullptr)
        return;
    // A stop left signalled from before must not wake the next picture waiter.
    stopEvent_.Reset();
    receiver_.Start(*link_, connectionId_);
    startupTimer_->start();
}

void CVideoWindow::StopVideo(bool releaseLink) {
    startPending_ = false;
    recording_ = false;
    stopEvent_.Set();
    // A stopped start-up has nothing left to report, even when its receiver
    // has already given up (a video port that could not be reached).
    startupTimer_->stop();
    startupTicks_ = 0;
    if (!IsReceiving() && !receiver_.IsThreadRunning())
        return; // idle, or stalled: the last picture stays
    // Closing the link ends the receiver's blocked read; it is joined here.
    receiver_.Stop();
    if (releaseLink)
        link_.reset();
    if (renderer_ != nullptr)
        renderer_->Pause();
    ReleaseRenderer();
}

void CVideoWindow::TogglePause() {
    if (!IsReceiving() || renderer_ == nullptr)
        return;
    const bool hold = !receiver_.IsHolding();
    receiver_.SetHold(hold);
    if (hold)
        renderer_->Pause();
    else
        renderer_->Run();
}

void CVideoWindow::ApplyZoomPosition(int position) {
    zoomPosition_ = position;
    zoom_ = ZoomForPosition(position);
    UpdateLayout();
    update();
}

void CVideoWindow::UpdateLayout() {
    layout_ = ComputeVideoLayout(nativeWidth_, nativeHeight_, zoom_, width(), height());
    if (renderer_ != nullptr) {
        renderer_->SetVideoPosition(layout_, width(), height());
        ShowLatestPicture();
    }
}

bool CVideoWindow::MeasureRates(double& framesPerSecond, double& megabytesPerSecond) {
    return zelk::MeasureRates(receiver_, framesPerSecond, megabytesPerSecond);
}

std::shared_ptr<VideoSourcePin> CVideoWindow::SourcePin() const {
    if (source_ == nullptr)
        return nullptr;
    return std::shared_ptr<VideoSourcePin>(source_, &source_->Pin());
}

void CVideoWindow::BuildRenderer() {
    ++startupTicks_;
    if (startupTicks_ <= startupTickLimit_ && !receiver_.VideoPresent())
        return;
    startupTimer_->stop();
    startupTicks_ = 0;
    if (!receiver_.VideoPresent()) {
        ShowWarning(this, kPlayerCaption, QStringLiteral("Camera initialization failed."));
        // A packet may have come while the box was open.
        if (!receiver_.VideoPresent())
            return;
    }

    ReleaseRenderer();
    renderer_ = VideoRenderer::Create([this] {
        QMetaObject::invokeMethod(this, &CVideoWindow::ShowLatestPicture, Qt::QueuedConnection);
    });
    if (renderer_ == nullptr) {
        AbandonRenderer(QStringLiteral("DirectShow initialization failed."));
        return;
    }
    source_ = std::make_shared<VideoSourceFilter>(receiver_.Queue());
    if (!renderer_->Connect(source_->Pin())) {
        AbandonRenderer(QStringLiteral("Rendering initialization failed."));
        return;
    }
    nativeWidth_ = renderer_->NativeSize().width;
    nativeHeight_ = renderer_->NativeSize().height;
    renderer_->Run();
    receiver_.SetHold(false); // from now on packets are queued
    UpdateLayout();
    update();
    emit RendererStateChanged();
    screenSaver_.Inhibit();
}

void CVideoWindow::AbandonRenderer(const QString& message) {
    ReleaseRenderer();
    receiver_.Stop();
    ShowWarning(this, kPlayerCaption, message);
}

void CVideoWindow::ReleaseRenderer() {
    if (renderer_ != nullptr)
        renderer_->Stop();
    renderer_.reset();
    source_.reset();
    screenSaver_.Allow();
    shown_ = {};
    update();
}

void CVideoWindow::ShowLatestPicture() {
    if (renderer_ == nullptr)
        return;
    RenderedPicture picture = renderer_->TakePicture();
    if (picture.serial == shown_.serial)
        return;
    shown_ = std::move(picture);
    update();
}

void CVideoWindow::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const QRect visible = ToQRect(shown_.visible);
    if (shown_.image.isNull() || visible.isEmpty()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    painter.setClipRegion(QRegion(rect()).subtracted(visible));
    painter.fillRect(rect(), Qt::black);
    painter.setClipRect(visible);
    painter.drawImage(ToQRect(shown_.imageRect).topLeft(), shown_.image);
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
