#include "video/VideoSession.h"

#include <QTimer>

namespace zelk {

VideoSession::VideoSession(QObject* parent)
    : QObject(parent), receiver_([this](const std::string& message) {
          // On the receiver thread: the owner hears of it on its own thread.
          QMetaObject::invokeMethod(
              this, [this, text = QString::fromStdString(message)] { emit ReceiverFailed(text); },
              Qt::QueuedConnection);
      }) {
    startupTimer_ = new QTimer(this);
    startupTimer_->setObjectName(QStringLiteral("timer1"));
    startupTimer_->setInterval(100);
    connect(startupTimer_, &QTimer::timeout, this, &VideoSession::BuildRenderer);
}

namespace {

// A stopped renderer and what its streaming thread may still use: destroyed
// in reverse, the renderer first, which joins the thread.
struct RetiredRenderer {
    std::shared_ptr<FrameQueue> queue;
    std::shared_ptr<VideoSourceFilter> source;
    std::unique_ptr<VideoRenderer> renderer;
};

} // namespace

VideoSession::~VideoSession() {
    // Every thread ends while this object can still take their posts.
    RetireRenderer();
    reaper_.Finish();
    receiver_.Stop();
}

void VideoSession::OpenVideoLink(const ConnectionId& id, Ipv4 server, int videoMode) {
    if (IsReceiving())
        return;
    if (id == ConnectionId{}) {
        StartVideo(videoMode);
        return;
    }
    connectionId_ = id;
    receiver_.Stop(); // the old link must outlive any thread that used it
    link_ = MakeVideoTransport(server, endpoints_);
    startPending_ = true;
    QMetaObject::invokeMethod(
        this, [this, videoMode] { StartPostedVideo(videoMode); }, Qt::QueuedConnection);
}

void VideoSession::StartPostedVideo(int videoMode) {
    // A stop since the post (a disconnect, say) cancels the start.
    if (!startPending_)
        return;
    startPending_ = false;
    if (!IsReceiving())
        StartVideo(videoMode);
}

void VideoSession::StartVideo(int videoMode) {
    if (IsReceiving() || receiver_.IsThreadRunning() || link_ == nullptr)
        return;
    // A stop left signalled from before must not wake the next picture waiter.
    stopEvent_.Reset();
    ++generation_;
    receiver_.Start(*link_, connectionId_, videoMode, generation_);
    pictures_.Start(ArrivalWatch::Clock::now());
    startupTimer_->start();
}

void VideoSession::SetCaptionFlag(bool on) {
    if (captionFlag_.exchange(on) != on)
        emit CaptionFlagChanged();
}

void VideoSession::SetRecordState(RecordState state) {
    if (recordState_.exchange(state) != state)
        emit RecordStateChanged();
}

void VideoSession::StopVideo(bool releaseLink) {
    startPending_ = false;
    SetRecordState(RecordState::Released);
    stopEvent_.Set();
    pictures_.Stop();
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

void VideoSession::TogglePause() {
    if (!IsReceiving() || renderer_ == nullptr)
        return;
    const bool hold = !receiver_.IsHolding();
    receiver_.SetHold(hold);
    if (hold) {
        renderer_->Pause();
    } else {
        // The pause is no silence of the link: the age counts from here.
        pictures_.Start(ArrivalWatch::Clock::now());
        renderer_->Run();
    }
}

VideoHealth VideoSession::Health(ArrivalWatch::Clock::time_point now) const {
    return {pictures_.Read(now), renderer_ != nullptr && receiver_.IsHolding()};
}

bool VideoSession::MeasureRates(double& framesPerSecond, double& megabytesPerSecond) {
    return zelk::MeasureRates(receiver_, framesPerSecond, megabytesPerSecond);
}

void VideoSession::SetVideoPosition(const VideoLayout& layout, std::int32_t clientWidth,
                                    std::int32_t clientHeight) {
    if (renderer_ != nullptr)
        renderer_->SetVideoPosition(layout, clientWidth, clientHeight);
}

RenderedPicture VideoSession::TakePicture() {
    return renderer_ != nullptr ? renderer_->TakePicture() : RenderedPicture{};
}

void VideoSession::ApplyFilterSettings(const FilterSettings& settings) {
    filterSettings_ = settings;
    if (source_ != nullptr)
        source_->Pin().ApplyFilterSettings(&filterSettings_);
}

std::shared_ptr<VideoSourcePin> VideoSession::SourcePin() const {
    if (source_ == nullptr)
        return nullptr;
    return std::shared_ptr<VideoSourcePin>(source_, &source_->Pin());
}

void VideoSession::BuildRenderer() {
    ++startupTicks_;
    if (startupTicks_ <= startupTickLimit_ && !receiver_.VideoPresent())
        return;
    startupTimer_->stop();
    startupTicks_ = 0;
    if (!receiver_.VideoPresent()) {
        emit StartupFailed(QStringLiteral("Camera initialization failed."));
        // A packet may have come while the owner showed the message.
        if (!receiver_.VideoPresent())
            return;
    }

    ReleaseRenderer();
    renderer_ = VideoRenderer::Create(
        [this] {
            pictures_.Mark(ArrivalWatch::Clock::now());
            QMetaObject::invokeMethod(this, &VideoSession::PictureReady, Qt::QueuedConnection);
        },
        imageAllocator_);
    if (renderer_ == nullptr) {
        AbandonRenderer(QStringLiteral("DirectShow initialization failed."));
        return;
    }
    source_ = std::make_shared<VideoSourceFilter>(receiver_.Queue(), filterSettings_, decodeHook_);
    if (!renderer_->Connect(source_->Pin())) {
        AbandonRenderer(QStringLiteral("Rendering initialization failed."));
        return;
    }
    renderer_->Run();
    receiver_.SetHold(false); // from now on packets are queued
    emit RendererStarted(renderer_->NativeSize().width, renderer_->NativeSize().height);
}

void VideoSession::AbandonRenderer(const QString& message) {
    ReleaseRenderer();
    receiver_.Stop();
    emit StartupFailed(message);
}

void VideoSession::ReleaseRenderer() {
    RetireRenderer();
    emit RendererReleased();
}

void VideoSession::RetireRenderer() {
    if (renderer_ == nullptr) {
        source_.reset(); // no thread uses it
        return;
    }
    renderer_->RequestStop();
    reaper_.Hand(std::make_shared<RetiredRenderer>(
        RetiredRenderer{receiver_.SharedQueue(), std::move(source_), std::move(renderer_)}));
}

} // namespace zelk
