#include "video/VideoSession.h"

#include "common/StreamTime.h"

#include <QTimer>

#include <limits>

namespace zelk {
namespace {

// The replay's queue holds a frame asked for and the empty packet behind it;
// its durations, however long, are never a reason to drop one.
constexpr FrameQueue::Limits kReplayQueueLimits{8, std::numeric_limits<std::int64_t>::max(),
                                                std::numeric_limits<std::int64_t>::max()};

} // namespace

VideoSession::VideoSession(QObject* parent)
    : QObject(parent), redial_({[this] { Redial(); }, [this] { AbandonRedial(); }}, this),
      receiver_(
          [this](const std::string& message, std::uint64_t generation) {
              // On the receiver thread: the owner hears of it on its own
              // thread. An attempt of a reconnection fails quietly: the
              // next one follows.
              mailbox_.Post([this, generation, text = QString::fromStdString(message)] {
                  if (generation > lastOwnStart_)
                      return;
                  emit ReceiverFailed(text);
              });
          },
          FrameQueue::Limits{},
          [this](std::uint64_t generation, bool streamed) {
              mailbox_.Post(
                  [this, generation, streamed] { OnReceiverEnded(generation, streamed); });
          },
          &statistics_),
      replayQueue_(std::make_shared<FrameQueue>(kReplayQueueLimits)) {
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

// A stopped replay feed and its queue; the feed joins its thread, which may
// be reading a frame from a slow disk.
struct RetiredReplay {
    std::shared_ptr<FrameQueue> queue;
    std::shared_ptr<ReplayFeed> feed;
};

} // namespace

VideoSession::~VideoSession() {
    // Every thread ends while this object can still take their posts.
    RetireReplay();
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
    if (IsReceiving() || receiver_.IsThreadRunning() || link_ == nullptr || replay_ != nullptr ||
        redial_.IsActive())
        return;
    // A stop left signalled from before must not wake the next picture waiter.
    stopEvent_.Reset();
    ++generation_;
    lastOwnStart_ = generation_;
    videoMode_ = videoMode;
    receiver_.Start(*link_, connectionId_, videoMode, generation_);
    pictures_.Start(ArrivalWatch::Clock::now());
    startupTimer_->start();
}

void VideoSession::StopVideo(bool releaseLink) {
    startPending_ = false;
    const bool wasReconnecting = redial_.IsActive();
    redial_.Cancel();
    emit Stopping();
    stopEvent_.Set();
    pictures_.Stop();
    // A stopped start-up has nothing left to report, even when its receiver
    // has already given up (a video port that could not be reached).
    StopStartupWatch();
    if (replay_ != nullptr) {
        RetireReplay();
        if (releaseLink)
            link_.reset();
        if (renderer_ != nullptr)
            renderer_->Pause();
        ReleaseRenderer();
        return;
    }
    // Idle, or stalled: the last picture stays. A reconnection ends as a
    // running video does, black, rather than keep a picture that no
    // attempt will follow any more.
    if (!wasReconnecting && !IsReceiving() && !receiver_.IsThreadRunning())
        return;
    // Closing the link ends the receiver's blocked read; it is joined here.
    receiver_.Stop();
    if (releaseLink)
        link_.reset();
    if (renderer_ != nullptr)
        renderer_->Pause();
    ReleaseRenderer();
}

void VideoSession::StopStartupWatch() {
    startupTimer_->stop();
    startupTicks_ = 0;
}

void VideoSession::SetReconnect(bool on) {
    reconnect_ = on;
    if (on || !redial_.IsActive())
        return;
    // The operator chose to stop waiting for the picture: a stop as "On"
    // would be, but the last picture stays, as a stalled one does.
    redial_.Cancel();
    StopStartupWatch();
    receiver_.Stop();
    emit Stopping();
    stopEvent_.Set();
}

void VideoSession::OnReceiverEnded(std::uint64_t generation, bool streamed) {
    if (generation != generation_ || replay_ != nullptr)
        return; // a receiver stopped or replaced since
    if (redial_.IsAttempting()) {
        StopStartupWatch();
        redial_.AttemptEnded();
        return;
    }
    // A link that never streamed is the start-up's failure, told as ever.
    if (!streamed || redial_.IsActive())
        return;
    const bool reconnecting = reconnect_ && link_ != nullptr;
    if (reconnecting) {
        // No start-up message while the link is away: the renderer, if
        // any, keeps the last picture meanwhile.
        StopStartupWatch();
        redial_.Begin(std::chrono::steady_clock::now());
    }
    statistics_.NoteLinkLost();
    emit LinkLost(reconnecting);
}

void VideoSession::Redial() {
    // The same link, identifier and camera mode; the receiver's thread
    // connects, and its first packet ends the reconnection (BuildRenderer).
    ++generation_;
    if (link_ == nullptr || !receiver_.Start(*link_, connectionId_, videoMode_, generation_)) {
        redial_.AttemptEnded();
        return;
    }
    startupTicks_ = 0;
    startupTimer_->start();
}

void VideoSession::AbandonRedial() {
    StopStartupWatch();
    receiver_.Stop(); // the closed link ends its connect or its read at once
}

bool VideoSession::IsPaused() const {
    return replay_ != nullptr ? replay_->Position().paused : receiver_.IsHolding();
}

void VideoSession::SetPaused(bool paused) {
    if (replay_ != nullptr) {
        if (!paused)
            pictures_.Start(ArrivalWatch::Clock::now()); // the pause is no silence
        replay_->SetPaused(paused);
        return;
    }
    if (!IsReceiving() || renderer_ == nullptr || paused == receiver_.IsHolding())
        return;
    receiver_.SetHold(paused);
    if (paused) {
        renderer_->Pause();
    } else {
        // The pause is no silence of the link: the age counts from here.
        pictures_.Start(ArrivalWatch::Clock::now());
        renderer_->Run();
    }
}

VideoHealth VideoSession::Health(ArrivalWatch::Clock::time_point now) const {
    VideoHealth health{pictures_.Read(now),
                       renderer_ != nullptr && IsPaused(),
                       {},
                       redial_.IsActive(),
                       ReconnectingFor(now)};
    if (source_ == nullptr || !health.pictures.watching)
        return health;
    VideoSourcePin& pin = source_->Pin();
    const PictureRefusal refusal = pin.LatestRefusal();
    if (refusal.reason != DecodeRefusal::None && now - refusal.at <= kVideoLostAfter)
        health.refused = {refusal.reason, refusal.width, refusal.height, pin.Format().width,
                          pin.Format().height};
    return health;
}

bool VideoSession::MeasureRates(double& framesPerSecond, double& megabytesPerSecond) {
    return zelk::MeasureRates(receiver_, picturesShown_, framesPerSecond, megabytesPerSecond);
}

void VideoSession::SetVideoPosition(double zoom, std::int32_t clientWidth,
                                    std::int32_t clientHeight) {
    if (renderer_ != nullptr)
        renderer_->SetVideoPosition(zoom, clientWidth, clientHeight);
}

RenderedPicture VideoSession::TakePicture() {
    if (renderer_ == nullptr)
        return {};
    RenderedPicture picture = renderer_->TakePicture();
    // A replayed picture came off no link: its arrival is the clock's epoch.
    if (picture.arrivedAt > latestOnScreen_) {
        latestOnScreen_ = picture.arrivedAt;
        statistics_.NoteOnScreen(picture.arrivedAt, StreamStatistics::Clock::now());
    }
    return picture;
}

StreamFigures VideoSession::TakeStatistics(StreamStatistics::Clock::time_point now) {
    const FrameQueue& queue = receiver_.Queue();
    return statistics_.Take(now, {queue.Size(), queue.Dropped()});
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
    // A reconnection's attempt has a bound of its own, and no message.
    const bool redialing = redial_.IsAttempting();
    if ((redialing || startupTicks_ <= startupTickLimit_) && !receiver_.VideoPresent())
        return;
    StopStartupWatch();
    if (!receiver_.VideoPresent()) {
        emit StartupFailed(QStringLiteral("Camera initialization failed."));
        // A packet may have come while the owner showed the message.
        if (!receiver_.VideoPresent())
            return;
    }

    ReleaseRenderer();
    if (const QString failure = BuildRendererOn(receiver_.SharedQueue(), &statistics_);
        !failure.isEmpty()) {
        // A failed build leaves the receiver stopped.
        redial_.Cancel();
        ReleaseRenderer();
        receiver_.Stop();
        emit StartupFailed(failure);
        return;
    }
    receiver_.SetHold(false); // from now on packets are queued
    emit RendererStarted(renderer_->NativeSize().width, renderer_->NativeSize().height);
    if (redialing) {
        const auto gap = redial_.Answered(std::chrono::steady_clock::now());
        statistics_.NoteLinkBack();
        emit LinkBack(std::chrono::duration_cast<std::chrono::milliseconds>(gap));
    }
}

QString VideoSession::BuildRendererOn(const std::shared_ptr<FrameQueue>& queue,
                                      StreamStatistics* statistics,
                                      VideoRenderer::Presented presented) {
    renderer_ = VideoRenderer::Create([this] { mailbox_.Post([this] { PictureReady(); }); },
                                      imageAllocator_,
                                      [this, statistics] {
                                          pictures_.Mark(ArrivalWatch::Clock::now());
                                          picturesShown_ += 1;
                                          if (statistics != nullptr)
                                              statistics->NoteShown();
                                      });
    if (renderer_ == nullptr)
        return QStringLiteral("DirectShow initialization failed.");
    source_ = std::make_shared<VideoSourceFilter>(*queue, filterSettings_, decodeHook_, statistics);
    sourceQueue_ = queue;
    if (!renderer_->Connect(source_->Pin()))
        return QStringLiteral("Rendering initialization failed.");
    renderer_->SetPresented(std::move(presented));
    renderer_->Run();
    return {};
}

bool VideoSession::StartReplay(std::unique_ptr<RecordedVideo> video, ReplayFeed::Moved moved) {
    if (video == nullptr || video->FrameCount() < 1 || IsReceiving() || receiver_.IsThreadRunning())
        return false;
    StopVideo(false); // an earlier replay
    if (renderer_ != nullptr)
        ReleaseRenderer(); // the last picture of a stream that ended
    stopEvent_.Reset();
    ++generation_;
    replayQueue_->Start(video->Format(), generation_);
    auto feed =
        std::make_shared<ReplayFeed>(std::move(video), replayQueue_, generation_, std::move(moved));
    // The replay is where the picture shown is. The renderer holds the feed
    // until it is gone itself, so no presented picture finds it gone.
    if (const QString failure = BuildRendererOn(
            replayQueue_, nullptr, [feed](std::int64_t frame) { feed->Presented(frame); });
        !failure.isEmpty()) {
        replayQueue_->StopAndDrain();
        ReleaseRenderer();
        emit StartupFailed(failure);
        return false;
    }
    // The renderer's clock counts from its run, which has just been: the
    // feed times its frames against it, a hair behind rather than ahead
    // (building the renderer takes longer than a frame of a large picture).
    const auto origin = std::chrono::steady_clock::now();
    const bool started = feed->Start([origin] {
        return std::chrono::duration_cast<StreamTime>(std::chrono::steady_clock::now() - origin)
            .count();
    });
    if (!started) {
        replayQueue_->StopAndDrain();
        ReleaseRenderer();
        emit StartupFailed(QStringLiteral("DirectShow initialization failed."));
        return false;
    }
    replay_ = std::move(feed);
    pictures_.Start(ArrivalWatch::Clock::now());
    emit RendererStarted(renderer_->NativeSize().width, renderer_->NativeSize().height);
    return true;
}

void VideoSession::RetireReplay() {
    if (replay_ == nullptr)
        return;
    replay_->RequestStop();
    replayQueue_->StopAndDrain();
    reaper_.Hand(std::make_shared<RetiredReplay>(RetiredReplay{replayQueue_, std::move(replay_)}));
    replay_ = nullptr;
}

void VideoSession::ReleaseRenderer() {
    RetireRenderer();
    emit RendererReleased();
}

void VideoSession::RetireRenderer() {
    if (renderer_ == nullptr) {
        source_.reset(); // no thread uses it
        sourceQueue_.reset();
        return;
    }
    renderer_->RequestStop();
    reaper_.Hand(std::make_shared<RetiredRenderer>(
        RetiredRenderer{std::move(sourceQueue_), std::move(source_), std::move(renderer_)}));
}

} // namespace zelk
